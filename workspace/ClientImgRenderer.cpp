/*
 * Draws a page picture as a textured quad over ImageModle's preview, in fixed-function OpenGL.
 * SetupGL comes first: it makes two texture names and lends ImageModle a pointer to the record
 * that holds them. Paints then go through UploadPaint into names[0], which DrawFrame maps over the
 * whole view. The destructor ends the loan and deletes the textures the record still holds.
 */
#include "workspace/ClientImgRenderer.h"

#include "workspace/ImageModle.h"

#include <GL/glew.h>


namespace {

// The frame's box: -1..1 on all three axes, model-view identity, over the whole view.
void LoadUnitBox(std::int32_t width, std::int32_t height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace

ClientImgRenderer::~ClientImgRenderer()
{
    // A window released by the browser's last reference at the very end of the run outlives the
    // relief engine, which is gone by then.
    ImageModle* pRelief = ImageModle::Instance();
    // The pointers are cleared only while they still name this record, so a record set by another
    // renderer since then stays.
    if (pRelief != nullptr && pRelief->m_pPreviewTextures == &m_textures) {
        pRelief->m_pPreviewTextures = nullptr;
        pRelief->m_pPreviewContext = nullptr;
    }
    if (m_textures.nCount == 2) {
        glDeleteTextures(2, m_textures.names);
        m_textures.nCount = 0;
    }
}

void ClientImgRenderer::SetupGL(const IGLContext* pContext)
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    glShadeModel(GL_SMOOTH);
    glClearColor(0.02777f, 0.0294f, 0.0294f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    m_textures.nCount = 2;
    glGenTextures(2, m_textures.names);
    m_textures.nPreviewIndex = 1;
    glBindTexture(GL_TEXTURE_2D, m_textures.names[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ImageModle& relief = *ImageModle::Instance();
    relief.m_pPreviewTextures = &m_textures;
    relief.m_pPreviewContext = pContext;
    relief.m_lumivex.m_bInvert = 0;
}

void ClientImgRenderer::UploadPaint(CefRenderHandler::PaintElementType type,
                                    const CefRenderHandler::RectList& dirtyRects, const void* pBuffer, int nWidth,
                                    int nHeight)
{
    UploadPage(m_textures.nCount == 2 ? m_textures.names[0] : 0, type, dirtyRects, pBuffer, nWidth, nHeight);
}

void ClientImgRenderer::DrawFrame()
{
    ImageModle& relief = *ImageModle::Instance();
    if (!BeginFrame(relief.ThemeClearColour()))
        return;
    LoadUnitBox(m_nViewWidth, m_nViewHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glPushMatrix();
    relief.DrawPreview();
    glLoadIdentity();
    glPopMatrix();

    glPushMatrix();
    // Viewport and projection are loaded again because the push saves the model-view alone and
    // DrawPreview may have set its own.
    LoadUnitBox(m_nViewWidth, m_nViewHeight);
    BeginPageQuad(m_textures.names[0]);
    // Each row is s, t, x, y, z. The lower edge y = -1 takes t = 1 and the upper edge y = 1 takes
    // t = 0, which puts the first uploaded row at the top.
    static const GLfloat kQuad[] = {
        0.0f, 1.0f, -1.0f, -1.0f, 0.0f,  //
        1.0f, 1.0f, 1.0f,  -1.0f, 0.0f,  //
        1.0f, 0.0f, 1.0f,  1.0f,  0.0f,  //
        0.0f, 0.0f, -1.0f, 1.0f,  0.0f,
    };
    // Stride 0 means packed vertices, here 5 floats each. The call also enables both client
    // arrays, disabled below so that later draws do not read kQuad.
    glInterleavedArrays(GL_T2F_V3F, 0, kQuad);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    EndPageQuad();
    glPopMatrix();
}
