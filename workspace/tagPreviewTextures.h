#pragma once

#include <cstddef>
#include <cstdint>

// The relief page renderer's texture record, shared with ImageModle: names[0] holds the page,
// names[nPreviewIndex] the picture preview. Usable only while nCount is 2 (0 before the
// renderer's set-up and after its textures are deleted).
struct tagPreviewTextures {
    std::int32_t nPreviewIndex = 0;
    std::int32_t nCount = 0;
    std::uint32_t names[2] = {};
};
static_assert(sizeof(tagPreviewTextures) == 16 && offsetof(tagPreviewTextures, names) == 8);
