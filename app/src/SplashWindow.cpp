/*
 * Shows a splash picture centred on a monitor in an undecorated window. ShowLoadingWindow decodes
 * the picture from the program's resources, draws it once onto a surface of the window's size and
 * attaches that to the window, so later redraws only copy it. With a compositor the window covers
 * the monitor and is transparent around the picture; otherwise it shrinks to the picture. At most
 * one splash is remembered, in g_splash, and its destroy signal clears that pointer.
 */
#include "app/SplashWindow.h"

#include "base/IShellDisplay.h"
#include "base/MessageTable.h"

#include <gtk/gtk.h>

#include <cstring>

extern "C" GResource* kestrune_app_get_resource(void);

namespace {

// Null while no splash exists. GTK owns the window, so this pointer holds no reference.
GtkWidget* g_splash = nullptr;

// The picture as the window shows it, the window's own size; owned by the window.
constexpr const char* kPictureKey = "kestrune-splash-picture";

// The comparison keeps the end of an older window from clearing the pointer to a newer one.
void ForgetSplash(GtkWidget* window, gpointer)
{
    if (g_splash == window)
        g_splash = nullptr;
}

} // namespace

GResource* KestruneResources()
{
    return kestrune_app_get_resource();
}

SplashPosition SplashImagePosition(std::int32_t width, std::int32_t height)
{
    // Each half is rounded by itself. A picture 600 wide in an area of 1920 would start at 960 -
    // 300 = 660; in an area smaller than the picture the result is negative.
    return {width / 2 - kSplashWidth / 2, height / 2 - kSplashHeight / 2};
}

// The picture position is relative to the window. With left 1920 and a centred offset of 660, a
// composited window starts at 1920 with the picture at 660, a plain one at 2580 with the picture
// at 0.
SplashGeometry SplashWindowGeometry(std::int32_t left, std::int32_t top, std::int32_t width,
                                    std::int32_t height, bool composited)
{
    const SplashPosition at = SplashImagePosition(width, height);
    if (composited)
        return {left, top, width, height, at};
    return {left + at.x, top + at.y, kSplashWidth, kSplashHeight, {0, 0}};
}

// The caller owns the returned surface and keeps its own reference to bytes. Null means the user
// has already seen a message.
cairo_surface_t* DecodeSplashPicture(GBytes* bytes)
{
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    GdkPixbuf* decoded = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (decoded == nullptr) {
        ShowMessageBox(kMessageBoxOk, L"ImageData Stream Error", L"");
        return nullptr;
    }
    // A picture without alpha is taken as opaque.
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    g_object_unref(decoded);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // Cairo's ARGB32 wants colours premultiplied by alpha in native-endian words, while the pixbuf
    // holds separate R, G, B, A bytes. Hence the conversion pixel by pixel.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    const guint8* in = gdk_pixbuf_read_pixels(pixbuf);
    const int inStride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int outStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are found through each side's stride, which may be larger than width * 4.
        const guint8* src = in + static_cast<std::ptrdiff_t>(y) * inStride;
        auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * outStride);
        for (int x = 0; x < width; ++x, src += 4) {
            const std::uint8_t a = src[3];
            // Shifts put alpha in the top byte, then red, green and blue, which is right on either
            // byte order.
            dst[x] = std::uint32_t{a} << 24 | std::uint32_t{PremultiplyChannel(src[0], a)} << 16 |
                     std::uint32_t{PremultiplyChannel(src[1], a)} << 8 | PremultiplyChannel(src[2], a);
        }
    }
    // Tells cairo that the pixels were changed behind its back; it pairs with the flush before the
    // direct access.
    cairo_surface_mark_dirty(surface);
    g_object_unref(pixbuf);
    return surface;
}

