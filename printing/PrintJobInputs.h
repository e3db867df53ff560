#pragma once

#include "geometry/CBoundBox2D.h"
#include "printerlink/tag_KSPrint.h"
#include "slicer/PrintMode.h"

#include <array>
#include <cstdint>
#include <vector>

class C2DCompTable;

// What one print job gave the engine's job driver, as the job's sending thread passed it: enough
// to run the same job again and to see that the job kept to the driver's contract. The
// compensation table is kept as its grid and values, since a table cannot be copied.
struct PrintJobInputs {
    // Whether the job passed no list of models (the engine then prints its own sliced list).
    bool bNullModelList = true;
    // The printer record as passed (before the job changed it).
    tag_KSPrint record{};
    std::int32_t nSetIndex = 0;
    PrintMode mode{};
    std::array<double, 3> temperatures{};
    // The progress record's question and cancel fields, and whether the job was a preview, at
    // the call.
    std::int32_t nAsk = 0;
    std::int32_t bCancel = 0;
    std::int32_t bEstimateOnly = 0;
    // The box every model was clipped to when the job sliced the scene.
    CBoundBox2D clip;
    // The compensation table's grid: nTableX by nTableY points over the rectangle, values in
    // the table's own order; 0 by 0 for an empty table.
    std::int32_t nTableX = 0;
    std::int32_t nTableY = 0;
    std::array<double, 4> tableRect{};
    std::vector<double> tableValues;

    // Keeps a table's grid and values.
    void KeepTable(const C2DCompTable& table);
    // Gives a table the kept grid and values.
    void RestoreTable(C2DCompTable& table) const;
};
