/*
 * Renders a scene once into colour and depth renderbuffers, then copies the colour to the bound
 * draw framebuffer for as long as size and serial still match. A new scene runs BeginScene, the
 * drawing, then EndScene; a later frame asks Holds and, on true, calls Show. BeginScene saves the
 * draw and read bindings separately for EndScene to put back, so a second BeginScene in between
 * would overwrite them.
 */
#include "workspace/SceneImage.h"

#include <GL/glew.h>

bool SceneImage::BeginScene(std::int32_t width, std::int32_t height)
{
    // Cleared ahead of the early returns, so a failed or unfinished scene does not pass Holds.
    m_bComplete = false;
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object)
        return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_nTargetDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_nTargetRead);
    if (m_framebuffer == 0) {
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_colour);
        glGenRenderbuffers(1, &m_depth);
        // Zero differs from any positive size, so the new renderbuffers get storage and
        // attachments below.
        m_nWidth = 0;
        m_nHeight = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (width != m_nWidth || height != m_nHeight) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        m_nWidth = width;
        m_nHeight = height;
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        return true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_nTargetDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_nTargetRead));
    // Also zeroes the names and size, so the next call starts with new objects instead of the
    // incomplete one.
    Release();
    return false;
}

void SceneImage::EndScene(std::uint64_t nSerial)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_nTargetDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_nTargetRead));
    m_nSerial = nSerial;
    m_bComplete = true;
}

bool SceneImage::Holds(std::int32_t width, std::int32_t height, std::uint64_t nSerial) const
{
    return m_bComplete && m_nWidth == width && m_nHeight == height && m_nSerial == nSerial;
}

void SceneImage::Show() const
{
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // A blit obeys the scissor box, which would cut the image; the test comes back only if it was
    // on.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBlitFramebuffer(0, 0, m_nWidth, m_nHeight, 0, 0, m_nWidth, m_nHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

void SceneImage::Release()
{
    if (m_framebuffer != 0) {
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(1, &m_colour);
        glDeleteRenderbuffers(1, &m_depth);
    }
    m_framebuffer = 0;
    m_colour = 0;
    m_depth = 0;
    m_nWidth = 0;
    m_nHeight = 0;
    m_bComplete = false;
}
