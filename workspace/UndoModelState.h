#pragma once

#include <glm/mat4x4.hpp>

#include <cstdint>

// What one undo step keeps of a model: enough to put it back where it stood.
struct UndoModelState {
    glm::mat4 matModel{1.0f};
    std::int32_t bMirrored = 0;
    // The model's m_bDeleted as 0 or 1.
    std::int32_t bDeleted = 0;
};
