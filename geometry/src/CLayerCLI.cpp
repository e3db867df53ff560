// CLI layer files: one layer (and its loops) written and read in the ASCII, BINARY and COC forms.
#include "geometry/CLayer.h"

#include "CLIFormat.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <string_view>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

int PointCount(const tagLoopTreeNode* pLoop)
{
    return pLoop->pPointList ? pLoop->pPointList->GetCount() : 0;
}

// A coordinate times the units must be a number, and for the binary forms one that a float
// holds: anything else would write a file that does not read back, or convert out of range.
bool IsFiniteCoordinate(double value)
{
    return std::isfinite(value);
}

bool FitsFloat(double value)
{
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

// ---- writing --------------------------------------------------------------------------------

bool LoopTreeIsFinite(const tagLoopTreeNode* pLoop)
{
    if (pLoop->pPointList) {
        for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;) {
            const CPoint2D& pt = pLoop->pPointList->GetNext(pos);
            if (!IsFiniteCoordinate(pt.x) || !IsFiniteCoordinate(pt.y))
                return false;
        }
    }
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos;)
        if (!LoopTreeIsFinite(pLoop->childList.GetNext(pos)))
            return false;
    return true;
}

bool LayerIsFinite(CLayer& layer)
{
    if (!IsFiniteCoordinate(layer.m_dZ))
        return false;
    for (KS__POSITION pos = layer.m_RootLoopList.GetHeadPosition(); pos;)
        if (!LoopTreeIsFinite(layer.m_RootLoopList.GetNext(pos)))
            return false;
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        for (KS__POSITION seg = pHatch->GetHeadPosition(); seg;) {
            const CEdge2D& edge = pHatch->GetNext(seg);
            for (double value : {edge.pt1.x, edge.pt1.y, edge.pt2.x, edge.pt2.y})
                if (!IsFiniteCoordinate(value))
                    return false;
        }
    }
    return true;
}

void AppendPolylineText(std::string& text, const tagLoopTreeNode* pLoop)
{
    text += "$$POLYLINE/";
    cli::AppendInt(text, pLoop->nID);
    text += ' ';
    cli::AppendInt(text, pLoop->bClosed ? pLoop->nDirect : LOOP_OPEN);
    text += ' ';
    cli::AppendInt(text, PointCount(pLoop));
    text += ' ';
    for (KS__POSITION pos = pLoop->pPointList->GetHeadPosition(); pos;) {
        const CPoint2D& pt = pLoop->pPointList->GetNext(pos);
        text += ' ';
        cli::AppendFixed(text, pt.x, 3);
        text += ' ';
        cli::AppendFixed(text, pt.y, 3);
    }
    text += '\n';
}

bool WriteASCII(CLayer& layer, std::FILE* fp)
{
    if (!LayerIsFinite(layer))
        return false;
    std::string text = "$$LAYER/";
    cli::AppendFixed(text, layer.m_dZ, 2);
    text += " \n";
    cli::Write(fp, text);
    for (KS__POSITION pos = layer.m_RootLoopList.GetHeadPosition(); pos;)
        layer.m_RootLoopList.GetNext(pos)->WriteCLILoop(fp, cli::MODE_ASCII);
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        if (pHatch->IsEmpty())
            continue;
        text = "$$HATCHES/";
        cli::AppendInt(text, pHatch->m_nID);
        text += ' ';
        cli::AppendInt(text, pHatch->GetCount());
        text += "    ";
        for (KS__POSITION seg = pHatch->GetHeadPosition(); seg;) {
            const CEdge2D& edge = pHatch->GetNext(seg);
            for (double value : {edge.pt1.x, edge.pt1.y, edge.pt2.x, edge.pt2.y}) {
                text += ' ';
                cli::AppendFixed(text, value, 3);
            }
        }
        text += '\n';
        cli::Write(fp, text);
    }
    return true;
}

