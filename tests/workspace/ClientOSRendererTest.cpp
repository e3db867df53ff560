/*
 * Renders a browser page and its popup over the 3D scene and checks the resulting pixels. Pages
 * reach the renderer through UploadPaint as B, G, R, A bytes with the top row first, and DrawFrame
 * blends them over the scene, while pixels are read back with y counted from the bottom. The scene
 * itself takes its theme, camera and view state from the GLDraw singleton, which the fixture
 * points at its own context. The later tests cover when the scene's image is reused and when it is
 * drawn again.
 */
#include "workspace/ClientOSRenderer.h"

#include "tests/support/GLTestFixture.h"

#include "workspace/GLDeleteQueue.h"
#include "workspace/GLDraw.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A page of kWidth x kHeight pixels, every one (B, G, R, A) = pixel.
std::vector<std::uint8_t> Page(const std::array<std::uint8_t, 4>& pixel)
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < page.size(); i += 4)
        std::copy(pixel.begin(), pixel.end(), page.begin() + static_cast<std::ptrdiff_t>(i));
    return page;
}

class ClientOSRendererTest : public GLTestFixture {
protected:
    ClientOSRendererTest() : GLTestFixture(kWidth, kHeight) {}

    void SetUp() override
    {
        GLTestFixture::SetUp();
        GLDraw::Instance()->m_pViewContext = &Gl();
        GLDraw::Instance()->m_nColorTheme = 0;
        // Drops deletions left in the shared queue by earlier tests. Emptying it in TearDown alone
        // would not cover m_renderer, a member that is destroyed after TearDown has run.
        GLDeleteQueue::Instance().TakeAll();
    }

    void TearDown() override
    {
        // The font is let go while the view context is still set, and the queue is emptied last so
        // that it also loses whatever the release put there.
        GLDraw::Instance()->m_font.Release();
        GLDraw::Instance()->m_pViewContext = nullptr;
        GLDeleteQueue::Instance().TakeAll();
    }

    ClientOSRenderer m_renderer;
};

TEST_F(ClientOSRendererTest, HalfTransparentRedOverTheEmptySceneOnTheFirstFrame)
{
    // The colour is premultiplied: red at half strength is stored as 0x80 with alpha 0x80. Over
    // the scene's grey of 64 this gives 128 + 64 * (1 - 128 / 255), about 160, for red and about
    // 32 for the other channels.
    const std::vector<std::uint8_t> page = Page({0, 0, 0x80, 0x80});
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    m_renderer.DrawFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(ColorNear(Pixel(2, 2), {160, 32, 32, 255}));
    EXPECT_TRUE(ColorNear(Pixel(kWidth - 3, kHeight - 3), {160, 32, 32, 255}));
}

TEST_F(ClientOSRendererTest, TheTopRowsOfThePageAreTheTopRowsOfTheImage)
{
    std::vector<std::uint8_t> page = Page({0, 0, 0, 0});
    // Four pages rows of 640 pixels at 4 bytes each become opaque green; alpha 0 elsewhere leaves
    // the scene visible.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * 4 * 4; i += 4) {
        page[i + 1] = 0xff;
        page[i + 3] = 0xff;
    }
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    m_renderer.DrawFrame();
    // Counted from the top, window row 478 is page row 1, inside the green band, and row 474 is
    // page row 5, just below it. A page drawn upside down would fail both checks.
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 3, kHeight - 2), {0, 255, 0, 255}));
    EXPECT_TRUE(ColorNear(Pixel(2, kHeight - 6), {64, 64, 64, 255}));
}

TEST_F(ClientOSRendererTest, ADirtyRectangleReplacesOnlyItsPixels)
{
    std::vector<std::uint8_t> page = Page({0, 0, 0, 0});
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    // The new buffer is blue throughout, so blue outside the 10 x 10 rectangle would mean that
    // more than the dirty part was copied. The buffer is still the full page, and the rectangle
    // selects from it.
    page = Page({0xff, 0, 0, 0xff});
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, 10, 10}}, page.data(), kWidth, kHeight);
    m_renderer.DrawFrame();
    EXPECT_TRUE(ColorNear(Pixel(5, kHeight - 5), {0, 0, 255, 255}));
    EXPECT_TRUE(ColorNear(Pixel(20, kHeight - 20), {64, 64, 64, 255}));
}

TEST_F(ClientOSRendererTest, ThePopupGoesToItsRectangleSkippedAndClippedToTheView)
{
    const std::vector<std::uint8_t> page = Page({0, 0, 0, 0});
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    constexpr int kPopupWidth = 50;
    constexpr int kPopupHeight = 20;
    std::vector<std::uint8_t> popup(static_cast<std::size_t>(kPopupWidth) * kPopupHeight * 4, 0);
    for (int y = 0; y < kPopupHeight; ++y) {
        for (int x = 0; x < kPopupWidth; ++x) {
            std::uint8_t* pPixel = &popup[(static_cast<std::size_t>(y) * kPopupWidth + x) * 4];
            // The ten leftmost columns are red, the others blue. They are exactly the columns that
            // fall left of the view when the popup is placed at x = -10.
            pPixel[x < 10 ? 2 : 0] = 0xff;
            pPixel[3] = 0xff;
        }
    }
    // Popup columns 10 to 49 land on view columns 0 to 39, and its rows on view rows 100 to 119.
    // Blue at column 0 shows that the hidden columns were skipped rather than the popup being
    // shifted into view; column 41 is past its right edge.
    m_renderer.m_popupRect = {-10, 100, kPopupWidth, kPopupHeight};
    m_renderer.UploadPaint(PET_POPUP, {{0, 0, kPopupWidth, kPopupHeight}}, popup.data(), kPopupWidth,
                           kPopupHeight);
    m_renderer.DrawFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(ColorNear(Pixel(0, kHeight - 1 - 110), {0, 0, 255, 255}));
    EXPECT_TRUE(ColorNear(Pixel(39, kHeight - 1 - 110), {0, 0, 255, 255}));
    EXPECT_TRUE(ColorNear(Pixel(41, kHeight - 1 - 110), {64, 64, 64, 255}));
}

