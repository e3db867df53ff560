#include "workspace/ClientOSRenderer.h"

#include "workspace/GLDraw.h"
#include "workspace/PageUploadPlan.h"

#include <GL/glew.h>

#include <array>

void ClientOSRenderer::SetupGL()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    glShadeModel(GL_SMOOTH);
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLDraw& view = *GLDraw::Instance();
    glGenTextures(1, &view.m_aTextures[0]);
    glBindTexture(GL_TEXTURE_2D, view.m_aTextures[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void ClientOSRenderer::UploadPaint(CefRenderHandler::PaintElementType type,
                                   const CefRenderHandler::RectList& dirtyRects, const void* pBuffer, int nWidth,
                                   int nHeight)
{
    SetupGL();
    if (m_bTransparent)
        glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    PageUploadPlan::ForPaint(type, dirtyRects, nWidth, nHeight, m_popupRect, m_nViewWidth, m_nViewHeight)
        .Upload(GLDraw::Instance()->m_aTextures[0], pBuffer);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void ClientOSRenderer::DrawFrame()
{
    if (m_nViewWidth <= 0 || m_nViewHeight <= 0)
        return;
    GLDraw& view = *GLDraw::Instance();
    const std::array<float, 4> clear = view.ThemeClearColour();
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view.Draw(m_nViewWidth, m_nViewHeight);

    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, m_nViewWidth, m_nViewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1000.0, 1000.0, -1000.0, 1000.0, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (m_bTransparent) {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, view.m_aTextures[0]);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1000.0f, -1000.0f, 1000.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1000.0f, -1000.0f, 1000.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1000.0f, 1000.0f, 1000.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1000.0f, 1000.0f, 1000.0f);
    glEnd();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPopMatrix();
}
