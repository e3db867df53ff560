/*
 * Ties a GLX context to a GTK drawing area in two stages around the area's realisation. ForArea
 * picks the visual while GTK can still create the window with it; Create makes the context once
 * the window exists. MakeCurrent and Release then move it on and off the calling thread. Visual
 * and context are owned by one Glx, whose destructor also frees them when ForArea returns early.
 */
#include "platform/gl/GlxViewContext.h"

#include <GL/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

struct GlxViewContext::Glx {
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    GLXContext context = nullptr;

    ~Glx()
    {
        // A current context is released first, as GLX would otherwise put off its destruction. The
        // display is GDK's and stays open.
        if (context != nullptr) {
            if (glXGetCurrentContext() == context)
                glXMakeCurrent(display, None, nullptr);
            glXDestroyContext(display, context);
        }
        if (visual != nullptr)
            XFree(visual);
    }
};

std::unique_ptr<GlxViewContext> GlxViewContext::ForArea(GtkWidget* area, int nDepthBits)
{
    GdkScreen* screen = gtk_widget_get_screen(area);
    if (!GDK_IS_X11_SCREEN(screen))
        return nullptr;
    auto glx = std::make_unique<Glx>();
    glx->display = GDK_SCREEN_XDISPLAY(screen);
    int attributes[] = {GLX_RGBA,      GLX_DOUBLEBUFFER, GLX_RED_SIZE,   8,          GLX_GREEN_SIZE,
                        8,             GLX_BLUE_SIZE,    8,              GLX_DEPTH_SIZE, nDepthBits,
                        None};
    glx->visual = glXChooseVisual(glx->display, GDK_SCREEN_XNUMBER(screen), attributes);
    if (glx->visual == nullptr)
        return nullptr;
    // GTK takes a GdkVisual, so the one with the same ID is looked up; window and context need
    // matching visuals for glXMakeCurrent.
    GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, glx->visual->visualid);
    if (visual == nullptr)
        return nullptr;
    gtk_widget_set_visual(area, visual);
    gtk_widget_set_app_paintable(area, TRUE);
    return std::unique_ptr<GlxViewContext>(new GlxViewContext(area, std::move(glx)));
}

GlxViewContext::GlxViewContext(GtkWidget* area, std::unique_ptr<Glx> glx) : m_pArea(area), m_glx(std::move(glx))
{
}

// Defined here because unique_ptr needs the complete Glx to delete it.
GlxViewContext::~GlxViewContext() = default;

bool GlxViewContext::Create()
{
    if (m_glx->context != nullptr)
        return true;
    if (gtk_widget_get_window(m_pArea) == nullptr)
        return false;
    // A server that makes no context for the visual (no direct rendering, indirect contexts
    // refused) answers with an X error, which GDK takes as fatal unless it is trapped.
    GdkDisplay* display = gtk_widget_get_display(m_pArea);
    gdk_x11_display_error_trap_push(display);
    m_glx->context = glXCreateContext(m_glx->display, m_glx->visual, nullptr, True);
    // GLX may return a context object although the server refused it. That object is destroyed
    // under a second trap, as this can raise an error too, and a later call tries again.
    if (gdk_x11_display_error_trap_pop(display) != 0 && m_glx->context != nullptr) {
        gdk_x11_display_error_trap_push(display);
        glXDestroyContext(m_glx->display, m_glx->context);
        gdk_x11_display_error_trap_pop_ignored(display);
        m_glx->context = nullptr;
    }
    return m_glx->context != nullptr;
}

bool GlxViewContext::MakeCurrent()
{
    GdkWindow* window = gtk_widget_get_window(m_pArea);
    if (m_glx->context == nullptr || window == nullptr)
        return false;
    return glXMakeCurrent(m_glx->display, GDK_WINDOW_XID(window), m_glx->context) == True;
}

void GlxViewContext::Release(bool swapBuffers)
{
    if (!IsCurrent())
        return;
    // Swapped before the release, after which there is no current drawable.
    if (swapBuffers)
        glXSwapBuffers(m_glx->display, glXGetCurrentDrawable());
    glXMakeCurrent(m_glx->display, None, nullptr);
}

bool GlxViewContext::IsCurrent() const
{
    return m_glx->context != nullptr && glXGetCurrentContext() == m_glx->context;
}