// The binary forms share one layout: BINARY writes the long commands with r = 0, COC its words
// with a fresh draw r per record, added to every coordinate.
void PutRecordHead(std::string& out, bool bCOC, std::uint16_t nCommand, unsigned nKind, unsigned& r)
{
    r = bCOC ? cli::CocDraw() : 0;
    cli::Put<std::uint16_t>(out, bCOC ? static_cast<std::uint16_t>(r * cli::COC_KINDS + nKind) : nCommand);
}

// Appends a coordinate plus the record's draw as a float; false when it does not fit one.
bool PutCoordinate(std::string& out, double value, unsigned r)
{
    const double dStored = value + r;
    if (!FitsFloat(dStored))
        return false;
    cli::Put<float>(out, static_cast<float>(dStored));
    return true;
}

// The whole layer is built first and written only when every coordinate fits, so a refused
// layer leaves nothing of itself in the file.
bool WriteBinary(CLayer& layer, std::FILE* fp, bool bCOC)
{
    std::string out;
    unsigned r = 0;
    PutRecordHead(out, bCOC, cli::CMD_LAYER_LONG, cli::COC_LAYER, r);
    if (!PutCoordinate(out, layer.m_dZ, r))
        return false;
    for (unsigned i = 0; i < r; ++i)
        out.push_back(static_cast<char>(cli::CocGenerator()() & 0xFF));

    layer.BuildLoopList();
    for (KS__POSITION pos = layer.m_LoopList.GetHeadPosition(); pos;) {
        const tagLoopTreeNode* pLoop = layer.m_LoopList.GetNext(pos);
        PutRecordHead(out, bCOC, cli::CMD_POLYLINE_LONG, cli::COC_POLYLINE, r);
        cli::Put<std::int32_t>(out, pLoop->nID);
        // Direction 2 marks an open polyline: a judged direction written for one would make
        // every reader close it.
        cli::Put<std::int32_t>(out, pLoop->bClosed ? pLoop->nDirect : LOOP_OPEN);
        cli::Put<std::int32_t>(out, PointCount(pLoop));
        if (pLoop->pPointList) {
            for (KS__POSITION p = pLoop->pPointList->GetHeadPosition(); p;) {
                const CPoint2D& pt = pLoop->pPointList->GetNext(p);
                if (!PutCoordinate(out, pt.x, r) || !PutCoordinate(out, pt.y, r))
                    return false;
            }
        }
    }
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        PutRecordHead(out, bCOC, cli::CMD_HATCHES_LONG, cli::COC_HATCHES, r);
        cli::Put<std::int32_t>(out, pHatch->m_nID);
        cli::Put<std::int32_t>(out, pHatch->GetCount());
        for (KS__POSITION seg = pHatch->GetHeadPosition(); seg;) {
            const CEdge2D& edge = pHatch->GetNext(seg);
            for (double value : {edge.pt1.x, edge.pt1.y, edge.pt2.x, edge.pt2.y})
                if (!PutCoordinate(out, value, r))
                    return false;
        }
    }
    cli::Write(fp, out);
    return true;
}

// ---- reading --------------------------------------------------------------------------------

LOOPDIRECT DirectionOf(int nDirect)
{
    if (nDirect == LOOP_CLOCKWISE)
        return LOOP_CLOCKWISE;
    if (nDirect == LOOP_ANTICLOCKWISE)
        return LOOP_ANTICLOCKWISE;
    return LOOP_OPEN;
}

// A new root loop of the layer, at the layer's height; its points follow.
tagLoopTreeNode* AddLoop(CLayer& layer, int nID, int nDirect)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->nID = nID;
    pLoop->nDirect = DirectionOf(nDirect);
    pLoop->bClosed = pLoop->nDirect != LOOP_OPEN ? 1 : 0;
    pLoop->dZ = layer.m_dZ;
    pLoop->pPointList = new PointList(10);
    layer.AddRawLoop(pLoop);
    return pLoop;
}

