/*
 * Holds the GL steps that page layers share: UploadPage puts a paint into the page texture through
 * PageUploadPlan, and a frame runs BeginFrame, BeginPageQuad, the caller's quad, EndPageQuad.
 */
#include "workspace/PageRenderer.h"

#include "workspace/PageUploadPlan.h"

#include <GL/glew.h>

void PageRenderer::UploadPage(unsigned int texture, CefRenderHandler::PaintElementType type,
                              const CefRenderHandler::RectList& dirtyRects, const void* pBuffer, int nWidth,
                              int nHeight)
{
    if (m_bTransparent)
        glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // ForPaint also stores the new view size through its last two arguments, so it runs even when
    // there is no texture.
    const PageUploadPlan plan =
        PageUploadPlan::ForPaint(type, dirtyRects, nWidth, nHeight, m_popupRect, m_nViewWidth, m_nViewHeight);
    if (texture != 0)
        plan.Upload(texture, pBuffer);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

bool PageRenderer::BeginFrame(const std::optional<std::array<float, 4>>& clear) const
{
    if (m_nViewWidth <= 0 || m_nViewHeight <= 0)
        return false;
    if (clear)
        glClearColor((*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

void PageRenderer::BeginPageQuad(unsigned int texture) const
{
    if (m_bTransparent) {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void PageRenderer::EndPageQuad()
{
    // These calls act on the texture bound by BeginPageQuad, so the caller must not bind another
    // one while drawing the quad.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}
