#pragma once

#include "platform/gl/IGLContext.h"

#include <memory>

typedef struct _GtkWidget GtkWidget;

// The GL context of a window: GLX on a GtkDrawingArea with its own native X11 window. The area's
// visual is chosen before it is realised (RGBA, double-buffered, at least the asked depth bits);
// the context is made once the area is realised, a legacy one, as the drawing code is
// fixed-function GL (Mesa gives a compatibility profile). UI thread only; destroy it before the
// area's X window goes (at "unrealize").
class GlxViewContext : public IGLContext {
public:
    // Sets the chosen GLX visual on area, which must not be realised yet, and asks GTK to leave
    // its painting to GL. Null when the display is not X11 or has no such visual.
    static std::unique_ptr<GlxViewContext> ForArea(GtkWidget* area, int nDepthBits);
    ~GlxViewContext() override;
    GlxViewContext(const GlxViewContext&) = delete;
    GlxViewContext& operator=(const GlxViewContext&) = delete;

    // Makes the context once the area is realised; false when GLX gives none (or the area has
    // no window yet). Only the first call makes it.
    bool Create();

    bool MakeCurrent() override;
    // With swapBuffers the back buffer is shown first.
    void Release(bool swapBuffers) override;
    bool IsCurrent() const override;

private:
    struct Glx;
    explicit GlxViewContext(GtkWidget* area, std::unique_ptr<Glx> glx);

    GtkWidget* m_pArea;
    std::unique_ptr<Glx> m_glx;
};
