#pragma once

#include "base/OnceSingleton.h"

#include <cstdint>

// The picture-relief editor's view.
class ImageModle : public OnceSingleton<ImageModle> {
    friend class OnceSingleton<ImageModle>;

public:
    ~ImageModle() override = default;
    ImageModle(const ImageModle&) = delete;
    ImageModle& operator=(const ImageModle&) = delete;

    // Background theme of the preview, with the meaning of GLDraw's.
    std::int32_t m_nColorTheme;

private:
    ImageModle();
};
