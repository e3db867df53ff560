/*
 * Checks offscreen GL contexts by drawing known colours and reading them back. PixelOf is told
 * which context to read, while ClearTo paints whichever one is current, so the tests with two
 * contexts depend on which was created or made current last. Later tests ask for sizes that must
 * fail and look for the failing step in the message. A table at the end sorts GLEW's start results
 * into started and not started.
 */
#include "platform/gl/EglOffscreenContext.h"
#include "platform/gl/GlewStartup.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// Reads a 1 x 1 region, four bytes in the order red, green, blue, alpha, and widens them to int so
// that a failed comparison prints numbers.
Rgba PixelOf(EglOffscreenContext& gl, int x, int y)
{
    const std::vector<std::uint8_t> bytes = gl.ReadPixels(x, y, 1, 1);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Takes no context and paints the current one. The alpha of 1 is why the expected colours end in
// 255. A clear obeys the scissor box, which the pixel store test uses to paint a single pixel.
void ClearTo(float red, float green, float blue)
{
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST(EglOffscreenContextTest, GivesACompatibilityProfileWithGlewStarted)
{
    EglOffscreenContext gl(64, 64);
    ASSERT_TRUE(gl.IsCurrent());
    // glGetString returns null when no context is current, and a std::string must not be built
    // from null; the ASSERT above stops the test first.
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version.find("Compatibility Profile"), std::string::npos) << version;
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0);
    // The program asks for the buffer objects through GLEW.
    EXPECT_TRUE(glewIsSupported("GL_ARB_vertex_buffer_object GL_ARB_vertex_array_object"));
    // GLEW turns this name into a function pointer that stays null until GLEW has loaded it.
    EXPECT_NE(glGenBuffers, nullptr);
}

