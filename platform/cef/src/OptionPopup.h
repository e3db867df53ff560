#pragma once

#include "platform/cef/CefKeyEvent.h"
#include "platform/cef/CefMouseEvent.h"
#include "platform/cef/CefRect.h"

#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitOptionMenu WebKitOptionMenu;
typedef struct _cairo_rectangle_int cairo_rectangle_int_t;
typedef struct _cairo_surface cairo_surface_t;

class CefBrowserHost;

// The list of an open <select>, shown as the render handler's popup element instead of a menu
// of WebKit's own: its rectangle and visibility go to OnPopupSize and OnPopupShow, its pixels,
// drawn here with cairo and Pango, to OnPaint with PET_POPUP. While it is open it takes the keys
// and the mouse events over it. UI thread only; the host outlives it.
class OptionPopup {
public:
    explicit OptionPopup(CefBrowserHost* pHost) : m_pHost(pHost) {}
    OptionPopup(const OptionPopup&) = delete;
    OptionPopup& operator=(const OptionPopup&) = delete;
    // Closes an open list without telling the render handler.
    ~OptionPopup();

    // WebKit's request to show pMenu for the control at pControl (view coordinates). A list
    // already open is closed first; a list without items opens nothing.
    void Open(WebKitWebView* pView, WebKitOptionMenu* pMenu, const cairo_rectangle_int_t* pControl);
    bool IsOpen() const { return m_pMenu != nullptr; }
    // The input calls while the list is open; true when the list took the event (then the page
    // must not get it). A press outside the list closes it and is taken with its release.
    bool Click(const CefMouseEvent& event, cef_mouse_button_type_t button, bool bMouseUp);
    bool Move(const CefMouseEvent& event);
    bool Wheel(const CefMouseEvent& event, int nDeltaY);
    bool Key(const CefKeyEvent& event);
    // Draws the list and hands it to OnPaint with PET_POPUP; nothing while it is closed.
    void Paint();
    // Closes the list without choosing (the element keeps its value); with bNotify the render
    // handler hears OnPopupShow(false) and the view is repainted.
    void Close(bool bNotify = true);

private:
    struct Item {
        std::string strLabel;
        bool bEnabled = true;
        bool bGroupLabel = false;
        bool bGroupChild = false;
    };

    static void OnMenuClosed(WebKitOptionMenu* pMenu, OptionPopup* pPopup);

    bool Choosable(int nIndex) const;
    // The item at a view point, -1 outside the list.
    int ItemAt(int nX, int nY) const;
    // The next choosable item from nFrom in steps of nStep; nFrom when there is none.
    int NextChoosable(int nFrom, int nStep) const;
    void Choose(int nIndex);
    // Scrolls so that nIndex is visible.
    void Reveal(int nIndex);
    void Activate(int nIndex);
    int VisibleRows() const { return m_nRowHeight > 0 ? m_rect.height / m_nRowHeight : 0; }

    CefBrowserHost* const m_pHost;
    WebKitOptionMenu* m_pMenu = nullptr;
    std::vector<Item> m_items;
    // View coordinates of the list.
    CefRect m_rect;
    int m_nRowHeight = 0;
    // The first visible item, the item chosen by the keys (-1: none) and the one under the mouse.
    int m_nTop = 0;
    int m_nChosen = -1;
    int m_nHover = -1;
    // The release of the press that closed the list is taken as well.
    bool m_bTakeRelease = false;
    cairo_surface_t* m_pSurface = nullptr;
};
