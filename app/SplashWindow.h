#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GBytes GBytes;
typedef struct _GResource GResource;

// The splash window "LoadingWindow": the start picture centred on the main window's monitor
// until the page has loaded. All of it runs on the UI thread.

// The start picture: 860 x 536, 8-bit RGBA, compiled into the program.
constexpr int kSplashWidth = 860;
constexpr int kSplashHeight = 536;
constexpr const char* kSplashResourcePath = "/org/kestrune/app/splash.png";

// The program's compiled-in resources.
GResource* KestruneResources();

// Creates and shows the splash window, owned by mainWindow, on the monitor that GetMonitorRect
// gives. On a composited screen it covers the monitor and is transparent around the picture;
// otherwise it is the picture's size at the picture's place. False, with no window, when the
// monitor is 0 x 0 or the window cannot be created.
bool ShowLoadingWindow(GtkWidget* mainWindow);

// The splash window; null when there is none.
GtkWidget* LoadingWindow();

// Closes the splash window, if there is one.
void CloseLoadingWindow();

// Where the picture's top-left corner lies on a monitor of width x height: the centre less half
// the picture, divisions truncating toward zero.
struct SplashPosition {
    std::int32_t x;
    std::int32_t y;
    bool operator==(const SplashPosition&) const = default;
};
SplashPosition SplashImagePosition(std::int32_t width, std::int32_t height);

// The splash window's place on the screen and the picture's place inside it, for a monitor
// rectangle: on a composited screen the window covers the monitor, otherwise it is the picture.
struct SplashGeometry {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    SplashPosition picture;
    bool operator==(const SplashGeometry&) const = default;
};
SplashGeometry SplashWindowGeometry(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height, bool composited);

// The splash window's painter: draws the window's prepared picture.
int LoadingWindowProc(GtkWidget* window, cairo_t* cr, void* data);

// Draws the start picture at (x, y), alpha-blended. A missing picture shows "FindResource Error",
// an unreadable one "LoadResource Error", one that does not decode "ImageData Stream Error" (as
// message boxes of the shell display) and draws nothing.
void DrawSplashImage(cairo_t* cr, int x, int y);

// The picture at path in resource, premultiplied, as a cairo ARGB32 surface that the caller
// releases; null after the message box that DrawSplashImage describes.
cairo_surface_t* LoadSplashPicture(GResource* resource, const char* path);

// Decodes picture bytes (PNG with alpha) into a premultiplied ARGB32 surface; null after the
// "ImageData Stream Error" message box when they do not decode.
cairo_surface_t* DecodeSplashPicture(GBytes* bytes);

// One colour channel c of a pixel with alpha a, premultiplied: (c * a + 127) / 255.
constexpr std::uint8_t PremultiplyChannel(std::uint8_t c, std::uint8_t a)
{
    return static_cast<std::uint8_t>((unsigned{c} * a + 127u) / 255u);
}
