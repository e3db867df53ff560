#pragma once

#include <cstdint>
#include <string>

// One visible model of the scene as the usage statistics read it.
struct ModelInfo {
    // The mesh's stored file name, 8-bit text.
    std::string strName;
    std::int32_t nCount = 0;
    float fSizeX = 0.0f;
    float fSizeY = 0.0f;
    float fSizeZ = 0.0f;
};
