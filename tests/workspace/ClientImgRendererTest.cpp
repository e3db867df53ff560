/*
 * Draws a browser page over the relief editor's preview picture and reads the pixels back. The
 * tests set up a renderer on the fixture's GL context, which registers its texture record and
 * context with the ImageModle singleton. A picture then goes in through that singleton, the page
 * through UploadPaint, and DrawFrame combines them.
 */
#include "workspace/ClientImgRenderer.h"

#include "tests/support/GLTestFixture.h"

#include "workspace/ImageModle.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class ClientImgRendererTest : public GLTestFixture {
protected:
    ClientImgRendererTest() : GLTestFixture(kWidth, kHeight) {}

    void SetUp() override
    {
        GLTestFixture::SetUp();
        ImageModle::Instance()->m_nColorTheme = 0;
    }

    // Destroying the renderer also takes its pointers out of the singleton, so the next test does
    // not find an address from this one.
    void TearDown() override { m_renderer.reset(); }

    // A window x, y of a point of the -1..1 box.
    static int WindowX(double x) { return static_cast<int>((x + 1.0) / 2.0 * kWidth); }
    static int WindowY(double y) { return static_cast<int>((y + 1.0) / 2.0 * kHeight); }

    std::unique_ptr<ClientImgRenderer> m_renderer = std::make_unique<ClientImgRenderer>();
};

TEST_F(ClientImgRendererTest, SetUpHandsTheRecordToTheReliefEditor)
{
    ImageModle& relief = *ImageModle::Instance();
    // Set beforehand so that the zero expected below can only come from SetupGL.
    relief.m_lumivex.m_bInvert = 1;
    m_renderer->SetupGL(&Gl());
    EXPECT_EQ(relief.m_pPreviewTextures, &m_renderer->m_textures);
    EXPECT_EQ(relief.m_pPreviewContext, &Gl());
    EXPECT_EQ(relief.m_lumivex.m_bInvert, 0);
    EXPECT_EQ(m_renderer->m_textures.nCount, 2);
    EXPECT_EQ(m_renderer->m_textures.nPreviewIndex, 1);
    m_renderer.reset();
    EXPECT_EQ(relief.m_pPreviewTextures, nullptr);
    EXPECT_EQ(relief.m_pPreviewContext, nullptr);
}

TEST_F(ClientImgRendererTest, PageOpaqueInItsTopHalfOverARedPicture)
{
    m_renderer->SetupGL(&Gl());
    const cv::Mat red(64, 64, CV_8UC3, cv::Scalar(0, 0, 255));
    ASSERT_EQ(ImageModle::Instance()->MakePreviewTexture(red), 1);

    std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    // Half the buffer is 240 rows of 640 * 4 bytes. The bytes run B, G, R, A, so these rows become
    // opaque green while the rest keeps alpha 0 and lets the picture through.
    for (std::size_t i = 0; i < page.size() / 2; i += 4) {
        page[i + 1] = 0xff;
        page[i + 3] = 0xff;
    }
    m_renderer->UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    m_renderer->DrawFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Window y counts from the bottom: 0.5 maps to row 360, in the page's green top half, and -0.3
    // to row 168, where the red picture shows. The corner pixel lies outside the picture and has
    // the background grey.
    EXPECT_TRUE(ColorNear(Pixel(WindowX(0.1), WindowY(0.5)), {0, 255, 0, 255}));
    EXPECT_TRUE(ColorNear(Pixel(WindowX(0.1), WindowY(-0.3)), {255, 0, 0, 255}));
    EXPECT_TRUE(ColorNear(Pixel(2, 2), {54, 54, 54, 255}));
}

TEST_F(ClientImgRendererTest, SizeZeroDrawsNothing)
{
    m_renderer->SetupGL(&Gl());
    m_renderer->UploadPaint(PET_VIEW, {}, nullptr, 0, 0);
    m_renderer->DrawFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), {0, 0, 0, 255}));
}

TEST_F(ClientImgRendererTest, NoGlOnceTheTexturesAreReleased)
{
    m_renderer->SetupGL(&Gl());
    glDeleteTextures(2, m_renderer->m_textures.names);
    // A count of zero tells the renderer that the names are gone before its destructor runs.
    m_renderer->m_textures.nCount = 0;
    m_renderer.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
