#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefBrowserSettings.h"
#include "platform/cef/CefClient.h"
#include "platform/cef/CefKeyEvent.h"
#include "platform/cef/CefMouseEvent.h"
#include "platform/cef/CefPoint.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefRequestContext.h"
#include "platform/cef/CefString.h"
#include "platform/cef/CefWindowInfo.h"

#include <functional>
#include <memory>
#include <mutex>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _cairo_region cairo_region_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GdkCursor GdkCursor;
typedef struct _GCancellable GCancellable;

class CefBrowser;
class ContextMenuRunner;
class InputSynthesizer;
class OffscreenCanvas;
class OptionPopup;

// The browser's side in this process: a WebKitWebView in its own GtkOffscreenWindow (hardware
// acceleration never, transparent background when asked, a user-content manager of its own),
// and the client that hears about it. Public calls may come from any thread; work on the view
// is done on the UI thread.
class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    // Creates a windowless browser and loads url. Callable from any thread after CefInitialize;
    // the browser is made on the UI thread and OnAfterCreated follows from the loop after this
    // call has returned. False with a log line before CefInitialize, after CefShutdown or for a
    // window that is not windowless.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              CefRefPtr<CefRequestContext> requestContext);

    // Null once the browser has closed.
    virtual CefRefPtr<CefBrowser> GetBrowser();
    // Closes the browser: without force the life-span handler's DoClose may keep it open. The
    // view goes, pending scheme requests are cancelled, then OnBeforeClose.
    virtual void CloseBrowser(bool bForceClose);
    // The parent handle of the window info.
    virtual CefWindowHandle GetWindowHandle() { return m_windowInfo.parent_window; }
    virtual CefRefPtr<CefClient> GetClient();
    // WebKit's inspector in a window of its own; the inspected element cannot be chosen here, so
    // inspectElementAt and the other arguments are accepted for compatibility.
    virtual void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefBrowserSettings& settings, const CefPoint& inspectElementAt);
    virtual void CloseDevTools();

    // Asks the render handler's GetViewRect again and gives the view that size.
    virtual void WasResized();
    // PET_VIEW repaints the whole view: the next OnPaint has one rectangle covering it.
    // PET_POPUP repaints an open <select> list; on the UI thread its OnPaint comes before this
    // call returns, so a render handler may ask for it from inside the view's OnPaint.
    virtual void Invalidate(CefRenderHandler::PaintElementType type);
    // Input to the page, as if the X server had delivered it to the view: each call becomes a
    // GdkEvent from the default seat's pointer or keyboard. While a <select> list is open it takes
    // the keys and the mouse events over it, and a press elsewhere closes it. Callable from any thread; the
    // page gets the calls of every thread in the order they were made. Dropped once the browser has closed.
    virtual void SendKeyEvent(const CefKeyEvent& event);
    // nClickCount counts the presses of a multiple click (2 for the second press of a double
    // click); the release repeats it.
    virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool bMouseUp,
                                     int nClickCount);
    // With bMouseLeave the mouse has left the view (the page gets mouseleave and mouseout).
    virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool bMouseLeave);
    // Deltas of 120 a notch, positive up or left, as on Windows.
    virtual void SendMouseWheelEvent(const CefMouseEvent& event, int nDeltaX, int nDeltaY);
    // Focus: the view takes the keyboard focus and the page becomes the focused one.
    virtual void SendFocusEvent(bool bSetFocus);
    // The mouse capture ended (a drag in the page is abandoned).
    virtual void SendCaptureLostEvent();

    // The WebKit objects behind the browser, for the parts of the stand-in built on them (UI
    // thread only; null once closed).
    WebKitWebView* GetWebView() const { return m_pView; }
    GtkWidget* GetOffscreenWindow() const { return m_pWindow; }
    // The cairo image whose pixels OnPaint(PET_VIEW) hands over, with a reference for the caller
    // to release; null before the first paint or once closed. The browser keeps drawing into it
    // until the view's size changes (then a new image comes with the next paint), so a render
    // handler on the UI thread can show it as it is instead of copying every frame.
    cairo_surface_t* GetViewPicture() const;
    // The GtkMenu of the page's context menu while it is shown, else null. Each command entry
    // holds its command id as object data under "cef-command-id" (GINT_TO_POINTER).
    GtkWidget* GetContextMenu() const;
    // Runs work on the UI thread, in call order with the host's other posted work, unless the
    // browser has closed by then.
    void RunOnView(std::function<void(WebKitWebView*)> work);

    // What the frame and browser report from any thread.
    CefString GetCachedUrl() const;
    bool IsLoadingCached() const;

    CefBrowserHost(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                   const CefBrowserSettings& settings);
    ~CefBrowserHost() override;

private:
    friend class CefContext;
    friend class CefHostSignals;
    friend class ContextMenuRunner;
    friend class OptionPopup;

    void Create(int nIdentifier, const CefString& url);
    void CloseNow(bool bCallback);
    CefRefPtr<CefRenderHandler> GetRenderHandler();
    // The view size the render handler asks for, clamped to 1..16384; the current size when it
    // answers false.
    void QueryViewSize(int& nWidth, int& nHeight);
    void AddDamage(const cairo_region_t* pDamage);
    void AddWholeView();
    // Draws the damage so far from WebKit's backing store at once, then asks for a fresh frame
    // to mend it (RequestFrame).
    void PaintNow();
    // On a transparent view WebKit's backing store blends each partial update over the frame
    // before (until the view is resized), so what a page hides or removes keeps its old pixels
    // there. The web process's snapshot of the visible view paints every pixel afresh: it
    // replaces the parts drawn from the backing store since the last one. One frame is asked
    // for at a time; what is drawn meanwhile waits for the next.
    void RequestFrame();
    void AddStale(const cairo_region_t* pStale);
    void PaintFrame(cairo_surface_t* pFrame, cairo_region_t* pStale);
    void OnCursor(GdkCursor* pCursor);
    // The screen position of a view point, from the render handler.
    void ToScreen(int nX, int nY, double& dScreenX, double& dScreenY);

    const CefWindowInfo m_windowInfo;
    const CefBrowserSettings m_settings;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex: set from creation to close.
    CefBrowser* m_pBrowser = nullptr;
    CefRefPtr<CefClient> m_client;
    CefString m_url;
    bool m_bLoading = false;
    // UI thread only.
    bool m_bCommitted = false;
    GtkWidget* m_pWindow = nullptr;
    WebKitWebView* m_pView = nullptr;
    std::unique_ptr<OffscreenCanvas> m_canvas;
    std::unique_ptr<InputSynthesizer> m_input;
    std::unique_ptr<OptionPopup> m_popup;
    std::unique_ptr<ContextMenuRunner> m_contextMenu;
    // Damage not painted yet and the idle source that paints it (0: none scheduled).
    cairo_region_t* m_pDamage = nullptr;
    unsigned m_nPaintSource = 0;
    // Parts drawn from the backing store and not yet mended from a fresh frame, and the frame
    // asked for and not come yet (null: none; cancelled when the browser closes).
    cairo_region_t* m_pStale = nullptr;
    GCancellable* m_pFrameRequest = nullptr;
    GdkCursor* m_pCursor = nullptr;
};