CHatch* AddHatch(CLayer& layer, int nID)
{
    auto* pHatch = new CHatch(nID);
    layer.m_HatchList.AddTail(pHatch);
    return pHatch;
}

void AddPoint(CLayer& layer, tagLoopTreeNode* pLoop, const CPoint2D& pt)
{
    pLoop->pPointList->AddTail(pt);
    pLoop->box += pt;
    layer.m_Box += pt;
}

void AddSegment(CLayer& layer, CHatch* pHatch, const CEdge2D& edge)
{
    pHatch->AddTail(edge);
    layer.m_Box += edge.pt1;
    layer.m_Box += edge.pt2;
}

// The next n values of the text as numbers; false when they run out or one does not read.
template <std::size_t N> bool NextReals(std::string_view& text, double (&values)[N])
{
    std::string_view value;
    for (double& v : values)
        if (!cli::NextValue(text, value) || !cli::ParseReal(value, v))
            return false;
    return true;
}

template <std::size_t N> bool NextInts(std::string_view& text, int (&values)[N])
{
    std::string_view value;
    for (int& v : values)
        if (!cli::NextValue(text, value) || !cli::ParseInt(value, v))
            return false;
    return true;
}

int ReadASCII(CLayer& layer, std::FILE* fp)
{
    const double dUnits = layer.m_dUnits;
    bool bStarted = false;
    std::string line;
    for (;;) {
        const std::int64_t nStart = cli::Tell(fp);
        if (!cli::ReadLine(fp, line))
            break;
        const std::string key = cli::KeySpan(line);
        std::string_view rest;
        if (key.find("LAYER") != std::string::npos) {
            double z[1];
            if (bStarted || !cli::AfterSlash(line, rest) || !NextReals(rest, z)) {
                cli::Seek(fp, nStart);
                break;
            }
            layer.m_dZ = z[0] * dUnits;
            if (!IsFiniteCoordinate(layer.m_dZ)) {
                cli::Seek(fp, nStart);
                return 0;
            }
            bStarted = true;
        } else if (key.find("POLYLINE") != std::string::npos) {
            int head[3]; // id, direction, count (the count is not needed)
            if (!cli::AfterSlash(line, rest) || !NextInts(rest, head))
                continue;
            tagLoopTreeNode* pLoop = AddLoop(layer, head[0], head[1]);
            for (double xy[2]; NextReals(rest, xy);) {
                const CPoint2D pt(xy[0] * dUnits, xy[1] * dUnits);
                if (!IsFiniteCoordinate(pt.x) || !IsFiniteCoordinate(pt.y))
                    return 0;
                AddPoint(layer, pLoop, pt);
            }
        } else if (key.find("HATCH") != std::string::npos) {
            int head[2]; // id, count (the count is not needed)
            if (!cli::AfterSlash(line, rest) || !NextInts(rest, head))
                continue;
            CHatch* pHatch = AddHatch(layer, head[0]);
            for (double s[4]; NextReals(rest, s);) {
                const CEdge2D edge(CPoint2D(s[0] * dUnits, s[1] * dUnits),
                                   CPoint2D(s[2] * dUnits, s[3] * dUnits));
                if (!IsFiniteCoordinate(edge.pt1.x) || !IsFiniteCoordinate(edge.pt1.y) ||
                    !IsFiniteCoordinate(edge.pt2.x) || !IsFiniteCoordinate(edge.pt2.y))
                    return 0;
                AddSegment(layer, pHatch, edge);
            }
        } else if (key.find("GEOMETRYSTART") == std::string::npos &&
                   line.find_first_not_of(" \t") != std::string::npos) {
            // The end of the geometry, or something this reader does not know: the layer ends
            // here and the line stays for the caller.
            cli::Seek(fp, nStart);
            break;
        }
    }
    return bStarted ? 1 : 0;
}

