#pragma once

#include "platform/gl/IGLContext.h"

#include <cstdint>
#include <vector>

// The GL of the tests and benchmarks: a surfaceless EGL context of Mesa for desktop GL with no
// profile asked (Mesa gives a 4.5 compatibility profile, so the fixed-function drawing of the
// program runs on it) that draws into a framebuffer object of its own, RGBA8 colour and 24-bit
// depth. No X server is needed. GLEW is started on every new context.
//
// Several contexts may live in one process, on the one EGL display that the first of them opens
// for the rest of the process; each has its own framebuffer. Construction makes the
// new context current on the calling thread, and so do Resize and ReadPixels: afterwards the
// thread draws into this context's framebuffer.
class EglOffscreenContext : public IGLContext {
public:
    // Throws std::runtime_error naming the step that failed (EGL display, EGL initialisation,
    // context, GLEW, framebuffer) when the context cannot be made; nothing is left behind.
    EglOffscreenContext(int width, int height);
    ~EglOffscreenContext() override;
    EglOffscreenContext(const EglOffscreenContext&) = delete;
    EglOffscreenContext& operator=(const EglOffscreenContext&) = delete;

    bool MakeCurrent() override;
    // There is nothing to show: a swap only waits until the frame is drawn.
    void Release(bool swapBuffers) override;
    bool IsCurrent() const override;

    // New framebuffer size; the contents are undefined afterwards and the viewport covers the
    // new size. Throws std::runtime_error as the constructor does when the framebuffer cannot
    // have that size; its size is then undefined until a later Resize succeeds.
    void Resize(int width, int height);
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }

    // The RGBA bytes of a rectangle of the framebuffer, rows from the bottom as GL counts them,
    // whatever pixel-store state the caller has set.
    std::vector<std::uint8_t> ReadPixels(int x, int y, int width, int height);
    // The whole framebuffer.
    std::vector<std::uint8_t> ReadPixels() { return ReadPixels(0, 0, m_nWidth, m_nHeight); }

private:
    void CreateFramebuffer();
    void SizeFramebuffer(int width, int height);
    void Destroy();

    void* m_display = nullptr;
    void* m_context = nullptr;
    unsigned int m_framebuffer = 0;
    unsigned int m_colorBuffer = 0;
    unsigned int m_depthBuffer = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