TEST(EglOffscreenContextTest, ImmediateModeDrawsIntoTheFramebuffer)
{
    EglOffscreenContext gl(64, 64);
    ClearTo(0.0f, 0.0f, 0.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    // With the default matrices the corners are clip coordinates, so the triangle fills the half
    // below the diagonal x + y = 0. Pixel (8, 8) lies at about -0.73 on both axes, inside; pixel
    // (56, 56) lies at about 0.77, outside.
    glBegin(GL_TRIANGLES);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    EXPECT_EQ(PixelOf(gl, 8, 8), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelOf(gl, 56, 56), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(EglOffscreenContextTest, TwoContextsKeepTheirOwnPixels)
{
    EglOffscreenContext first(32, 32);
    ClearTo(1.0f, 0.0f, 0.0f);
    // Construction makes the new context current, so the blue clear below goes to second and must
    // not touch first.
    EglOffscreenContext second(16, 16);
    ASSERT_TRUE(second.IsCurrent());
    EXPECT_FALSE(first.IsCurrent());
    ClearTo(0.0f, 0.0f, 1.0f);

    // second is current here, yet the read has to return the pixels of first.
    EXPECT_EQ(PixelOf(first, 31, 31), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelOf(second, 15, 15), (Rgba{0, 0, 255, 255}));

    // The reads above say nothing about which context they leave current, so first is chosen
    // explicitly before ClearTo paints.
    ASSERT_TRUE(first.MakeCurrent());
    ClearTo(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(PixelOf(second, 0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(PixelOf(first, 0, 0), (Rgba{0, 255, 0, 255}));
}

TEST(EglOffscreenContextTest, DestroyingOneContextLeavesTheCurrentOneCurrent)
{
    EglOffscreenContext kept(8, 8);
    {
        EglOffscreenContext dropped(8, 8);
        // Creating dropped made it current. Switching back lets its destructor run while another
        // context is current, the case under test.
        ASSERT_TRUE(kept.MakeCurrent());
    }
    EXPECT_TRUE(kept.IsCurrent());
    ClearTo(1.0f, 1.0f, 0.0f);
    EXPECT_EQ(PixelOf(kept, 4, 4), (Rgba{255, 255, 0, 255}));
}

TEST(EglOffscreenContextTest, ReleaseAndMakeCurrent)
{
    EglOffscreenContext gl(8, 8);
    ClearTo(0.0f, 1.0f, 1.0f);
    gl.Release(true);
    EXPECT_FALSE(gl.IsCurrent());
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Nothing is current any more at this point, so this release has to cope with that. The cyan
    // read below shows that the pixels outlive both releases.
    gl.Release(false);
    ASSERT_TRUE(gl.MakeCurrent());
    EXPECT_TRUE(gl.IsCurrent());
    EXPECT_EQ(PixelOf(gl, 0, 0), (Rgba{0, 255, 255, 255}));
}

TEST(EglOffscreenContextTest, ResizeGivesANewSizeAndViewport)
{
    EglOffscreenContext gl(16, 16);
    gl.Resize(100, 30);
    EXPECT_EQ(gl.Width(), 100);
    EXPECT_EQ(gl.Height(), 30);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    // A clear ignores the viewport, so the colour check below would pass with a stale one; it is
    // therefore compared by itself.
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 100, 30}));
    ClearTo(1.0f, 0.0f, 1.0f);
    const std::vector<std::uint8_t> pixels = gl.ReadPixels();
    ASSERT_EQ(pixels.size(), 100u * 30u * 4u);
    EXPECT_EQ((Rgba{pixels[pixels.size() - 4], pixels[pixels.size() - 3], pixels[pixels.size() - 2],
                    pixels[pixels.size() - 1]}),
              (Rgba{255, 0, 255, 255}));
}

TEST(EglOffscreenContextTest, ReadPixelsIgnoresTheCallersPixelStore)
{
    EglOffscreenContext gl(5, 3);
    ClearTo(0.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    // The box covers just pixel (4, 2), the top right one of the 5 x 3 image, so the white clear
    // changes nothing else.
    glScissor(4, 2, 1, 1);
    ClearTo(1.0f, 1.0f, 1.0f);
    glDisable(GL_SCISSOR_TEST);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    // Were these settings applied, rows would start 64 pixels, or 256 bytes, apart and overrun the
    // 60 bytes expected below.
    glPixelStorei(GL_PACK_ROW_LENGTH, 64);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 3);
    const std::vector<std::uint8_t> pixels = gl.ReadPixels();
    ASSERT_EQ(pixels.size(), 5u * 3u * 4u);
    // Rows from the bottom: the white pixel is the last one.
    EXPECT_EQ(pixels[pixels.size() - 4], 255);
    // Byte 52 is the red of pixel (3, 2), the left neighbour of the white pixel at byte 56.
    EXPECT_EQ(pixels[pixels.size() - 8], 0);
    GLint rowLength = 0;
    // The caller's own setting must still be in place after the read.
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 64);
}

TEST(EglOffscreenContextTest, AFramebufferFailureNamesItsStep)
{
    // One size is empty, the other 1048576 pixels wide; both must fail at the framebuffer step.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{1 << 20, 16}}) {
        try {
            EglOffscreenContext gl(width, height);
            ADD_FAILURE() << width << " x " << height << " made a context";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("framebuffer"), std::string::npos) << error.what();
        }
    }
    // Nothing was left behind: the next context works.
    EglOffscreenContext gl(4, 4);
    ClearTo(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(PixelOf(gl, 0, 0), (Rgba{255, 0, 0, 255}));
}

TEST(EglOffscreenContextTest, AResizeFailureNamesItsStep)
{
    EglOffscreenContext gl(4, 4);
    EXPECT_THROW(
        {
            try {
                gl.Resize(1 << 20, 1 << 20);
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find("framebuffer"), std::string::npos) << error.what();
                // Rethrown so that EXPECT_THROW still sees the exception once its message has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
}

struct GlewCase {
    GLenum result;
    bool started;
};

class GlewStartupTest : public ::testing::TestWithParam<GlewCase> {};

// GLEW can report a missing GLX display although the GL functions are loaded, as with an EGL
// context, so that result counts as started.
TEST_P(GlewStartupTest, OnlySuccessAndTheMissingGlxDisplayCount)
{
    EXPECT_EQ(IsGlewStarted(GetParam().result), GetParam().started) << GetParam().result;
}

INSTANTIATE_TEST_SUITE_P(Table, GlewStartupTest,
                         ::testing::Values(GlewCase{GLEW_OK, true}, GlewCase{GLEW_ERROR_NO_GLX_DISPLAY, true},
                                           GlewCase{GLEW_ERROR_NO_GL_VERSION, false},
                                           GlewCase{GLEW_ERROR_GL_VERSION_10_ONLY, false},
                                           GlewCase{GLEW_ERROR_GLX_VERSION_11_ONLY, false}));

} // namespace
