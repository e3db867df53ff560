/*
 * Makes a desktop GL context without a window or surface and gives it a framebuffer object to draw
 * into. The constructor goes through display, context, GLEW and framebuffer in that order, as each
 * step needs the one before, and Fail throws with the name of the step that went wrong.
 * MakeCurrent binds context and framebuffer together; Resize, ReadPixels and Destroy go through it
 * before they touch GL objects. The display is shared by the process under g_displayMutex.
 */
#include "platform/gl/EglOffscreenContext.h"

#include "platform/gl/GlewStartup.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// Every context of the process shares Mesa's one surfaceless display. It is initialised with the
// first context and kept to the end of the process: terminating it unloads Mesa's driver, which
// leaves the driver's own allocations behind as leaks, and the next initialisation takes tens of
// milliseconds.
std::mutex g_displayMutex;
bool g_bDisplayInitialised = false;

// Writes the low 16 bits as four digits, highest first, and drops the rest: 0x505 gives "0x0505".
std::string HexCode(unsigned int code)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(code >> shift) & 0xF];
    return text;
}

[[noreturn]] void Fail(const std::string& step, const std::string& reason)
{
    throw std::runtime_error("EglOffscreenContext: " + step + " failed: " + reason);
}

[[noreturn]] void Fail(const std::string& step, unsigned int code)
{
    Fail(step, "error " + HexCode(code));
}

EGLDisplay SharedDisplay()
{
    // The lock spans test and initialisation, so two first contexts on different threads do not
    // both initialise. When eglInitialize fails the flag stays false and the next construction
    // tries again.
    std::lock_guard<std::mutex> lock(g_displayMutex);
    const EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        Fail("eglGetPlatformDisplay (Mesa surfaceless platform)", eglGetError());
    if (!g_bDisplayInitialised && !eglInitialize(display, nullptr, nullptr))
        Fail("eglInitialize", eglGetError());
    g_bDisplayInitialised = true;
    return display;
}

} // namespace

EglOffscreenContext::EglOffscreenContext(int width, int height)
{
    m_display = SharedDisplay();
    // A constructor that throws gets no destructor call, so a partly made context is destroyed in
    // the handler. SharedDisplay stays outside: before it returns there is nothing to destroy.
    try {
        const char* extensions = eglQueryString(m_display, EGL_EXTENSIONS);
        const std::string list = extensions != nullptr ? extensions : "";
        if (list.find("EGL_KHR_no_config_context") == std::string::npos &&
            list.find("EGL_MESA_configless_context") == std::string::npos)
            Fail("eglCreateContext", "the display lacks EGL_KHR_no_config_context");
        if (list.find("EGL_KHR_surfaceless_context") == std::string::npos)
            Fail("eglMakeCurrent", "the display lacks EGL_KHR_surfaceless_context");
        if (!eglBindAPI(EGL_OPENGL_API))
            Fail("eglBindAPI (desktop OpenGL)", eglGetError());
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
        if (m_context == EGL_NO_CONTEXT)
            Fail("eglCreateContext", eglGetError());
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            Fail("eglMakeCurrent", eglGetError());
        // GLEW loads its function pointers from the current context, so it has to follow
        // eglMakeCurrent and precede the first framebuffer call.
        const GLenum glewResult = glewInit();
        if (!IsGlewStarted(glewResult))
            Fail("glewInit", glewResult);
        CreateFramebuffer();
        SizeFramebuffer(width, height);
    } catch (...) {
        Destroy();
        throw;
    }
}

EglOffscreenContext::~EglOffscreenContext()
{
    Destroy();
}

void EglOffscreenContext::Destroy()
{
    if (m_context != nullptr) {
        // Another context that is current on this thread stays current.
        const EGLContext previous = eglGetCurrentContext();
        // m_framebuffer is still 0 when construction failed before CreateFramebuffer; the GL
        // pointers may not be loaded then, so the deletion is skipped.
        if (m_framebuffer != 0 && MakeCurrent()) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &m_framebuffer);
            const GLuint renderbuffers[] = {m_colorBuffer, m_depthBuffer};
            glDeleteRenderbuffers(2, renderbuffers);
        }
        // The context is released first, because EGL only defers the destruction of a current one.
        // The previous context needs no framebuffer bound again: the binding is part of its own
        // state.
        const EGLContext next = previous != m_context ? previous : EGL_NO_CONTEXT;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, next);
        eglDestroyContext(m_display, m_context);
        m_context = nullptr;
    }
}

bool EglOffscreenContext::MakeCurrent()
{
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
        return false;
    // A surfaceless context has no default framebuffer: everything goes to this one.
    if (m_framebuffer != 0)
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    return true;
}

void EglOffscreenContext::Release(bool swapBuffers)
{
    // Without this test, another context that is current on the thread would be unbound.
    if (!IsCurrent())
        return;
    if (swapBuffers)
        glFinish();
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool EglOffscreenContext::IsCurrent() const
{
    return m_context != nullptr && eglGetCurrentContext() == m_context;
}

void EglOffscreenContext::CreateFramebuffer()
{
    glGenFramebuffers(1, &m_framebuffer);
    GLuint renderbuffers[2] = {};
    glGenRenderbuffers(2, renderbuffers);
    m_colorBuffer = renderbuffers[0];
    m_depthBuffer = renderbuffers[1];
    if (m_framebuffer == 0 || m_colorBuffer == 0 || m_depthBuffer == 0)
        Fail("framebuffer object creation", "no names");
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
}

void EglOffscreenContext::SizeFramebuffer(int width, int height)
{
    // Clears older errors, so that the one read below comes from the storage calls. Needs a
    // current context.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindRenderbuffer(GL_RENDERBUFFER, m_colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLenum storageError = glGetError();
    if (storageError != GL_NO_ERROR)
        Fail("framebuffer storage of " + std::to_string(width) + " x " + std::to_string(height),
             storageError);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthBuffer);
    // A size of 0 x 0 passes the storage calls but leaves the attachments incomplete and fails
    // here with 0x8CD6; a negative side already fails above with 0x0501.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        Fail("framebuffer completeness", status);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    m_nWidth = width;
    m_nHeight = height;
}

void EglOffscreenContext::Resize(int width, int height)
{
    if (!MakeCurrent())
        Fail("eglMakeCurrent", eglGetError());
    SizeFramebuffer(width, height);
}

std::vector<std::uint8_t> EglOffscreenContext::ReadPixels(int x, int y, int width, int height)
{
    if (!MakeCurrent())
        Fail("eglMakeCurrent", eglGetError());
    // The sides become size_t before they are multiplied, so the product is not formed in int. 3 x
    // 2 gives 24 bytes; a side of 0 or less gives an empty result without a read.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width > 0 ? width : 0) *
                                     static_cast<std::size_t>(height > 0 ? height : 0) * 4);
    if (pixels.empty())
        return pixels;
    // With a caller's alignment of 8, the 12-byte rows of a 3 x 2 read would start 16 bytes apart
    // and the second would end at byte 28 of a 24-byte buffer. The pop restores the caller's
    // values.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopClientAttrib();
    return pixels;
}
