/*
 * Finds heights by moving the printer's axes and watching an input port, and turns them into the
 * stored nozzle height and a table of platform offsets. DetectHeight measures one point and leaves
 * the stepping to ProbeUntilTrigger; AutoCalibrate_NozzleHeight uses it once, RunCalibration for
 * up to nine points. Results go into the shared record through StoreInRecord before
 * SaveRecordToPrinter sends it out. The table has to be stored before the nozzle height is
 * measured, since that measurement subtracts entries of it. Heights are positive here and negated
 * for the vertical axis.
 */
#include "printing/Calibration.h"

#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrintingEnvironment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
constexpr int kAxisZ = 2;
constexpr int kProbePort = 7;
constexpr int kSensorPort = 8;
constexpr int kProbeEnablePort = 17;
// The model whose probe reads non-zero at rest and 0 touching, and senses only while output
// port 17 is 1.
constexpr std::int32_t kInvertedProbeModel = 10105;
// Model indexes with a probe point of their own.
constexpr std::int32_t kModelIndexFixedPointA = 4;
constexpr std::int32_t kModelIndexFixedPointB = 5;
// System variable read before probing on model index 4; its answer is not needed.
constexpr int kProbeVariable = 100;

constexpr double kProbeSpeed = 10.0;
constexpr double kLowerSpeed = 15.0;
constexpr double kTravelSpeed = 50.0;
constexpr double kProbeStep = 0.02;
// Steps allowed beyond those that the window needs: the loop ends even when the axis never rises.
constexpr double kExtraProbeSteps = 10.0;
constexpr std::chrono::milliseconds kProbePause{10};
constexpr int kMoveWaitSeconds = 20;
constexpr int kEnableMoveWaitSeconds = 30;
constexpr std::chrono::milliseconds kSavePause{200};

constexpr double kNotFound = -1.0;
constexpr double kSensorSet = -2.0;
constexpr double kMaxNozzleTemperature = 80.0;
constexpr double kRangeBelowTop = 15.0;
constexpr double kRangeAboveTop = 3.0;
constexpr double kLowerBelowTop = 50.0;
constexpr double kBoxMargin = 10.0;
constexpr double kBoxCutX = 40.0;
constexpr double kBoxCutY = 35.0;
// A found height must lie this far above the window's minimum.
constexpr double kMinRise = 1.0;
constexpr double kParkBelowMinimum = 50.0;
// Value below which a failed nozzle measurement means a missing sensor rather than a bad result.
constexpr double kSensorMissingValue = -1.1;
constexpr double kInvertedNozzleRaise = 0.3;

constexpr double kGridReach = 20.0;
constexpr double kInvertedGridReach = 3.0;
constexpr double kGridBelowStart = 10.0;
constexpr double kGridAboveStart = 15.0;
constexpr double kNextPointBelow = 4.0;
constexpr double kNextPointAbove = 2.0;
constexpr double kNoBest = 1000.0;
constexpr double kEnableMoveBelow = 10.0;
constexpr int kGridPoints = 9;

// value cut to two decimals towards zero.
double CutToHundredths(double value)
{
    // For example, 12.349 becomes 12.34 and -1.059 becomes -1.05. The markers -1.0 and -2.0 pass
    // through unchanged.
    return std::trunc(value * 100.0) / 100.0;
}

// Input port nPort through the gate; nFailed when it cannot be read.
int ReadInPort(int nPort, int nFailed)
{
    int nValue = nFailed;
    return PrinterCtrl::Instance().GetInPort(nPort, &nValue) != 0 ? nValue : nFailed;
}

bool NozzleTooHot(std::wstring& strError)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    float fTemperature = 0.0f;
    {
        const std::lock_guard lock(config.m_mtxStatus);
        fTemperature = config.m_fNozzleTemperature1;
    }
    if (!(fTemperature > kMaxNozzleTemperature))
        return false;
    strError = TranslateText(L"ERROR: Temperature is too high");
    return true;
}

bool PrinterError(std::wstring& strError)
{
    strError = TranslateText(L"ERROR: Printer error");
    return false;
}

// Changes the stored record at once, so that what was measured is kept even when a later move
// fails and nothing is saved.
template <class Change> void StoreInRecord(Change&& change)
{
    CPrintConfig& config = *CPrintConfig::Instance();
    // A fresh copy is changed, not the one the caller took before probing: writing that older one
    // back would undo whatever else was updated in the record during the moves.
    tag_KSPrint record = config.GetPrinterInfoCopy();
    change(record);
    config.SetPrinterInfo(record);
}

