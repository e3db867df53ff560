#pragma once

#include <cstdint>

// A visible model's colour on the per-model parameter page: the model's id and its colour,
// components 0..1.
struct ModelColor {
    std::int32_t nId = 0;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};
