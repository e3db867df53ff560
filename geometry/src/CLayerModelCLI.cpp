// CLI layer files of CLayerModel: header, whole-file writer, and the file form in which layers
// are read on demand from an open CLI file.
#include "geometry/CLayerModel.h"

#include "CLIFormat.h"
#include "CModelFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Multiplier of the model's plan area in the seed of the COC draws, so that files of different
// models scramble differently.
constexpr double COC_SEED_MULTIPLIER = 1000.0;

const char* ModeKey(int nMode)
{
    switch (nMode) {
    case cli::MODE_ASCII:
        return "$$ASCII";
    case cli::MODE_BINARY:
        return "$$BINARY";
    case cli::MODE_COC:
        return "$$COC";
    default:
        return nullptr;
    }
}

bool IsMode(int nMode)
{
    return ModeKey(nMode) != nullptr;
}

std::uint32_t CocSeed(const CBoundBox3D& box)
{
    if (box.ptMin.x > box.ptMax.x || box.ptMin.y > box.ptMax.y)
        return 0;
    const double dSeed =
        std::floor((box.ptMax.y - box.ptMin.y) * (box.ptMax.x - box.ptMin.x) * COC_SEED_MULTIPLIER);
    if (!std::isfinite(dSeed))
        return 0;
    return static_cast<std::uint32_t>(std::fmod(dSeed, 4294967296.0));
}