void SaveRecordToPrinter()
{
    tag_KSPrint record = CPrintConfig::Instance()->GetPrinterInfoCopy();
    PrinterCtrl::Instance().SavePrinterInfoToSD(&record);
}

// Raises the nozzle from where it stands in steps of kProbeStep until input port 7 reads
// nTriggerLevel, and answers the height there; kNotFound when dMaxHeight is reached, a position
// cannot be read or the steps run out. A refused step ends probing with the last height read.
double ProbeUntilTrigger(int nTriggerLevel, double dMaxHeight, double dMinHeight)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    // The link turns motor steps into millimetres with the record's scale.
    const tag_KSPrint record = CPrintConfig::Instance()->GetPrinterInfoCopy();
    // A window of 18 mm gives 18 / 0.02 + 10 = 910 steps, one of 6 mm gives 310.
    const double dStepLimit = (dMaxHeight - dMinHeight) / kProbeStep + kExtraProbeSteps;
    double dHeight = kNotFound;
    for (double dSteps = 0.0; dSteps < dStepLimit; dSteps += 1.0) {
        // A negative step raises the nozzle because axis positions are negative heights. At the
        // first step dHeight is still kNotFound, which is what a refusal then returns.
        if (gate.MotorJog(kAxisZ, -kProbeStep, kProbeSpeed) == 0)
            return dHeight;
        PrintingEnvironment::Clock().Sleep(kProbePause);
        const int nSignal = ReadInPort(kProbePort, 0) != 0 ? 1 : 0;
        double dPosition = 0.0;
        if (gate.GetMotorPos(kAxisZ, &record, &dPosition) == 0)
            return kNotFound;
        dHeight = -dPosition;
        // The limit is tested before the signal: a trigger at exactly dMaxHeight or beyond is
        // rejected.
        if (dHeight >= dMaxHeight)
            return kNotFound;
        if (nSignal == nTriggerLevel)
            return dHeight;
    }
    return kNotFound;
}

} // namespace

bool CheckNozzleHeight(double dHeight, std::wstring& strError)
{
    const double dTop = CPrintConfig::Instance()->GetPrinterInfoCopy().dNozzleMaxHeight;
    const double dLowest = dTop - kRangeBelowTop;
    const double dHighest = dTop + kRangeAboveTop;
    if (dHeight >= dLowest && dHeight <= dHighest)
        return true;
    strError = TranslateText(L"ERROR: Nozzleheight set error</br>Correct range:") + ToWString(dLowest) +
               L" - " + ToWString(dHighest);
    return false;
}

void CalcCalibrateBoxes(const tag_KSPrint* pPrinter, CBoundBox2D& box1, CBoundBox2D& box2)
{
    const CBoundBox2D inner(CPoint2D(pPrinter->dXMin + kBoxMargin, pPrinter->dYMin + kBoxMargin),
                            CPoint2D(pPrinter->dXMax - kBoxMargin, pPrinter->dYMax - kBoxMargin));
    box1 = inner;
    box2 = inner;
    if (pPrinter->nSystemType != kInvertedProbeModel)
        return;
    // An area of 0 to 140 in both directions leaves 10 to 130 inside the margins. box1 then covers
    // x 10 to 90 and y 10 to 95, box2 x 50 to 130 and y 45 to 130: equal sizes that overlap.
    box1.ptMax.x -= kBoxCutX;
    box1.ptMax.y -= kBoxCutY;
    box2.ptMin.x += kBoxCutX;
    box2.ptMin.y += kBoxCutY;
}

void LowerNozzleFromTop()
{
    CPrintConfig& config = *CPrintConfig::Instance();
    double dHeight = 0.0;
    config.GetNozzleCurHeight(dHeight);
    const double dLowered = config.GetPrinterInfoCopy().dNozzleMaxHeight - kLowerBelowTop;
    if (!(dHeight > dLowered))
        return;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.StopAllMove();
    // Nothing waits for this move: the axis may still be travelling when the function returns.
    gate.MotorJogTo(kAxisZ, -dLowered, kLowerSpeed);
}

