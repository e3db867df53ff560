/*
 * Composes a frame from a cached 3D scene and the page's texture, whose name lives in GLDraw.
 * UploadPaint runs SetupGL itself, so a paint needs no set-up call before it. DrawFrame has GLDraw
 * draw the scene when the cached image no longer matches, shows that image if it is held, and ends
 * with DrawPage.
 */
#include "workspace/ClientOSRenderer.h"

#include "workspace/GLDraw.h"

#include <GL/glew.h>

void ClientOSRenderer::SetupGL()
{
    // A second run would put a new name over m_aTextures[0] and lose the old texture.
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
    UploadPage(GLDraw::Instance()->m_aTextures[0], type, dirtyRects, pBuffer, nWidth, nHeight);
}

void ClientOSRenderer::DrawFrame()
{
    GLDraw& view = *GLDraw::Instance();
    const std::array<float, 4> clear = view.ThemeClearColour();
    // Read before drawing: if SceneChanged moves the serial from 7 to 8 during view.Draw, the
    // image is stored under 7 and the next frame draws again.
    const std::uint64_t nSerial = view.SceneSerial();
    if (m_nViewWidth <= 0 || m_nViewHeight <= 0)
        return;
    const bool bCurrent = m_scene.Holds(m_nViewWidth, m_nViewHeight, nSerial) && clear == m_sceneClear;
    if (!bCurrent) {
        const bool bKept = m_scene.BeginScene(m_nViewWidth, m_nViewHeight);
        BeginFrame(clear);
        view.Draw(m_nViewWidth, m_nViewHeight);
        if (bKept) {
            m_scene.EndScene(nSerial);
            m_sceneClear = clear;
        }
    }
    if (m_scene.Holds(m_nViewWidth, m_nViewHeight, nSerial))
        m_scene.Show();
    DrawPage();
}

void ClientOSRenderer::DrawPage()
{
    GLDraw& view = *GLDraw::Instance();

    // GL_MODULATE multiplies texels by the current colour, so white keeps a colour left by the
    // scene from tinting the page.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glViewport(0, 0, m_nViewWidth, m_nViewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1000.0, 1000.0, -1000.0, 1000.0, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    BeginPageQuad(view.m_aTextures[0]);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    // Under this glOrtho z = 1000 maps to -1000 / 1000 = -1, window depth 0, which GL_LEQUAL
    // passes against any stored depth.
    glVertex3f(-1000.0f, -1000.0f, 1000.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1000.0f, -1000.0f, 1000.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1000.0f, 1000.0f, 1000.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1000.0f, 1000.0f, 1000.0f);
    glEnd();
    EndPageQuad();
    glPopMatrix();
}

void ClientOSRenderer::ReleaseSceneImage()
{
    m_scene.Release();
}
