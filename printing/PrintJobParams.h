#pragma once

#include "geometry/C2DCompTable.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintMode.h"
#include "slicer/PrintProgress.h"
#include "slicer/SliceParam.h"

#include <array>
#include <cstdint>
#include <list>
#include <string>

class IPrintScene;

// The values a print job is set up with, as functions of the printer record and the settings,
// so the job threads and the page commands compute them alike.

// Fills the slicing parameters of the connected printer's stored layer and print parameters and
// of the profile nearest their thickness (the first of the record's profiles up to one of
// thickness 0.0; none: built-in values), and stores that profile's index in g_PrintThreadParam.
// The fields the settings do not give (bPolygonShell) keep the caller's values.
void BuildSliceParam(SliceParam* pParam);

// The print profile nearest dThickness among the record's profiles, in order, at most ten, up to
// the first of thickness 0.0; the first on a tie. False, nIndex unchanged, when there is none.
bool NearestPrintSet(const tag_KSPrint& record, double dThickness, std::int32_t& nIndex);
// The profile a job uses when the record has none.
inline constexpr std::int32_t kNoPrintSetIndex = 2;

// A job merges the layers of its models by index, so all are sliced with one thickness: the
// visible models' common thickness and the profile nearest it (kNoPrintSetIndex when the record
// has none). False, nothing changed, when there is no visible model or their thicknesses differ;
// the caller then shows kThicknessMismatch.
bool JobThickness(IPrintScene& scene, const tag_KSPrint& record, double& dThickness, std::int32_t& nSetIndex);
inline constexpr const wchar_t* kThicknessMismatch = L"ERROR: Models differ in layer thickness";

// Whether a real print on this printer first waits for the front door to be closed: model
// indices 4 and 6, and index 5 when the record's model name holds kFrontDoorModelName.
inline constexpr const char* kFrontDoorModelName = "Brak";
bool JobAsksFrontDoor(std::int32_t nModelIndex, const tag_KSPrint& record);

// The system variable a real print sets on the printer before it is sent, and its value: true for
// the printer of code 10105 (variable 73 := 80), false for any other.
bool JobSystemVariable(const tag_KSPrint& record, std::int32_t& nVariable, std::int32_t& nValue);

// The job's name on the printer: the file names joined, as 16 UTF-16 units (cut, or padded with
// zero units), little-endian.
std::array<char, 32> MakeJobName(const std::list<std::wstring>& names);

// The platform compensation of a job: 3 x 3 points over box (the printer's first calibration
// box), point (i, j), i along x and j along y, the record's dCompTable[3 i + j].
void MakeJobCompTable(const tag_KSPrint& record, const CBoundBox2D& box, C2DCompTable& table);

// Nozzle 1, nozzle 2 and platform temperatures for the material type GetMaterialInfo reports.
std::array<double, 3> JobTemperatures(int nMaterialType, std::int32_t nModelIndex);

// The print options of a job of this quality and layer thickness on this printer: start point
// from Global/"Adhesion" (read without regard to the locale; missing or not a number: the
// material's default), speed and acceleration multipliers by quality, no pause layer.
void FillPrintMode(PrintMode& mode, std::int32_t nPrintQuality, double dThickness, const tag_KSPrint& record);

// The progress record before a job is sent: nothing done, questions answered by the monitor, and
// compile-and-estimate only for a preview.
void ResetPrintProgress(PrintProgress& progress, bool bPreview);