double DetectHeight(int nCheckSensor, int nTriggerLevel, double dMaxHeight, double dX, double dY,
                    double dMinHeight)
{
    WriteLog(L"DetectHeight minh:", ToWString(dMinHeight), L" maxh:", ToWString(dMaxHeight));
    if (nCheckSensor != 0 && ReadInPort(kSensorPort, 0) != 0)
        return kSensorSet;

    PrinterCtrl& gate = PrinterCtrl::Instance();
    gate.StopAllMove();
    // The vertical move has to finish before x and y start, so that the nozzle travels sideways at
    // the window's lower end and not at the height where it last stood.
    gate.MotorJogTo(kAxisZ, -dMinHeight, kProbeSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return kNotFound;
    gate.StopAllMove();
    gate.MotorJogTo(kAxisX, dX, kTravelSpeed);
    gate.MotorJogTo(kAxisY, dY, kTravelSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return kNotFound;
    // This reading before probing is not used.
    ReadInPort(kProbePort, 0);

    const double dHeight = ProbeUntilTrigger(nTriggerLevel, dMaxHeight, dMinHeight);

    // Going back down also after a failed search leaves the nozzle low for the next sideways move.
    // If this move does not finish, the height just found is given up.
    gate.StopAllMove();
    gate.MotorJogTo(kAxisZ, -dMinHeight, kProbeSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return kNotFound;
    WriteLog(L"DetectHeight Finished", ToWString(dHeight));
    // A probe already at the trigger level on the first step would answer about dMinHeight + 0.02;
    // the required rise filters that out. From a minimum of 185, 186.0 is refused and 186.02
    // accepted.
    return dHeight > dMinHeight + kMinRise ? dHeight : kNotFound;
}

bool AutoCalibrate_NozzleHeight(std::wstring& strError)
{
    if (NozzleTooHot(strError))
        return false;
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const tag_KSPrint record = CPrintConfig::Instance()->GetPrinterInfoCopy();
    const double dParkX = record.dXMin + kBoxMargin;
    const double dParkY = record.dYMin + kBoxMargin;
    double dProbeX = record.dXMin - 3.0;
    double dProbeY = (record.dYMin + record.dYMax) / 2.0;
    switch (CPrintConfig::RecordModelIndex(record)) {
    case kModelIndexFixedPointA: {
        int nUnused = 0;
        gate.GetSystemVar(kProbeVariable, nUnused);
        dProbeX = -123.0;
        dProbeY = 61.0;
        break;
    }
    case kModelIndexFixedPointB:
        dProbeX = 1.0;
        dProbeY = -196.0;
        break;
    default:
        break;
    }

    const double dMinHeight = record.dNozzleMaxHeight - kRangeBelowTop;
    const double dMaxHeight = record.dNozzleMaxHeight + kRangeAboveTop;
    const double dFound = DetectHeight(1, 0, dMaxHeight, dProbeX, dProbeY, dMinHeight);
    const double* dComp = record.dCompTable;
    // The probed height is corrected by platform offsets: entry 1 is the grid point at the lowest
    // x and middle y, entry 0 its neighbour at the lowest y. With 120.5 probed and 0.125 in entry
    // 1, an ordinary model gets 120.375, cut to 120.37.
    const double dValue = CutToHundredths(record.nSystemType == kInvertedProbeModel
                                              ? dFound - (dComp[0] + dComp[1]) / 2.0 + kInvertedNozzleRaise
                                              : dFound - dComp[1]);
    // The failure markers pass through the correction too. With a zero table on model code 10105,
    // -2.0 becomes -1.7 and reports a missing sensor, while -1.0 becomes -0.7 and reports a failed
    // calibration.
    if (!(dValue > 0.0)) {
        strError = TranslateText(dValue < kSensorMissingValue ? L"ERROR: Sensor not connected"
                                                              : L"ERROR: Calibration failure");
        return false;
    }

    StoreInRecord([dValue](tag_KSPrint& stored) { stored.dNozzleHeight = dValue; });
    WriteLog(L"AutoCalibrate_NozzleHeight: ", ToWString(dValue));
    gate.StopAllMove();
    gate.MotorJogTo(kAxisX, dParkX, kTravelSpeed);
    gate.MotorJogTo(kAxisY, dParkY, kTravelSpeed);
    // The park height is 65 mm below the maximum: 200 gives a window from 185 and a target of 185
    // - 50 = 135. All three axes are started and then waited for once.
    gate.MotorJogTo(kAxisZ, -(dMinHeight - kParkBelowMinimum), kProbeSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return PrinterError(strError);
    SaveRecordToPrinter();
    LowerNozzleFromTop();
    return true;
}

bool RunCalibration(std::wstring& strError)
{
    PrinterCtrl& gate = PrinterCtrl::Instance();
    const tag_KSPrint record = CPrintConfig::Instance()->GetPrinterInfoCopy();
    double dStart = record.dNozzleHeight;
    // A stored height more than 15 mm under the maximum, such as 0 against 200, is no basis for a
    // search; the maximum takes its place.
    if (dStart < record.dNozzleMaxHeight - kRangeBelowTop)
        dStart = record.dNozzleMaxHeight;
    if (NozzleTooHot(strError))
        return false;

    const bool bInverted = record.nSystemType == kInvertedProbeModel;
    // The fallback -1 counts as non-zero, so on ordinary models an unreadable port is refused like
    // a probe that is not at rest.
    const int nProbe = ReadInPort(kProbePort, -1);
    if (bInverted ? nProbe == 0 : nProbe != 0) {
        strError = TranslateText(L"ERROR: Sensor not connected");
        return false;
    }

    const double dReach = bInverted ? kInvertedGridReach : kGridReach;
    // From a start of 200 an ordinary model searches 170 to 195 and model code 10105 searches 187
    // to 212, a width of 25 mm in both cases.
    double dMinHeight = dStart - dReach - kGridBelowStart;
    double dMaxHeight = dStart - dReach + kGridAboveStart;
    CBoundBox2D box1;
    CBoundBox2D box2;
    CalcCalibrateBoxes(&record, box1, box2);
    const double dX0 = box2.ptMin.x;
    // Half the box per step puts the three positions on its edges and middle: 10 to 130 gives 10,
    // 70 and 130.
    const double dStepX = (box2.ptMax.x - box2.ptMin.x) / 2.0;
    const double dY0 = box2.ptMin.y;
    const double dStepY = (box2.ptMax.y - box2.ptMin.y) / 2.0;

    if (bInverted) {
        // The nozzle goes 10 mm under the search window before port 17 is set to 1. Failing here
        // returns before the port is touched, so there is nothing to switch back.
        gate.MotorJogTo(kAxisZ, -(dMinHeight - kEnableMoveBelow), kProbeSpeed);
        if (!gate.WaitUntilIdle(kEnableMoveWaitSeconds))
            return PrinterError(strError);
        gate.SetOutPort(kProbeEnablePort, 1);
    }
    double dHeights[kGridPoints] = {};
    double dBest = kNoBest;
    bool bFound = true;
    for (int k = 0; k < kGridPoints; ++k) {
        const int i = k / 3;
        const int j = k % 3;
        const double dHeight = CutToHundredths(
            DetectHeight(0, bInverted ? 0 : 1, dMaxHeight, dX0 + i * dStepX, dY0 + j * dStepY, dMinHeight));
        // Leaving the loop with break and not with return lets port 17 go back to 0 before the
        // error is reported.
        if (dHeight < 0.0) {
            bFound = false;
            break;
        }
        dHeights[k] = dHeight;
        dBest = std::min(dBest, dHeight);
        // The next point lies near this one: search a narrower window around it.
        dMinHeight = dHeight - kNextPointBelow;
        dMaxHeight = dHeight + kNextPointAbove;
    }
    if (bInverted)
        gate.SetOutPort(kProbeEnablePort, 0);
    if (!bFound)
        return PrinterError(strError);

    // The lowest point gets 0 and no offset is negative: heights 180.50 and 180.25 are stored as
    // 0.25 and 0.
    StoreInRecord([&dHeights, dBest](tag_KSPrint& stored) {
        for (int k = 0; k < kGridPoints; ++k)
            stored.dCompTable[k] = dHeights[k] - dBest;
    });
    gate.StopAllMove();
    gate.MotorJogTo(kAxisX, dX0, kTravelSpeed);
    gate.MotorJogTo(kAxisY, dY0, kTravelSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return PrinterError(strError);
    gate.MotorJogTo(kAxisZ, -(dBest - kParkBelowMinimum), kProbeSpeed);
    if (!gate.WaitUntilIdle(kMoveWaitSeconds))
        return PrinterError(strError);
    SaveRecordToPrinter();
    PrintingEnvironment::Clock().Sleep(kSavePause);
    // The grid has already been handed over for saving here. On model code 10105 a failing nozzle
    // measurement makes the result false but does not take the new grid back.
    return bInverted ? AutoCalibrate_NozzleHeight(strError) : true;
}
