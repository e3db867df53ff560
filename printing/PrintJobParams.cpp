/*
 * Turns the stored settings, the printer's record and the scene's models into the values a print
 * job runs with. BuildSliceParam and JobThickness both pick a profile set of the printer through
 * NearestPrintSet, the first from the configured thickness and the second from the one the visible
 * models share. BuildSliceParam also leaves its choice in the shared g_PrintThreadParam; the other
 * functions hand their results back through arguments or return values. FillPrintMode takes the
 * thickness as an argument, so it has to be settled before the call.
 */
#include "printing/PrintJobParams.h"

#include "base/ConfigStore.h"
#include "base/Log.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/IPrintScene.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// The printer whose layer thicknesses above kThickLayer use slower accelerations.
constexpr std::int32_t kLargePrinterCode = 10105;
constexpr double kThickLayer = 0.26;
// Above this thickness the fine qualities print less fast.
constexpr double kCoarseLayer = 0.31;
constexpr double kRaftLayers = 6.6;
constexpr double kFillOverlap = 0.2;
// Support area that switches supports off.
constexpr double kNoSupportArea = 1005.0;
constexpr double kStartX = -110.0;
constexpr double kStartY = 60.0;
constexpr std::int32_t kMaterialPla = 1;

// Profile values: 1 thickness, 2 line width, 3 shells, 4 fill spacing, 7 support spacing.
enum ProfileValue { kThickness = 1, kLineWidth = 2, kShells = 3, kFillSpace = 4, kSupportSpace = 7 };

// The number a text starts with, without regard to the locale; false when it starts with none.
template <class Number> bool ParseNumber(std::string_view text, Number& value)
{
    // Text after the number is accepted, so "0.25mm" gives 0.25, but a leading space or plus sign
    // makes the parse fail and leaves value as it was.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end != text.data();
}

// Multipliers of print quality 1..3 (any other quality prints plain): the speed factor at or below
// kCoarseLayer and above it, then the speeds and the accelerations of contours, fills, supports.
struct QualityFactors {
    double dSpeedFine;
    double dSpeedCoarse;
    double dPathSpeed[3];
    double dPathScale[3];
};

