#pragma once

#include <cstdint>

// The last image of the 3D scene, kept in a framebuffer object of the view's size so that a
// frame over an unchanged scene shows it again instead of drawing the scene. Needs the GL
// context it was made in current for every member; Release before that context goes.
class SceneImage {
public:
    SceneImage() = default;
    SceneImage(const SceneImage&) = delete;
    SceneImage& operator=(const SceneImage&) = delete;

    // Binds the image's framebuffer for drawing a new scene of width x height (made or resized
    // as needed; its contents are then undefined) and forgets the serial it held. False, with
    // the caller's framebuffer still bound, when the driver gives no usable framebuffer object:
    // the caller then draws the scene straight into its own.
    bool BeginScene(std::int32_t width, std::int32_t height);
    // The scene drawn since BeginScene is complete and shows scene serial nSerial; the caller's
    // framebuffer is bound again.
    void EndScene(std::uint64_t nSerial);
    // The image holds a complete scene of width x height of serial nSerial.
    bool Holds(std::int32_t width, std::int32_t height, std::uint64_t nSerial) const;
    // Copies the image into the caller's framebuffer at (0, 0) (colour only).
    void Show() const;
    // Deletes the GL names; the next BeginScene makes them again.
    void Release();

private:
    unsigned int m_framebuffer = 0;
    unsigned int m_colour = 0;
    unsigned int m_depth = 0;
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    // Framebuffers bound by the caller, put back after a scene and a copy.
    int m_nTargetDraw = 0;
    int m_nTargetRead = 0;
    bool m_bComplete = false;
    std::uint64_t m_nSerial = 0;
};
