#pragma once

#include "Interface/PageRenderHandler.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRect.h"

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo_surface cairo_surface_t;

// A child window of the main window that shows an off-screen page and hands it the window's
// input: the page's render handler. It is a GtkDrawingArea with its own native window, placed
// in the main window's GtkFixed. It draws the window colour, over it the page's pixels
// (premultiplied, OVER) and over those the page's open <select> list at its fitted rectangle.
// Mouse, wheel, keys and focus go to the browser's host; a press made with Shift held goes
// nowhere. Everything runs on the UI thread.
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
    // Redraws the dirty rectangles of the view's picture (the browser's own picture, shown by
    // reference, when the buffer is its pixels; else they are copied, clipped to the buffer), or
    // copies the list's pixels into its own picture and redraws them.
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

protected:
    // How the kinds of window differ.
    struct Behaviour {
        // The wheel goes to the page.
        bool bForwardWheel;
        // The caption notice on a move is sent before the move goes to the page (else after).
        bool bNoticeBeforeMove;
    };

    explicit PageWindow(Behaviour behaviour) : m_behaviour(behaviour) {}
    ~PageWindow() override;

    // The browser that shows this window's page; null while there is none.
    virtual CefRefPtr<CefBrowser> GetPageBrowser() = 0;
    // The window has been made, or is being destroyed.
    virtual void OnWindowCreated(GtkWidget* /*window*/) {}
    virtual void OnWindowDestroyed(GtkWidget* /*window*/) {}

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
    bool PointInPopup(int x, int y) const;
    void PopupToViewPoint(int& x, int& y) const;
    // Whether a new press or a move at (x, y) at time breaks off the last click.
    bool ClickCancelled(int x, int y, std::uint32_t nTime) const;
    void ForgetPopup();
    // Shows the browser's own picture when pBuffer is its pixels (no copy); false when the
    // buffer is another (then it is copied).
    bool ShowSharedPicture(const void* pBuffer, const RectList& dirtyRects);

    // The window's signal handlers.
    struct Signals;
    friend struct Signals;

    const Behaviour m_behaviour;
    GtkWidget* m_pWindow = nullptr;
    // The size the view had at the last size change that reached the browser.
    int m_nWidth = 0;
    int m_nHeight = 0;
    // The page's pixels and those of its open list (null: none yet, or no list).
    cairo_surface_t* m_pView = nullptr;
    cairo_surface_t* m_pPopup = nullptr;
    // Where the list is drawn, and where the browser put it.
    CefRect m_popupRect;
    CefRect m_reportedPopupRect;
    // Input state.
    Click m_click;
    bool m_bPressOutsidePopup = false;
    bool m_bShiftPress = false;
};