cairo_surface_t* LoadSplashPicture(GResource* resource, const char* path)
{
    GError* error = nullptr;
    GBytes* bytes = g_resource_lookup_data(resource, path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (bytes == nullptr) {
        // Must be read before the error is freed, as it chooses the message below.
        const bool missing = g_error_matches(error, G_RESOURCE_ERROR, G_RESOURCE_ERROR_NOT_FOUND);
        g_error_free(error);
        ShowMessageBox(kMessageBoxOk, missing ? L"FindResource Error" : L"LoadResource Error", L"");
        return nullptr;
    }
    cairo_surface_t* picture = DecodeSplashPicture(bytes);
    g_bytes_unref(bytes);
    return picture;
}

// Decodes anew on each call. On failure the target stays untouched, since the loader has already
// reported it.
void DrawSplashImage(cairo_t* cr, int x, int y)
{
    cairo_surface_t* picture = LoadSplashPicture(KestruneResources(), kSplashResourcePath);
    if (picture == nullptr)
        return;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, picture, x, y);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(picture),
                    cairo_image_surface_get_height(picture));
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
}

int LoadingWindowProc(GtkWidget* window, cairo_t* cr, void*)
{
    cairo_save(cr);
    // SOURCE replaces the pixels including their alpha. With OVER, transparent parts would keep
    // what was there before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    auto* picture = static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(window), kPictureKey));
    if (picture != nullptr)
        cairo_set_source_surface(cr, picture, 0, 0);
    else
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // TRUE stops further handling of the draw signal.
    return TRUE;
}

// False means no new window was made. When the monitor has no area, a splash already shown stays.
bool ShowLoadingWindow(GtkWidget* mainWindow)
{
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t top = 0;
    GetMonitorRect(left, right, bottom, top);
    const std::int32_t width = right - left;
    const std::int32_t height = bottom - top;
    if (width <= 0 || height <= 0)
        return false;
    CloseLoadingWindow();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr)
        return false;
    gtk_widget_set_name(window, "LoadingWindow");
    gtk_window_set_title(GTK_WINDOW(window), "");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    // The type check also fails for null, so the splash can be shown without a main window.
    if (GTK_IS_WINDOW(mainWindow))
        gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(mainWindow));
    // Keeps GTK from painting the theme's background under the picture.
    gtk_widget_set_app_paintable(window, TRUE);

    // Without a compositor transparency would show black, so the window is just the picture.
    GdkScreen* screen = gtk_widget_get_screen(window);
    // Null when the screen has no visual with alpha. The visual has to be set before the window is
    // realized, thus before it is shown.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    const bool composited = gdk_screen_is_composited(screen) && rgba != nullptr;
    if (composited)
        gtk_widget_set_visual(window, rgba);
    const SplashGeometry place = SplashWindowGeometry(left, top, width, height, composited);
    gtk_window_move(GTK_WINDOW(window), place.x, place.y);
    gtk_widget_set_size_request(window, place.width, place.height);
    // Only the picture takes pointer input: the transparent rest lets clicks through.
    const cairo_rectangle_int_t opaque{place.picture.x, place.picture.y, kSplashWidth, kSplashHeight};
    cairo_region_t* input = cairo_region_create_rectangle(&opaque);
    gtk_widget_input_shape_combine_region(window, input);
    cairo_region_destroy(input);

    // A new image surface is fully transparent, so a picture that failed to load leaves an empty
    // splash.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, place.width, place.height);
    cairo_t* cr = cairo_create(picture);
    DrawSplashImage(cr, place.picture.x, place.picture.y);
    cairo_destroy(cr);
    // The window takes over the surface and destroys it with itself.
    g_object_set_data_full(G_OBJECT(window), kPictureKey, picture,
                           reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));

    g_signal_connect(window, "draw", G_CALLBACK(LoadingWindowProc), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(ForgetSplash), nullptr);
    g_splash = window;
    gtk_widget_show(window);
    return true;
}

GtkWidget* LoadingWindow()
{
    return g_splash;
}

void CloseLoadingWindow()
{
    // Destroying the window runs ForgetSplash, which resets g_splash; a second call then does
    // nothing.
    if (g_splash != nullptr)
        gtk_widget_destroy(g_splash);
}
