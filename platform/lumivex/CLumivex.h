#pragma once

#include "platform/lumivex/Surface.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <vector>

// The relief engine: turns a picture into a closed solid whose top is the picture's height field.
// The caller sets the public parameters and calls OpenImage, Preprocess, GetImageInformation,
// CaculateHeight and PointsProcess in this order; a step that fails leaves nothing for the steps
// after it, so they fail too.
//
// The relief: the picture fitted to the grid with its aspect kept, at least 2 samples a side
// (800 x 400 on 500 x 500 gives 500 x 250); one vertex per sample, x from 0 to
// m_nSampleWidth - 1, y from 0 to m_nSampleHeight - 1 with the picture's first row at the
// largest y, z in millimetres:
//     z = base + relief x (1 - g / 255),  g the sample's grey value (255 - g when inverted),
// so darker is higher. The solid is the height field, four walls down to z = 0 and the bottom as
// a fan from its centre, every triangle counter-clockwise seen from outside; each triangle's
// normal points inward (a viewer negates it). The origin is kept for the caller, not added.
class CLumivex {
public:
    CLumivex() = default;
    ~CLumivex() = default;
    CLumivex(const CLumivex&) = delete;
    CLumivex& operator=(const CLumivex&) = delete;

    // The picture at path (UTF-8, as it is) replaces the last one; flag 0 reads it as 8-bit grey,
    // any other flag reads nothing. A picture that cannot be read leaves none.
    void OpenImage(const char* path, std::int32_t nFlag);
    // False without a picture.
    bool Preprocess();
    // Fits the picture to the grid: m_nSampleWidth and m_nSampleHeight (0 when it fails: no
    // picture, or a grid side below 2).
    bool GetImageInformation();
    // The height of every sample. Heights below 0 count as 0; false when both are 0 or the
    // picture was not fitted.
    bool CaculateHeight();
    // out := the solid's triangles (cleared first, also when it fails); false without heights.
    bool PointsProcess(std::vector<Surface>& out);

    // Grid the picture is fitted into, in samples.
    std::int32_t m_nGridWidth = 500;
    std::int32_t m_nGridHeight = 500;
    // Where the caller places the relief; the engine does not use it.
    std::int32_t m_nOriginX = 0;
    std::int32_t m_nOriginY = 0;
    // The fitted relief's samples along y and along x, set by GetImageInformation.
    std::int32_t m_nSampleHeight = 0;
    std::int32_t m_nSampleWidth = 0;
    // Millimetres of relief above the base, and of the base.
    float m_fReliefHeight = 3.0f;
    float m_fBaseHeight = 10.0f;
    // 1: the picture is used inverted (light is higher).
    std::uint8_t m_bInvert = 0;

private:
    // The picture, one 8-bit channel; empty when there is none.
    cv::Mat m_picture;
    // One float per sample, m_nSampleHeight rows of m_nSampleWidth; empty until CaculateHeight.
    cv::Mat m_heights;
};
