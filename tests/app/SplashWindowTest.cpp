/*
 * Checks the splash picture from its placing and decoding to the window on the screen. The plain
 * tests call the geometry, channel and decoding functions directly, while those on the fixture
 * open a real window and are skipped without a display. ScriptedShellDisplay is never passed to
 * the code under test: making one is enough for it to supply the monitor and collect messages, so
 * it has to exist before the call.
 */
#include "tests/support/GtkTestSupport.h"

#include "app/SplashWindow.h"
#include "base/ScriptedShellDisplay.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The premultiplied ARGB32 pixel at (x, y).
std::uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y)
{
    // Rows lie stride bytes apart, which may be more than 4 * width. Cairo keeps an ARGB32 pixel
    // as a 32-bit integer in native byte order, so copying four bytes gives alpha in the top byte
    // on any machine.
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, row + 4 * x, 4);
    return pixel;
}

TEST(SplashWindowTest, PictureCentredOnTheMonitor)
{
    // Half of the space the picture leaves free: (1920 - 860) / 2 = 530 and (1080 - 536) / 2 =
    // 272.
    EXPECT_EQ(SplashImagePosition(1920, 1080), (SplashPosition{530, 272}));
    EXPECT_EQ(SplashImagePosition(1280, 800), (SplashPosition{210, 132}));
    EXPECT_EQ(SplashImagePosition(861, 537), (SplashPosition{0, 0}));
    // One pixel too small on each side gives -1 / 2, which is expected to round down to -1; plain
    // integer division would give 0.
    EXPECT_EQ(SplashImagePosition(859, 535), (SplashPosition{-1, -1}));
}

TEST(SplashWindowTest, WindowCoversTheMonitorOnlyWhenComposited)
{
    EXPECT_EQ(SplashWindowGeometry(1920, 0, 1920, 1080, true),
              (SplashGeometry{1920, 0, 1920, 1080, {530, 272}}));
    // Without a compositor the window shrinks to the picture, and the offset moves into the
    // window's own place: 1920 + 530 = 2450 and 0 + 272 = 272.
    EXPECT_EQ(SplashWindowGeometry(1920, 0, 1920, 1080, false),
              (SplashGeometry{2450, 272, 860, 536, {0, 0}}));
    // Monitors larger than any fixed buffer get a window (and a picture surface) of their size.
    EXPECT_EQ(SplashWindowGeometry(0, 0, 5120, 2880, true), (SplashGeometry{0, 0, 5120, 2880, {2130, 1172}}));
}

TEST(SplashWindowTest, PremultipliesEachChannelRounded)
{
    EXPECT_EQ(PremultiplyChannel(255, 128), 128);
    // The result is channel * alpha / 255, rounded: 128 * 128 / 255 is 64.25 and gives 64. In the
    // last check 1 * 128 / 255 is about 0.502 and gives 1, where cutting off would give 0.
    EXPECT_EQ(PremultiplyChannel(128, 128), 64);
    EXPECT_EQ(PremultiplyChannel(0, 128), 0);
    EXPECT_EQ(PremultiplyChannel(200, 255), 200);
    EXPECT_EQ(PremultiplyChannel(255, 0), 0);
    EXPECT_EQ(PremultiplyChannel(1, 128), 1);
}

TEST(SplashWindowTest, DecodesIntoPremultipliedPixels)
{
    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
    // A pixbuf with alpha holds the bytes in the order red, green, blue, alpha, not premultiplied,
    // so the decoder has to both reorder and multiply.
    guint8* p = gdk_pixbuf_get_pixels(source);
    p[0] = 255;
    p[1] = 128;
    p[2] = 0;
    p[3] = 128;
    gchar* png = nullptr;
    gsize size = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &png, &size, "png", nullptr, nullptr));
    g_object_unref(source);
    // The bytes object takes over the png buffer and frees it with its last reference, so there is
    // no g_free here.
    GBytes* bytes = g_bytes_new_take(png, size);

    ScriptedShellDisplay display;
    cairo_surface_t* picture = DecodeSplashPicture(bytes);
    g_bytes_unref(bytes);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(SurfacePixel(picture, 0, 0), 0x80804000u); // a 128, r 128, g 64, b 0
    cairo_surface_destroy(picture);
    EXPECT_TRUE(display.Messages().empty());
}

