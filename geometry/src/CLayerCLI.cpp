// CLI layer files: one layer (and its loops) written and read in the ASCII, BINARY and COC forms.
#include "geometry/CLayer.h"

#include "CLIFormat.h"

#include <cmath>
#include <string>
#include <string_view>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;

int PointCount(const tagLoopTreeNode* pLoop)
{
    return pLoop->pPointList ? pLoop->pPointList->GetCount() : 0;
}

// ---- writing --------------------------------------------------------------------------------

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

void WriteASCII(CLayer& layer, std::FILE* fp)
{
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
}

// The binary forms share one layout: BINARY writes the long commands with r = 0, COC its words
// with a fresh draw r per record, added to every coordinate.
void PutRecordHead(std::string& rec, bool bCOC, std::uint16_t nCommand, unsigned nKind, unsigned& r)
{
    rec.clear();
    r = bCOC ? cli::CocDraw() : 0;
    cli::Put<std::uint16_t>(rec, bCOC ? static_cast<std::uint16_t>(r * cli::COC_KINDS + nKind) : nCommand);
}

void WriteBinary(CLayer& layer, std::FILE* fp, bool bCOC)
{
    std::string rec;
    unsigned r = 0;
    PutRecordHead(rec, bCOC, cli::CMD_LAYER_LONG, cli::COC_LAYER, r);
    cli::Put<float>(rec, static_cast<float>(layer.m_dZ + r));
    for (unsigned i = 0; i < r; ++i)
        rec.push_back(static_cast<char>(cli::CocGenerator()() & 0xFF));
    cli::Write(fp, rec);

    layer.BuildLoopList();
    for (KS__POSITION pos = layer.m_LoopList.GetHeadPosition(); pos;) {
        const tagLoopTreeNode* pLoop = layer.m_LoopList.GetNext(pos);
        PutRecordHead(rec, bCOC, cli::CMD_POLYLINE_LONG, cli::COC_POLYLINE, r);
        cli::Put<std::int32_t>(rec, pLoop->nID);
        // Direction 2 marks an open polyline: a judged direction written for one would make
        // every reader close it.
        cli::Put<std::int32_t>(rec, pLoop->bClosed ? pLoop->nDirect : LOOP_OPEN);
        cli::Put<std::int32_t>(rec, PointCount(pLoop));
        if (pLoop->pPointList) {
            for (KS__POSITION p = pLoop->pPointList->GetHeadPosition(); p;) {
                const CPoint2D& pt = pLoop->pPointList->GetNext(p);
                cli::Put<float>(rec, static_cast<float>(pt.x + r));
                cli::Put<float>(rec, static_cast<float>(pt.y + r));
            }
        }
        cli::Write(fp, rec);
    }
    for (KS__POSITION pos = layer.m_HatchList.GetHeadPosition(); pos;) {
        const CHatch* pHatch = layer.m_HatchList.GetNext(pos);
        PutRecordHead(rec, bCOC, cli::CMD_HATCHES_LONG, cli::COC_HATCHES, r);
        cli::Put<std::int32_t>(rec, pHatch->m_nID);
        cli::Put<std::int32_t>(rec, pHatch->GetCount());
        for (KS__POSITION seg = pHatch->GetHeadPosition(); seg;) {
            const CEdge2D& edge = pHatch->GetNext(seg);
            for (double value : {edge.pt1.x, edge.pt1.y, edge.pt2.x, edge.pt2.y})
                cli::Put<float>(rec, static_cast<float>(value + r));
        }
        cli::Write(fp, rec);
    }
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
            bStarted = true;
        } else if (key.find("POLYLINE") != std::string::npos) {
            int head[3]; // id, direction, count (the count is not needed)
            if (!cli::AfterSlash(line, rest) || !NextInts(rest, head))
                continue;
            tagLoopTreeNode* pLoop = AddLoop(layer, head[0], head[1]);
            for (double xy[2]; NextReals(rest, xy);)
                AddPoint(layer, pLoop, CPoint2D(xy[0] * dUnits, xy[1] * dUnits));
        } else if (key.find("HATCH") != std::string::npos) {
            int head[2]; // id, count (the count is not needed)
            if (!cli::AfterSlash(line, rest) || !NextInts(rest, head))
                continue;
            CHatch* pHatch = AddHatch(layer, head[0]);
            for (double s[4]; NextReals(rest, s);)
                AddSegment(
                    layer, pHatch,
                    CEdge2D(CPoint2D(s[0] * dUnits, s[1] * dUnits), CPoint2D(s[2] * dUnits, s[3] * dUnits)));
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

bool GetReal(std::FILE* fp, bool bShort, double dUnits, double dShift, double& value)
{
    if (bShort) {
        std::uint16_t n;
        if (!cli::Get(fp, n))
            return false;
        value = n * dUnits - dShift;
        return true;
    }
    float f;
    if (!cli::Get(fp, f) || !std::isfinite(f))
        return false;
    value = static_cast<double>(f) * dUnits - dShift;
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
        WriteASCII(*this, pFile);
    else if (nMode == cli::MODE_BINARY || nMode == cli::MODE_COC)
        WriteBinary(*this, pFile, nMode == cli::MODE_COC);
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
