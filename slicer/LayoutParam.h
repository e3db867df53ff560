#pragma once

#include "geometry/CPoint3D.h"

#include <atomic>
#include <cstdint>

// The record of AutoLayout2D. The caller owns it and both arrays, which hold nPartCount entries
// each and must stay valid for the call.
struct LayoutParam {
    // Number of parts.
    int nPartCount;
    // Per part: x = width, y = depth, z = height, in millimetres.
    const CPoint3D* pPartSize;
    // Written: per part, x and y = the centre of the part on the plate, truncated to whole
    // millimetres; z = 1.0 when the part is turned by 90 degrees, else 0.0.
    CPoint3D* pPlacement;
    // The caller's largest part extent plus 10; not read.
    double dMaxPartSize;
    // Plate size along x: the width of the strip the parts are packed into.
    double dPlateX;
    // Plate size along y: the strip length beyond which a layout is penalised.
    double dPlateY;
    // Plate height.
    double dPlateZ;
    // The job's cancel flag (nonzero: stop), read before every generation; may be null.
    const std::atomic<std::int32_t>* pbCancel = nullptr;
    // Written as the search goes, when not null: the generations to run, set before the first,
    // and the generations done.
    std::atomic<std::int32_t>* pnTotal = nullptr;
    std::atomic<std::int32_t>* pnDone = nullptr;
};