TEST_F(ClientOSRendererTest, TheFirstFrameOfTheSecondThemeHasItsColour)
{
    // The fixture puts the theme back to 0 in SetUp, so this does not carry over to the next test
    // of the fixture.
    GLDraw::Instance()->m_nColorTheme = 1;
    const std::vector<std::uint8_t> page = Page({0, 0, 0, 0});
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, page.data(), kWidth, kHeight);
    m_renderer.DrawFrame();
    EXPECT_TRUE(ColorNear(Pixel(2, 2), {64, 66, 91, 255}));
}

TEST_F(ClientOSRendererTest, SizeZeroDrawsNothing)
{
    m_renderer.UploadPaint(PET_VIEW, {}, nullptr, 0, 0);
    // Gives the image a known black, so an unchanged pixel proves that the frame drew nothing.
    Clear();
    m_renderer.DrawFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(ColorNear(Pixel(kWidth / 2, kHeight / 2), {0, 0, 0, 255}));
}

// The scene's image is kept between frames: the lower half of the view, which the page below
// leaves transparent, shows whether a frame drew the scene again.
class SceneImageTest : public ClientOSRendererTest {
protected:
    void SetUp() override
    {
        // The base SetUp must come first, since drawing needs the context and the theme it sets.
        // The frame drawn here fills the kept image that the tests compare with.
        ClientOSRendererTest::SetUp();
        m_page = Page({0, 0, 0, 0});
        m_renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, m_page.data(), kWidth, kHeight);
        m_renderer.DrawFrame();
        m_first = LowerHalf();
    }

    std::vector<std::uint8_t> LowerHalf() { return Gl().ReadPixels(0, 0, kWidth, kHeight / 2); }

    // Turns the camera without telling anyone.
    static void TurnQuietly()
    {
        GLDraw& view = *GLDraw::Instance();
        // Writing the matrix directly sends no redraw request, so a renderer that still holds an
        // image has no notice that it is out of date.
        view.m_matOrbit = glm::rotate(view.m_matOrbit, glm::radians(30.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    }

    std::vector<std::uint8_t> m_page;
    std::vector<std::uint8_t> m_first;
};

TEST_F(SceneImageTest, APageChangeAloneShowsTheKeptSceneUnderTheNewPage)
{
    TurnQuietly();
    const std::vector<std::uint8_t> blue = Page({0xff, 0, 0, 0xff});
    // The blue square sits at the top left, outside the lower half, so it proves that the page was
    // updated without disturbing the comparison with m_first.
    m_renderer.UploadPaint(PET_VIEW, {{0, 0, 10, 10}}, blue.data(), kWidth, kHeight);
    m_renderer.DrawFrame();
    EXPECT_TRUE(ColorNear(Pixel(5, kHeight - 5), {0, 0, 255, 255}));
    EXPECT_EQ(LowerHalf(), m_first);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Now the turn made earlier becomes visible, while the page keeps its blue square without
    // another upload.
    GLDraw::Instance()->SceneChanged();
    m_renderer.DrawFrame();
    EXPECT_NE(LowerHalf(), m_first);
    EXPECT_TRUE(ColorNear(Pixel(5, kHeight - 5), {0, 0, 255, 255}));
}

TEST_F(SceneImageTest, EachKindOfSceneChangeDrawsTheSceneAgain)
{
    struct Case {
        const char* name;
        std::function<void(ClientOSRenderer&, const std::vector<std::uint8_t>&)> change;
    };
    // The camera and view state rows change a value and then signal it. The theme and size rows
    // send no signal, so the renderer has to notice those differences by itself.
    const Case cases[] = {
        {"camera, asking for a frame",
         [](ClientOSRenderer&, const std::vector<std::uint8_t>&) {
             TurnQuietly();
             GLDraw::Instance()->RequestRedraw();
         }},
        {"theme", [](ClientOSRenderer&, const std::vector<std::uint8_t>&) { GLDraw::Instance()->m_nColorTheme = 1; }},
        {"view size",
         [](ClientOSRenderer& renderer, const std::vector<std::uint8_t>& page) {
             renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth / 2, kHeight / 2}}, page.data(), kWidth / 2,
                                  kHeight / 2);
         }},
        {"view state, signalled",
         [](ClientOSRenderer&, const std::vector<std::uint8_t>&) {
             GLDraw::Instance()->m_bReliefEditor = true;
             GLDraw::Instance()->SceneChanged();
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        ClientOSRenderer renderer;
        GLDraw& view = *GLDraw::Instance();
        // Earlier rows alter these singleton values, so they are put back before the reference
        // frame; otherwise a change might already be in effect and make no difference.
        view.m_nColorTheme = 0;
        view.m_bReliefEditor = false;
        view.m_matOrbit = glm::mat4(1.0f);
        Clear();
        renderer.UploadPaint(PET_VIEW, {{0, 0, kWidth, kHeight}}, m_page.data(), kWidth, kHeight);
        renderer.DrawFrame();
        const std::vector<std::uint8_t> before = LowerHalf();
        entry.change(renderer, m_page);
        // Clearing before the second frame keeps pixels of the first from standing in for a scene
        // that was not drawn.
        Clear();
        renderer.DrawFrame();
        EXPECT_NE(LowerHalf(), before);
        renderer.ReleaseSceneImage();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
