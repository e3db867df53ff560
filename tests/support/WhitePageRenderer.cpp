/*
 * Copies page paints into one texture, made on the first paint, when a GL context must be current,
 * and draws it as a quad over the whole view. DrawFrame draws nothing when BeginFrame answers
 * false.
 */
#include "WhitePageRenderer.h"

#include <GL/gl.h>

#include <array>

void WhitePageRenderer::UploadPaint(CefRenderHandler::PaintElementType type,
                                    const CefRenderHandler::RectList& dirtyRects, const void* pBuffer,
                                    int nWidth, int nHeight)
{
    if (m_texture == 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    UploadPage(m_texture, type, dirtyRects, pBuffer, nWidth, nHeight);
}

void WhitePageRenderer::DrawFrame()
{
    if (!BeginFrame(std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}))
        return;
    glViewport(0, 0, m_nViewWidth, m_nViewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    BeginPageQuad(m_texture);
    // With identity matrices the corners at -1 and 1 span the viewport. Texture row 0 goes to the
    // top edge, since a paint buffer starts with its top row.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    EndPageQuad();
}