TEST(SplashWindowTest, CompiledInPictureIsItsSize)
{
    ScriptedShellDisplay display;
    cairo_surface_t* picture = LoadSplashPicture(KestruneResources(), kSplashResourcePath);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(picture), kSplashWidth);
    EXPECT_EQ(cairo_image_surface_get_height(picture), kSplashHeight);
    // The shift leaves the alpha: the middle is opaque and the corner is not, so the transparency
    // has survived loading.
    EXPECT_EQ(SurfacePixel(picture, kSplashWidth / 2, kSplashHeight / 2) >> 24, 255u);
    EXPECT_LT(SurfacePixel(picture, 0, 0) >> 24, 255u);
    cairo_surface_destroy(picture);
    EXPECT_TRUE(display.Messages().empty());
}

TEST(SplashWindowTest, MissingOrBrokenPictureShowsItsMessage)
{
    ScriptedShellDisplay display;
    EXPECT_EQ(LoadSplashPicture(KestruneResources(), "/org/kestrune/app/none.png"), nullptr);
    // The 13 bytes are the text without its closing null. Each failure answers null and adds one
    // message, in the order of the calls.
    GBytes* junk = g_bytes_new_static("not a picture", 13);
    EXPECT_EQ(DecodeSplashPicture(junk), nullptr);
    g_bytes_unref(junk);
    EXPECT_EQ(display.Messages(), (std::vector<std::string>{"FindResource Error", "ImageData Stream Error"}));
}

class SplashWindowScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp with m_main still null, and TearDown runs all the same, which is
        // why it tests the pointer.
        if (!gtktest::Init())
            GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
        m_main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    }

    void TearDown() override
    {
        // Closes a splash that a test left open, before the main window it is transient for is
        // destroyed.
        CloseLoadingWindow();
        if (m_main != nullptr)
            gtk_widget_destroy(m_main);
    }

    // Declared first, so it is made before the other members and destroyed after them.
    gtktest::ScreenLock m_screen;
    ScriptedShellDisplay m_display;
    GtkWidget* m_main = nullptr;
};

TEST_F(SplashWindowScreenTest, ShowsThePictureAtItsPlace)
{
    // On a monitor of 1280 by 800 the picture belongs at (1280 - 860) / 2 = 210 and (800 - 536) /
    // 2 = 132.
    m_display.SetMonitor(IShellDisplay::MonitorRect{0, 1280, 800, 0});
    ASSERT_TRUE(ShowLoadingWindow(m_main));
    GtkWidget* splash = LoadingWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_STREQ(gtk_widget_get_name(splash), "LoadingWindow");
    EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(splash)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(splash)), GTK_WINDOW(m_main));
    // The window is mapped and drawn only while events are handled, so the test pumps until it is
    // mapped and then a little longer before it reads the place and the pixels.
    ASSERT_TRUE(gtktest::PumpUntil([splash] { return gtk_widget_get_mapped(splash); }));
    gtktest::PumpFor(std::chrono::milliseconds(150));

    // Xvfb has no compositor: the window is the picture, at the picture's place.
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(splash), &x, &y);
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 132);
    EXPECT_EQ(gtk_widget_get_allocated_width(splash), kSplashWidth);
    EXPECT_EQ(gtk_widget_get_allocated_height(splash), kSplashHeight);

    cairo_surface_t* picture = LoadSplashPicture(KestruneResources(), kSplashResourcePath);
    ASSERT_NE(picture, nullptr);
    for (const auto& [px, py] : {std::pair{430, 268}, std::pair{600, 425}, std::pair{100, 200}}) {
        SCOPED_TRACE(testing::Message() << px << "," << py);
        // The mask drops the alpha byte, so only the colours are compared.
        EXPECT_EQ(gtktest::PixelAt(splash, px, py), SurfacePixel(picture, px, py) & 0xFFFFFFu);
    }
    cairo_surface_destroy(picture);
    EXPECT_TRUE(m_display.Messages().empty());
}

TEST_F(SplashWindowScreenTest, NoMonitorNoSplash)
{
    // No monitor has been set at this point; the second call has one and must be refused as well.
    EXPECT_FALSE(ShowLoadingWindow(m_main));
    EXPECT_EQ(LoadingWindow(), nullptr);
    m_display.SetMonitor(IShellDisplay::MonitorRect{100, 100, 50, 50});
    EXPECT_FALSE(ShowLoadingWindow(m_main));
    EXPECT_EQ(LoadingWindow(), nullptr);
}

} // namespace