constexpr QualityFactors kPlainQuality{1.0, 1.0, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
// Indexed by print quality minus one.
constexpr QualityFactors kQualityFactors[] = {
    {0.8, 0.8, {0.6, 0.8, 0.8}, {0.8, 1.0, 1.0}},
    {1.3, 1.2, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
    {1.5, 1.3, {1.1, 1.3, 1.3}, {1.0, 1.2, 1.2}},
};

} // namespace

// Fills the parameters from the layer settings first, then from the profile set nearest to the
// configured thickness, or from fixed values when the printer's record has no set.
void BuildSliceParam(SliceParam* pParam)
{
    const CPrintConfig& config = *CPrintConfig::Instance();
    tagLayerPara layer;
    config.GetLayerPara(layer);
    pParam->dSurfAngle = layer.nSurfAngle;
    pParam->nSurfLayer = layer.nSurfLayer;
    pParam->nSupportLayer = layer.nSupportLayer;
    pParam->nSupportInterval = layer.nSupportInterval;
    pParam->dSupportAngle = layer.nSupportAngle;
    pParam->dSupportArea = layer.bNoSupport != 0 ? kNoSupportArea : layer.nSupportArea;
    pParam->bStableSupport = layer.bStableSupport != 0;
    pParam->bUnSolidModel = layer.bUnSolidModel != 0;
    pParam->bNoRaft = layer.bNoRaft != 0;
    pParam->bThinWall = layer.bThinWall != 0;

    tagPrintParam print;
    config.GetPrintParam(print);
    double dThickness = 0.0;
    // The character array may be full without a terminating zero, hence the bounded length. A text
    // that is no number leaves the thickness at 0, which then picks the set with the thickness
    // nearest to zero.
    ParseNumber(std::string_view(print.dLayerThick, strnlen(print.dLayerThick, sizeof print.dLayerThick)),
                dThickness);
    pParam->nFillMode = 0;
    pParam->nFillInterval = 4;
    // The stored fill style counts from 1 and the call from 0. The two values set before it stand
    // wherever the call writes nothing.
    CPrintConfig::FillStyleToSliceParams(print.nFillStyle - 1, pParam->nFillMode, pParam->nFillInterval);

    const tag_KSPrint record = config.GetPrinterInfoCopy();
    std::int32_t nChosen = 0;
    // Both branches write the shared set index, so a choice from an earlier call never stays
    // beside new slicing values.
    if (NearestPrintSet(record, dThickness, nChosen)) {
        const double* values = record.sets[nChosen].dValue;
        g_PrintThreadParam.nSetIndex = nChosen;
        pParam->dLayerThick = values[kThickness];
        pParam->dLineWidth = values[kLineWidth];
        pParam->dFillSpace = values[kFillSpace];
        pParam->dSupportSpace = values[kSupportSpace];
        // The shell count is stored as a floating-point number and loses its fraction here: 2.9
        // gives 2.
        pParam->nShellCount = static_cast<std::int32_t>(values[kShells]);
    } else {
        g_PrintThreadParam.nSetIndex = kNoPrintSetIndex;
        pParam->dLayerThick = 0.25;
        pParam->dLineWidth = 0.5;
        pParam->dFillSpace = 0.5;
        pParam->dSupportSpace = 0.6;
        pParam->nShellCount = 1;
    }
    // Needs the thickness chosen above, so it follows both branches: 0.25 gives a raft height of
    // 1.65.
    pParam->dRaftHeight = pParam->dLayerThick * kRaftLayers;
    pParam->dFillOverlap = kFillOverlap;
    pParam->bNoDownSurface = 0;
    pParam->bNoZCompensate = 0;
    WriteLog(L"slice.LayerThick", ToWString(pParam->dLayerThick));
}

// The first set with thickness 0 ends the list. On a tie the earlier set wins, because only a
// smaller distance replaces the choice: for 0.2, sets of 0.15 and 0.3 lie 0.05 and 0.1 away, so
// index 0 is taken. Without any set the answer is false and nIndex is unchanged.
bool NearestPrintSet(const tag_KSPrint& record, double dThickness, std::int32_t& nIndex)
{
    int nChosen = -1;
    for (int i = 0; i < tag_KSPrint::kMaxSets && record.sets[i].dValue[kThickness] != 0.0; ++i) {
        const double dDistance = std::fabs(record.sets[i].dValue[kThickness] - dThickness);
        if (nChosen < 0 || dDistance < std::fabs(record.sets[nChosen].dValue[kThickness] - dThickness))
            nChosen = i;
    }
    if (nChosen < 0)
        return false;
    nIndex = nChosen;
    return true;
}

// Answers false, with both outputs unchanged, when no model is visible or the thicknesses differ
// at all; they are compared exactly. A printer record without sets still gives true, with the
// index kNoPrintSetIndex.
bool JobThickness(IPrintScene& scene, const tag_KSPrint& record, double& dThickness, std::int32_t& nSetIndex)
{
    std::list<SliceParam> params;
    scene.GetVisibleSliceParams(params);
    if (params.empty())
        return false;
    const double dCommon = params.front().dLayerThick;
    if (std::any_of(params.begin(), params.end(), [dCommon](const SliceParam& p) { return p.dLayerThick != dCommon; }))
        return false;
    dThickness = dCommon;
    nSetIndex = kNoPrintSetIndex;
    NearestPrintSet(record, dCommon, nSetIndex);
    return true;
}

// Models 4 and 6 always ask; model 5 asks only when the record's type text contains
// kFrontDoorModelName.
bool JobAsksFrontDoor(std::int32_t nModelIndex, const tag_KSPrint& record)
{
    if (nModelIndex == 4 || nModelIndex == 6)
        return true;
    const std::string_view type(record.szSystemType, strnlen(record.szSystemType, sizeof record.szSystemType));
    return nModelIndex == 5 && type.find(kFrontDoorModelName) != std::string_view::npos;
}

bool JobSystemVariable(const tag_KSPrint& record, std::int32_t& nVariable, std::int32_t& nValue)
{
    if (record.nSystemType != kLargePrinterCode)
        return false;
    nVariable = 73;
    nValue = 80;
    return true;
}

// Joins the names without a separator and stores them as UTF-16, low byte first, cut after 16
// units. "a.stl" and "b.stl" become "a.stlb.stl" in 20 bytes, with zeros behind; a name of 16
// units or more fills the array and has no terminating zero.
std::array<char, 32> MakeJobName(const std::list<std::wstring>& names)
{
    std::wstring joined;
    for (const std::wstring& name : names)
        joined += name;
    const std::u16string units = ToUtf16(joined);
    std::array<char, 32> bytes{};
    for (std::size_t i = 0; i < units.size() && 2 * i < bytes.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return bytes;
}

void MakeJobCompTable(const tag_KSPrint& record, const CBoundBox2D& box, C2DCompTable& table)
{
    constexpr unsigned kPoints = 3;
    table.SetRowColandBox(kPoints, kPoints, box.ptMin.x, box.ptMax.x, box.ptMin.y, box.ptMax.y);
    // The record's values run with j fastest, so point (1, 2) takes value 5.
    for (unsigned i = 0; i < kPoints; ++i)
        for (unsigned j = 0; j < kPoints; ++j)
            table.SetPoint(record.dCompTable[kPoints * i + j], i, j);
}

std::array<double, 3> JobTemperatures(int nMaterialType, std::int32_t nModelIndex)
{
    if (nMaterialType == kMaterialPla)
        return {210.0, 0.0, 50.0};
    // The lower third temperature needs both model 5 and material 0 or 2; an unknown material gets
    // 105 on every model.
    const bool bKnownMaterial = nMaterialType == 0 || nMaterialType == 2;
    return {270.0, 0.0, bKnownMaterial && nModelIndex == 5 ? 90.0 : 105.0};
}

void FillPrintMode(PrintMode& mode, std::int32_t nPrintQuality, double dThickness, const tag_KSPrint& record)
{
    // Starting from a fresh mode keeps settings of an earlier job from surviving in fields not set
    // below.
    mode = PrintMode{};
    mode.nPathMode = 1;
    mode.bUseStartPoint = 1;
    std::string text;
    // The stored adhesion is kept in single precision; the defaults are not.
    float fStored = 0.0f;
    double dAdhesion = record.nMaterial1 == kMaterialPla ? 0.01 : 0.25;
    // A missing or unreadable setting keeps the material's default. The adhesion moves the start
    // point to the left: 0.25 gives an x of -110.25.
    if (GetConfigValue(text, "Global", "Adhesion") && ParseNumber(text, fStored))
        dAdhesion = fStored;
    mode.dStartX = kStartX - dAdhesion;
    mode.dStartY = kStartY;
    std::fill(std::begin(mode.nPauseLayer), std::end(mode.nPauseLayer), 0);

    const QualityFactors& factors =
        nPrintQuality >= 1 && nPrintQuality <= 3 ? kQualityFactors[nPrintQuality - 1] : kPlainQuality;
    // Exactly kCoarseLayer still counts as fine: quality 2 gives 1.3 at 0.31 and 1.2 at 0.35.
    mode.dSpeedFactor = dThickness > kCoarseLayer ? factors.dSpeedCoarse : factors.dSpeedFine;
    mode.dContourSpeedMul = factors.dPathSpeed[0];
    mode.dFillSpeedMul = factors.dPathSpeed[1];
    mode.dSupportSpeedMul = factors.dPathSpeed[2];
    mode.dContourAccelMul = factors.dPathScale[0];
    mode.dFillAccelMul = factors.dPathScale[1];
    mode.dSupportAccelMul = factors.dPathScale[2];
    // Has to follow the quality factors, since it replaces two of them: quality 2 at 0.3 drops
    // contours from 1.0 and fills from 1.2 to 0.6, while supports keep 1.2.
    if (record.nSystemType == kLargePrinterCode && dThickness > kThickLayer) {
        mode.dContourAccelMul = 0.6;
        mode.dFillAccelMul = 0.6;
    }
}

// Belongs before a job starts: it also clears the cancel flag, so a reset during a job would lose
// a request to stop.
void ResetPrintProgress(PrintProgress& progress, bool bPreview)
{
    progress.nResult = 0;
    progress.bCancel = 0;
    progress.bEstimateOnly = bPreview ? 1 : 0;
    progress.nTotalLayer = 0;
    progress.nCurLayer = 0;
    progress.nReserved = 0;
    progress.nAsk = PrintProgress::kAskAllowed;
}
