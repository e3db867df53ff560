#pragma once

#include "Interface/PageRenderHandler.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRect.h"
#include "workspace/PageRenderer.h"

#include <cstdint>
#include <memory>

typedef struct _GtkWidget GtkWidget;
class GlxViewContext;

// A child window of the main window that shows an off-screen page and hands it the window's
// input: the page's render handler. It is a GtkDrawingArea with its own native window, placed
// in the main window's GtkFixed, drawn with GL through its renderer (what lies under the page,
// the page and its open <select> list): every page paint and every frame asked for draws a whole
// frame. GTK's repaint of the area asks the page for a paint (a frame at once while there is no
// browser). Mouse, wheel, keys and focus go to the browser's host; a press made with Shift held
// goes nowhere. Everything runs on the UI thread, but RequestRedraw.
//
// GL: the area gets a GLX visual before it is realised; the context is made by the first paint or
// frame after realize (paints before are dropped) and released at "unrealize", before the X
// window goes, together with what the window's GL holds.
//
// The window holds a reference to itself from CreateChildWindow until the window is destroyed.
class PageWindow : public PageRenderHandler {
public:
    // Makes the window over rect (parent coordinates) inside parent, which must be a GtkFixed;
    // false when it cannot be made (no GtkFixed, or a window was made already).
    bool CreateChildWindow(GtkWidget* parent, const CefRect& rect);

    // CefRenderHandler
    // The top-level window's rectangle on the screen; false while it is not shown.
    bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    // (0, 0, width, height) of the window; false when there is no window.
    bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    // False when the window is not shown.
    bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int nViewX, int nViewY, int& nScreenX,
                        int& nScreenY) override;
    // Closing the list forgets it and repaints the view; opening changes nothing (its size
    // came before).
    void OnPopupShow(CefRefPtr<CefBrowser> browser, bool bShow) override;
    // A rectangle at least 1 x 1 becomes the list's place, fitted into the view.
    void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
    // Puts the paint into the renderer's page texture and draws a frame; a view paint while a
    // list is open has the list painted again first, so it stays on top.
    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                 const void* pBuffer, int nWidth, int nHeight) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor) override;

    // PageRenderHandler
    // The browser is closing: the window is destroyed.
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    // The window; null before CreateChildWindow and once it is destroyed.
    CefWindowHandle GetWindowHandle() override;

    // rect moved into a view of the given size: a negative x or y becomes 0; a rectangle reaching
    // past the right or bottom edge moves left or up to end there, but not beyond 0.
    static CefRect FitPopupRect(const CefRect& rect, int nViewWidth, int nViewHeight);

    // The page's event flags of a pointer event's GDK modifier state, and of a key event's key
    // value and state, each with the keyboard's lock flags added. A key of GDK's keypad carries
    // the key-pad flag (its arrows, Home, Delete and Enter too; the keys of the main block do
    // not); Shift, Control, Alt and Super carry the flag of their hand.
    static std::uint32_t MouseFlagsToEventFlags(unsigned int nState, std::uint32_t lockFlags);
    static std::uint32_t KeyStateToEventFlags(unsigned int nKeyval, unsigned int nState,
                                              std::uint32_t lockFlags);

    // Schedules one frame: from another thread the request is posted to the UI thread; there at
    // most one frame is pending, 1 ms after the request that posted it.
    void RequestRedraw();
    // Draws one frame now (nothing before the context can be made).
    void DrawFrame();
    // Asks the page for a paint of the whole view, which draws a frame; without a browser, a
    // frame at once.
    void InvalidateView();