// true when szPath names the file that fp has open.
bool IsSameFile(std::FILE* fp, const char* szPath)
{
    struct stat open;
    struct stat named;
    return fp != nullptr && cli::FileStatus(fp, open) && stat(szPath, &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The value of a header line: the text after its "/" up to a blank or a comma.
bool HeaderValue(std::string_view line, std::string_view& value)
{
    std::string_view rest;
    return cli::AfterSlash(line, rest) && cli::NextValue(rest, value);
}

// Grows the model box by a layer's box at its height, as adding the layer would.
void GrowBox(CBoundBox3D& modelBox, const CLayer& layer)
{
    const CBoundBox2D& box = layer.m_Box;
    if (box.ptMin.x > box.ptMax.x || box.ptMin.y > box.ptMax.y)
        return;
    modelBox += CPoint3D(box.ptMin.x, box.ptMin.y, layer.m_dZ);
    modelBox += CPoint3D(box.ptMax.x, box.ptMax.y, layer.m_dZ);
}

// Empties a layer for the next read: loops, hatches, height and box.
void ClearLayer(CLayer& layer)
{
    layer.ReleaseAll();
    layer.m_dZ = -1000.0;
    layer.m_Box = CBoundBox2D();
}

} // namespace

int CLayerModel::SaveCLIHead(std::FILE* pFile, int nMode, int nLayers)
{
    const char* szMode = ModeKey(nMode);
    if (pFile == nullptr || szMode == nullptr)
        return 0;
    std::string text = "$$HEADERSTART\n";
    text += szMode;
    text += "\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/";
    cli::AppendInt(text, nLayers == 0 ? GetLayerCount() : nLayers);
    text += "\n$$HEADEREND";
    if (nMode == cli::MODE_ASCII)
        text += "\n$$GEOMETRYSTART\n";
    return cli::Write(pFile, text) ? 1 : 0;
}

int CLayerModel::SaveLayer(CLayer* pLayer, std::FILE* pFile, int nMode)
{
    if (pLayer == nullptr)
        return 0;
    if (nMode == cli::MODE_ASCII)
        return SaveLayerASCII(pLayer, pFile);
    if (nMode == cli::MODE_BINARY)
        return SaveLayerBINARY(pLayer, pFile);
    if (nMode == cli::MODE_COC)
        return SaveLayerCOC(pLayer, pFile);
    return 1;
}

int CLayerModel::SaveLayerASCII(CLayer* pLayer, std::FILE* pFile)
{
    return pLayer->WriteCLIFile(pFile, cli::MODE_ASCII);
}

int CLayerModel::SaveLayerBINARY(CLayer* pLayer, std::FILE* pFile)
{
    return pLayer->WriteCLIFile(pFile, cli::MODE_BINARY);
}

int CLayerModel::SaveLayerCOC(CLayer* pLayer, std::FILE* pFile)
{
    return pLayer->WriteCLIFile(pFile, cli::MODE_COC);
}

int CLayerModel::SaveCLIFile(const char* szPath, int nMode)
{
    // Checked before the file is created, so that a bad call never empties an existing file,
    // least of all the one this model reads its layers from.
    if (!IsMode(nMode) || szPath == nullptr || (!m_bInMemory && IsSameFile(m_pFile, szPath)))
        return 0;
    CModelFile file;
    if (!file.Create(szPath))
        return 0;
    std::FILE* fp = file.Get();
    if (!SaveCLIHead(fp, nMode, 0)) {
        file.Discard();
        return 0;
    }
    cli::CocGenerator().seed(CocSeed(m_Box));
    // Every layer is written: the file's layer count names them all, and a layer left out
    // would be lost without a word.
    for (KS__POSITION pos = GetHeadLayerPos(); pos;) {
        CLayer* pLayer = GetNextLayer(pos);
        if (pLayer == nullptr) {
            file.Discard();
            return 0;
        }
        if (!pLayer->WriteCLIFile(fp, nMode)) {
            file.Discard();
            return 0;
        }
    }
    if (nMode == cli::MODE_ASCII)
        cli::Write(fp, "$$GEOMETRYEND\n");
    if (!file.Close()) {
        file.Discard();
        return 0;
    }
    return 1;
}

int CLayerModel::ReadCLI(const char* szPath, int nMode)
{
    if (szPath == nullptr)
        return 0;
    std::FILE* fp = cli::OpenRead(szPath);
    if (fp == nullptr)
        return 0;
    // The file is read into a model of its own, which closes it again when it fails, so that
    // this model changes only when the whole file is good. The header starts from this model's
    // settings and changes those it names.
    CLayerModel staged;
    staged.m_pFile = fp;
    staged.m_nFileMode = nMode;
    staged.m_dUnits = m_dUnits;
    staged.m_nVersion = m_nVersion;
    staged.m_nNozzle = m_nNozzle;
    if (!staged.ReadCLIHead() || !staged.IndexCLILayers())
        return 0;

    CloseCLIFile();
    ReleaseAllLayer();
    m_pFile = staged.m_pFile;
    staged.m_pFile = nullptr;
    for (KS__POSITION pos = staged.m_OffsetList.GetHeadPosition(); pos;)
        m_OffsetList.AddTail(staged.m_OffsetList.GetNext(pos));
    m_Box = staged.m_Box;
    m_dUnits = staged.m_dUnits;
    m_nVersion = staged.m_nVersion;
    m_nNozzle = staged.m_nNozzle;
    m_nFileMode = staged.m_nFileMode;
    std::strncpy(m_szFileName, szPath, sizeof(m_szFileName) - 1);
    m_szFileName[sizeof(m_szFileName) - 1] = '\0';
    m_LayerList.AddTail(new CLayer);
    m_bInMemory = 0;
    return 1;
}

int CLayerModel::ReadCLIHead()
{
    if (m_pFile == nullptr || !cli::Seek(m_pFile, 0))
        return 0;
    std::string line;
    do {
        if (!cli::ReadLine(m_pFile, line, cli::HEADER_LINE_KEEP))
            return 0;
    } while (line.find("$$HEADERSTART") == std::string::npos);

    // A file that ends inside its header is cut short: it is refused rather than read as a
    // file without layers.
    for (;;) {
        const std::int64_t nStart = cli::Tell(m_pFile);
        if (!cli::ReadLine(m_pFile, line, cli::HEADER_LINE_KEEP))
            return 0;
        const std::string key = cli::KeySpan(line);
        std::string_view value;
        if (const std::size_t nEnd = key.find("$$HEADEREND"); nEnd != std::string::npos) {
            if (m_nFileMode == cli::MODE_ASCII)
                return 1;
            // The binary commands follow the key directly, on what reads as the same line.
            if (m_nFileMode == cli::MODE_BINARY || m_nFileMode == cli::MODE_COC)
                return cli::Seek(m_pFile, nStart + static_cast<std::int64_t>(nEnd + 11)) ? 1 : 0;
            return 0;
        }
        if (key.find("$$BINARY") != std::string::npos) {
            m_nFileMode = cli::MODE_BINARY;
        } else if (key.find("$$COC") != std::string::npos) {
            m_nFileMode = cli::MODE_COC;
        } else if (key.find("$$ASCII") != std::string::npos) {
            m_nFileMode = cli::MODE_ASCII;
        } else if (key.find("$$UNITS") != std::string::npos) {
            // Every coordinate is multiplied by the units: anything but a positive number
            // would collapse or mirror the model.
            double dUnits = 0.0;
            if (!HeaderValue(line, value) || !cli::ParseReal(value, dUnits) || dUnits <= 0.0)
                return 0;
            m_dUnits = dUnits;
        } else if (key.find("$$VERSION") != std::string::npos) {
            if (!HeaderValue(line, value) || !cli::ParseInt(value, m_nVersion))
                return 0;
        } else if (key.find("$$NOZZLE") != std::string::npos) {
            if (!HeaderValue(line, value) || !cli::ParseInt(value, m_nNozzle))
                return 0;
        }
    }
}

int CLayerModel::ReadLayer(CLayer* pLayer, std::int64_t nOffset)
{
    if (pLayer == nullptr)
        return 0;
    pLayer->m_dUnits = m_dUnits;
    int nResult = 0;
    if (m_nFileMode == cli::MODE_ASCII)
        nResult = ReadLayerASCII(pLayer, nOffset);
    else if (m_nFileMode == cli::MODE_BINARY)
        nResult = ReadLayerBINARY(pLayer, nOffset);
    else if (m_nFileMode == cli::MODE_COC)
        nResult = ReadLayerCOC(pLayer, nOffset);
    else
        return 0;
    pLayer->BuildLoopList();
    return nResult;
}

int CLayerModel::ReadLayerASCII(CLayer* pLayer, std::int64_t nOffset)
{
    return ReadLayerInMode(pLayer, nOffset, cli::MODE_ASCII);
}

int CLayerModel::ReadLayerBINARY(CLayer* pLayer, std::int64_t nOffset)
{
    return ReadLayerInMode(pLayer, nOffset, cli::MODE_BINARY);
}

int CLayerModel::ReadLayerCOC(CLayer* pLayer, std::int64_t nOffset)
{
    return ReadLayerInMode(pLayer, nOffset, cli::MODE_COC);
}

int CLayerModel::ReadLayerInMode(CLayer* pLayer, std::int64_t nOffset, int nMode)
{
    if (m_pFile == nullptr || nOffset < 0 || nOffset > cli::FileLength(m_pFile) ||
        !cli::Seek(m_pFile, nOffset))
        return 0;
    return pLayer->ReadCLIFile(m_pFile, nMode);
}

CLayer* CLayerModel::ReadScratchLayer(std::int64_t nOffset)
{
    if (m_LayerList.IsEmpty())
        m_LayerList.AddTail(new CLayer);
    CLayer* pLayer = m_LayerList.GetHead();
    ClearLayer(*pLayer);
    return ReadLayer(pLayer, nOffset) ? pLayer : nullptr;
}

bool CLayerModel::IndexCLILayers()
{
    CLayer layer;
    layer.m_dUnits = m_dUnits;
    for (;;) {
        const std::int64_t nStart = cli::Tell(m_pFile);
        ClearLayer(layer);
        if (layer.ReadCLIFile(m_pFile, m_nFileMode)) {
            m_OffsetList.AddTail(nStart);
            GrowBox(m_Box, layer);
            continue;
        }
        // No layer here: the geometry must end, else the file is damaged. Shapes outside any
        // layer are damage too. The ASCII reader stopped at the line it did not take, which
        // must be the end mark: without it the file was cut short.
        if (!layer.m_RootLoopList.IsEmpty() || !layer.m_HatchList.IsEmpty())
            return false;
        if (m_nFileMode != cli::MODE_ASCII)
            return nStart == cli::FileLength(m_pFile);
        std::string line;
        return cli::ReadLine(m_pFile, line) && cli::KeySpan(line).find("$$GEOMETRYEND") != std::string::npos;
    }
}

void CLayerModel::CloseCLIFile()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    m_pFile = nullptr;
}
