#pragma once

#include "PrintingRig.h"

#include "printerlink/tag_KSPrint.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace printing_test {

// A rig whose simulated printer's description is CPrintConfig's printer record, as after a
// connect, with the message table filled so that error texts can be compared.
class CalibrationBench {
public:
    explicit CalibrationBench(PrinterSimConfig printer = {}, PrinterChannel channel = PrinterChannel::kUsb);

    PrintingRig& Rig() { return m_rig; }
    CPrinterSimCore& Printer() { return m_rig.Printer(); }
    tag_KSPrint Record() const;
    void ChangeRecord(const std::function<void(tag_KSPrint&)>& change);
    void SetNozzleTemperature(float fDegrees);

    // Commands the printer received from the mark on (unshifted first byte).
    std::size_t Mark() { return m_rig.Printer().ReceivedCommands().size(); }
    std::vector<std::vector<std::uint8_t>> CommandsSince(std::size_t nMark);
    // Of those, the ones that move or stop an axis.
    int MotionCommandsSince(std::size_t nMark);
    // The writes of SD block nBlock so far.
    int SdWrites(int nBlock);
    // The simulated nozzle's position on an axis in mm (its height negated on axis 2).
    double Position(int nAxis);

private:
    PrintingRig m_rig;
};

// The first height at or above dTarget that probing up from dFrom reaches: the simulator moves
// in whole motor steps, so a 0.02 mm step is 13 of the 644 steps per mm.
double FirstStepAtOrAbove(double dFrom, double dTarget);

// A plate that rises 0.2 mm for every 60 mm along x from 114 at x = -130.
double TiltedPlate(double dX, double dY);

// Two decimals, cut towards zero, as calibration keeps its heights.
double Hundredths(double dValue);

} // namespace printing_test