protected:
    // How the kinds of window differ.
    struct Behaviour {
        // The wheel goes to the page.
        bool bForwardWheel;
        // The caption notice on a move is sent before the move goes to the page (else after).
        bool bNoticeBeforeMove;
        // Least depth bits of the GL visual.
        int nDepthBits;
        // A forwarded arrow-key press asks the page for a paint of the whole view.
        bool bArrowKeysRedraw;
    };

    explicit PageWindow(Behaviour behaviour);
    ~PageWindow() override;

    // The browser that shows this window's page; null while there is none.
    virtual CefRefPtr<CefBrowser> GetPageBrowser() = 0;
    // The window has been made, or is being destroyed.
    virtual void OnWindowCreated(GtkWidget* /*window*/) {}
    virtual void OnWindowDestroyed(GtkWidget* /*window*/) {}
    // The layer that keeps the page and draws the frames.
    virtual PageRenderer& Renderer() = 0;
    // Sets up the window's GL once its context exists (made, not current); false when the
    // window cannot draw with it.
    virtual bool CreateGLContext() = 0;
    // There is no usable GL context: no GLX visual or context, or CreateGLContext refused it.
    virtual void OnNoGLContext() {}
    // Deletes what the window's GL holds; the context is current.
    virtual void ReleaseGLObjects() {}
    // A frame was asked for by someone other than the page (any thread).
    virtual void OnRedrawAsked() {}
    // Input for what lies under the page, at points of the window, with the page's event flags
    // and the event's time (milliseconds). Only while the window has a browser: without one
    // input goes nowhere. A key press comes before the page has it, with its virtual key (keys
    // without one reach the page only); moves, presses and releases after, at the point the
    // pointer is (not moved for an open list); the wheel after, at the point the page got,
    // delta in the page's units. A press or release made with Shift held reaches these
    // although the page gets nothing; a release that the page does not get because it lands
    // on a shifted list does not. nButton is the page's button type.
    virtual void OnViewKeyPress(int /*nVirtualKey*/, std::uint32_t /*flags*/) {}
    virtual void OnViewKeyRelease(int /*nVirtualKey*/) {}
    // The window lost the keyboard focus (also without a browser).
    virtual void OnViewFocusLost() {}
    virtual void OnViewMouseMove(int /*x*/, int /*y*/, std::uint32_t /*flags*/, std::uint32_t /*nTime*/) {}
    virtual void OnViewButtonPress(int /*nButton*/, int /*x*/, int /*y*/, std::uint32_t /*flags*/,
                                   std::uint32_t /*nTime*/)
    {
    }
    virtual void OnViewButtonRelease(int /*nButton*/, int /*x*/, int /*y*/, std::uint32_t /*flags*/,
                                     std::uint32_t /*nTime*/)
    {
    }
    virtual void OnViewWheel(int /*x*/, int /*y*/, int /*nDelta*/, std::uint32_t /*flags*/,
                             std::uint32_t /*nTime*/)
    {
    }

    // Deletes the window's GL objects (context current) and then the context; the next paint
    // or frame after a new realize makes a new one.
    void ReleaseGLContext();

    // The window's GL context; null before CreateChildWindow, without GLX and once released.
    std::unique_ptr<GlxViewContext> m_pContext;

private:
    // The last press that may begin a multiple click.
    struct Click {
        int x = 0;
        int y = 0;
        int nCount = 0;
        std::uint32_t nTime = 0;
        int nButton = -1;
    };

    CefRefPtr<CefBrowserHost> Host();
    bool PointInPopup(int x, int y);
    void PopupToViewPoint(int& x, int& y);
    // Whether a new press or a move at (x, y) at time breaks off the last click.
    bool ClickCancelled(int x, int y, std::uint32_t nTime) const;
    void ForgetPopup();
    // The context is made (once per realize) and set up; false when there is none.
    bool MakeGLContext();

    // The window's signal handlers.
    struct Signals;
    friend struct Signals;
    class GLContextScope;

    const Behaviour m_behaviour;
    GtkWidget* m_pWindow = nullptr;
    // The size the view had at the last size change that reached the browser.
    int m_nWidth = 0;
    int m_nHeight = 0;
    // The context was made or tried since the last realize.
    bool m_bGLTried = false;
    // Set while a view paint has the list painted again.
    bool m_bPaintingPopup = false;
    // A frame task is pending.
    bool m_bRedrawPending = false;
    // Input state.
    Click m_click;
    bool m_bPressOutsidePopup = false;
    bool m_bShiftPress = false;
};