// What a binary record holds, whichever form it came in.
struct BinaryRecord {
    enum Kind { LAYER, POLYLINE, HATCHES } kind;
    // Subtracted from every coordinate after the units are applied (COC only).
    double dShift;
    // Form of the parameters: 16-bit words or 32-bit integers and floats.
    bool bShort;
};

// A count is checked against what is left of the file before its values are read, so one that
// does not fit the file fails at once instead of after a long run of reads.
bool Fits(std::FILE* fp, std::int64_t nCount, std::int64_t nBytesEach)
{
    return nCount >= 0 && nCount <= cli::Remaining(fp) / nBytesEach;
}

// A stored value times the units, less the COC shift; false when it does not read or when the
// product does not fit a float, the form it would be written back in.
bool GetReal(std::FILE* fp, bool bShort, double dUnits, double dShift, double& value)
{
    double dStored = 0.0;
    if (bShort) {
        std::uint16_t n;
        if (!cli::Get(fp, n))
            return false;
        dStored = n;
    } else {
        float f;
        if (!cli::Get(fp, f) || !std::isfinite(f))
            return false;
        dStored = f;
    }
    const double dProduct = dStored * dUnits;
    if (!FitsFloat(dProduct))
        return false;
    value = dProduct - dShift;
    return true;
}

bool GetInt(std::FILE* fp, bool bShort, int& value)
{
    if (bShort) {
        std::uint16_t n;
        if (!cli::Get(fp, n))
            return false;
        value = n;
        return true;
    }
    std::int32_t n;
    if (!cli::Get(fp, n))
        return false;
    value = n;
    return true;
}

// Reads the parameters of a polyline or hatches record into the layer; false when damaged.
bool ReadBinaryShape(CLayer& layer, std::FILE* fp, const BinaryRecord& rec)
{
    const double dUnits = layer.m_dUnits;
    const std::int64_t nRealSize = rec.bShort ? 2 : 4;
    int nID = 0;
    int nDirect = 0;
    int nCount = 0;
    if (!GetInt(fp, rec.bShort, nID))
        return false;
    if (rec.kind == BinaryRecord::POLYLINE && !GetInt(fp, rec.bShort, nDirect))
        return false;
    if (!GetInt(fp, rec.bShort, nCount))
        return false;
    if (rec.kind == BinaryRecord::POLYLINE) {
        if (!Fits(fp, nCount, 2 * nRealSize))
            return false;
        tagLoopTreeNode* pLoop = AddLoop(layer, nID, nDirect);
        for (int i = 0; i < nCount; ++i) {
            double x, y;
            if (!GetReal(fp, rec.bShort, dUnits, rec.dShift, x) ||
                !GetReal(fp, rec.bShort, dUnits, rec.dShift, y))
                return false;
            AddPoint(layer, pLoop, CPoint2D(x, y));
        }
        return true;
    }
    if (!Fits(fp, nCount, 4 * nRealSize))
        return false;
    CHatch* pHatch = AddHatch(layer, nID);
    for (int i = 0; i < nCount; ++i) {
        double s[4];
        for (double& v : s)
            if (!GetReal(fp, rec.bShort, dUnits, rec.dShift, v))
                return false;
        AddSegment(layer, pHatch, CEdge2D(CPoint2D(s[0], s[1]), CPoint2D(s[2], s[3])));
    }
    return true;
}

// The record head of the BINARY form: its command number.
bool DecodeCommand(std::uint16_t nWord, BinaryRecord& rec)
{
    switch (nWord) {
    case cli::CMD_LAYER_LONG:
        rec = {BinaryRecord::LAYER, 0.0, false};
        return true;
    case cli::CMD_LAYER_SHORT:
        rec = {BinaryRecord::LAYER, 0.0, true};
        return true;
    case cli::CMD_POLYLINE_SHORT:
        rec = {BinaryRecord::POLYLINE, 0.0, true};
        return true;
    case cli::CMD_POLYLINE_LONG:
        rec = {BinaryRecord::POLYLINE, 0.0, false};
        return true;
    case cli::CMD_HATCHES_SHORT:
        rec = {BinaryRecord::HATCHES, 0.0, true};
        return true;
    case cli::CMD_HATCHES_LONG:
        rec = {BinaryRecord::HATCHES, 0.0, false};
        return true;
    default:
        return false;
    }
}

