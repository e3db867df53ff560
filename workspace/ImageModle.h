#pragma once

#include "base/OnceSingleton.h"
#include "platform/lumivex/CLumivex.h"
#include "platform/lumivex/Surface.h"
#include "workspace/tagPreviewTextures.h"

#include <opencv2/core/mat.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class IGLContext;

// The picture-relief editor: the picture the user picked, its preview in the relief page's
// window and the relief engine that turns it into triangles for the model list.
//
// Everything runs on the UI thread. The preview texture is uploaded only while the relief page
// renderer's context is current and its texture record is set up; a preview made at any other
// time waits (at most one) and the next DrawPreview uploads it: m_nPreviewState is 0 with
// nothing waiting, 1 while one is being stored, 2 while one waits.
class ImageModle : public OnceSingleton<ImageModle> {
    friend class OnceSingleton<ImageModle>;

public:
    // Side of the square preview texture, in pixels.
    static constexpr int kPreviewSize = 512;

    // The preview's rectangle in the renderer's -1..1 box.
    struct PreviewRect {
        float fLeft;
        float fBottom;
        float fRight;
        float fTop;
    };

    ~ImageModle() override = default;
    ImageModle(const ImageModle&) = delete;
    ImageModle& operator=(const ImageModle&) = delete;

    // Shows the open dialog for one existing picture ("Select Image", in the current folder) and
    // returns at once; done receives the chosen folder + "/" + name, or the empty text when the
    // user cancelled or there is no display.
    void SelectImageFile(std::function<void(const std::wstring& path)> done);
    // Replaces the picture by the one at path: aspects, preview, and the engine opened on it with
    // the current parameters and the invert flag cleared. A picture that cannot be read leaves
    // none: aspects 1, no new preview, and every build fails.
    void LoadImages_ANSI(const std::wstring& path);
    // Toggles the engine's invert flag and previews the picture accordingly (the picture itself
    // is never changed); nothing without a picture.
    void InvertImage();
    // Builds the relief from the picture with the current parameters into m_surfaces, which is
    // emptied first; true when every step of the engine succeeded.
    bool BuildRelief();
    // Previews image (8-bit, 1, 3 or 4 channels, BGR order): uploaded at once when the
    // renderer's context is current, else kept for the next DrawPreview. -1 for an empty or
    // unusable image and when another preview is waiting (this one is dropped); 1 otherwise.
    std::int32_t MakePreviewTexture(const cv::Mat& image);
    // Draws the preview into the renderer's frame, with its context current: the theme's clear
    // colour, then the waiting preview uploaded (once) or the last one, in the aspect rectangle.
    // Without the renderer's record, or in another context, only the clear colour is set.
    void DrawPreview();
    // The clear colour of m_nColorTheme (RGBA); none for a theme other than 0 or 1, which keeps
    // the colour last set.
    std::optional<std::array<float, 4>> ThemeClearColour() const;

    // The aspect rectangle: the box from (-0.7, -0.53) to (0.9, 0.9) shrunk on the picture's
    // shorter side and centred.
    static PreviewRect PreviewRectangle(float fAspectX, float fAspectY);

    // The relief engine; the model list reads the built relief's sample counts from it.
    CLumivex m_lumivex;
    // Picture width and height each divided by the larger one; 1 and 1 without a picture.
    float m_fAspectX = 1.0f;
    float m_fAspectY = 1.0f;
    // The renderer's texture record and the context it draws in, both handed in by the renderer
    // when it sets up its GL and taken back (null) before either goes.
    tagPreviewTextures* m_pPreviewTextures = nullptr;
    const IGLContext* m_pPreviewContext = nullptr;
    // The loaded picture, 8-bit BGR; empty when there is none.
    cv::Mat m_image;
    // The triangles of the last build; empty after a failed one.
    std::vector<Surface> m_surfaces;
    // Millimetres of base and of relief above it.
    float m_fBaseHeight = 10.0f;
    float m_fModelHeight = 3.0f;
    // Grid handed to the engine, in samples (truncated).
    float m_fReliefWidth = 500.0f;
    float m_fReliefHeight = 500.0f;
    // Origin handed to the engine (truncated); the picture command sets the plate's minimum x, y.
    float m_fOriginX = 0.0f;
    float m_fOriginY = 0.0f;
    // Background theme of the preview, with the meaning of GLDraw's.
    std::int32_t m_nColorTheme = 0;
    // The waiting upload; it owns its picture.
    std::function<std::int32_t()> m_pendingPreview;
    std::atomic<std::int32_t> m_nPreviewState = 0;

private:
    ImageModle() = default;

    // The record is set up and the renderer's context is current on this thread.
    bool CanUpload() const;
    // Binds the preview texture and uploads preview (kPreviewSize square, 8-bit BGR) into it.
    std::int32_t UploadPreview(const cv::Mat& preview);
    // The engine's heights, grid and origin from the fields.
    void SetEngineParameters();
};