// The record head of the COC form: kind and draw packed in one word.
bool DecodeCOCWord(std::uint16_t nWord, BinaryRecord& rec)
{
    const unsigned nKind = nWord % cli::COC_KINDS;
    const unsigned r = nWord / cli::COC_KINDS;
    if (r >= cli::COC_RANGE)
        return false;
    rec.dShift = r;
    rec.bShort = false;
    switch (nKind) {
    case cli::COC_LAYER:
        rec.kind = BinaryRecord::LAYER;
        return true;
    case cli::COC_POLYLINE:
        rec.kind = BinaryRecord::POLYLINE;
        return true;
    case cli::COC_HATCHES:
        rec.kind = BinaryRecord::HATCHES;
        return true;
    default:
        return false;
    }
}

int ReadBinary(CLayer& layer, std::FILE* fp, bool bCOC)
{
    bool bStarted = false;
    for (;;) {
        const std::int64_t nStart = cli::Tell(fp);
        std::uint16_t nWord;
        const std::size_t nGot = std::fread(&nWord, 1, sizeof(nWord), fp);
        if (nGot == 0 && std::feof(fp))
            break;
        BinaryRecord rec;
        if (nGot != sizeof(nWord) || !(bCOC ? DecodeCOCWord(nWord, rec) : DecodeCommand(nWord, rec)))
            return 0;
        if (rec.kind != BinaryRecord::LAYER) {
            if (!ReadBinaryShape(layer, fp, rec))
                return 0;
            continue;
        }
        if (bStarted) {
            cli::Seek(fp, nStart);
            break;
        }
        double z;
        if (!GetReal(fp, rec.bShort, layer.m_dUnits, rec.dShift, z))
            return 0;
        // The filler bytes after a COC layer start are as many as its draw.
        if (bCOC && (!Fits(fp, static_cast<std::int64_t>(rec.dShift), 1) ||
                     !cli::Seek(fp, cli::Tell(fp) + static_cast<std::int64_t>(rec.dShift))))
            return 0;
        layer.m_dZ = z;
        bStarted = true;
    }
    return bStarted ? 1 : 0;
}

} // namespace

int tagLoopTreeNode::WriteCLILoop(std::FILE* pFile, int nMode)
{
    if (nMode != cli::MODE_ASCII || pFile == nullptr || PointCount(this) == 0)
        return 1;
    if (!LoopTreeIsFinite(this))
        return 0;
    std::string text;
    AppendPolylineText(text, this);
    cli::Write(pFile, text);
    for (KS__POSITION pos = childList.GetHeadPosition(); pos;)
        childList.GetNext(pos)->WriteCLILoop(pFile, nMode);
    return 1;
}

int CLayer::WriteCLIFile(std::FILE* pFile, int nMode)
{
    if (pFile == nullptr)
        return 1;
    if (nMode == cli::MODE_ASCII)
        return WriteASCII(*this, pFile) ? 1 : 0;
    if (nMode == cli::MODE_BINARY || nMode == cli::MODE_COC)
        return WriteBinary(*this, pFile, nMode == cli::MODE_COC) ? 1 : 0;
    return 1;
}

int CLayer::ReadCLIFile(std::FILE* pFile, int nMode)
{
    if (pFile == nullptr)
        return 0;
    if (nMode == cli::MODE_ASCII)
        return ReadASCII(*this, pFile);
    if (nMode == cli::MODE_BINARY || nMode == cli::MODE_COC)
        return ReadBinary(*this, pFile, nMode == cli::MODE_COC);
    return 0;
}
