/*
 * Hosts an offscreen browser page in a GTK drawing area: widget signals become browser events, and
 * browser paints become GL frames. CreateChildWindow comes first; the GL context is made when a
 * frame is first needed after realisation and dropped on unrealize. Browser paints and redraw
 * requests both end in the renderer's DrawFrame inside a GLContextScope. Input handlers feed the
 * page and the OnView hooks, and share the click state and the popup rectangles with the paint
 * code. The widget holds one reference to the object until its destroy signal.
 */
#include "workspace/PageWindow.h"

#include "base/MainWindowMessages.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/VirtualKeyMap.h"
#include "platform/gl/GlxViewContext.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Where the caption overlay's strip ends: a move above it shows the caption, below hides it.
constexpr int kCaptionNoticeHeight = 15;
// One notch of the wheel, as the page counts it.
constexpr int kWheelNotch = 120;

// A frame asked for is drawn this long after the first request, so requests in between join it.
constexpr int kRedrawDelayMs = 1;

// The keypad key values form one block in GDK, which also holds the keypad's Enter and arrows. Num
// Lock lies outside it, so KeyStateToEventFlags tests for it separately.
bool IsKeypad(guint keyval)
{
    return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9;
}

// Reads the lock state from the keymap at the time of the call, not from the event being handled.
std::uint32_t LockFlags(GtkWidget* widget)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
    std::uint32_t flags = 0;
    if (gdk_keymap_get_caps_lock_state(keymap))
        flags |= EVENTFLAG_CAPS_LOCK_ON;
    if (gdk_keymap_get_num_lock_state(keymap))
        flags |= EVENTFLAG_NUM_LOCK_ON;
    return flags;
}

std::uint32_t MouseFlags(GtkWidget* widget, guint state)
{
    return PageWindow::MouseFlagsToEventFlags(state, LockFlags(widget));
}

// The mouse button of a GDK button number; -1 for buttons the page does not know.
int ButtonType(guint button)
{
    switch (button) {
    case 1:
        return MBT_LEFT;
    case 2:
        return MBT_MIDDLE;
    case 3:
        return MBT_RIGHT;
    default:
        return -1;
    }
}

CefMouseEvent MouseEvent(int x, int y, std::uint32_t flags)
{
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    event.modifiers = flags;
    return event;
}

int Floor(double value)
{
    // Rounds down rather than towards zero: -0.5 becomes -1, so a point just outside the left or
    // top edge stays outside, where a plain cast would give 0.
    return static_cast<int>(std::floor(value));
}

} // namespace

// Nested so that the handlers can reach the window's private members. Each gets the object as user
// data, a plain pointer that stays valid because the widget's reference is dropped in OnDestroy.
struct PageWindow::Signals {
    static void OnRealize(GtkWidget* widget, PageWindow* self);
    static void OnUnrealize(GtkWidget* widget, PageWindow* self);
    static void OnDestroy(GtkWidget* widget, PageWindow* self);
    static void OnSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, PageWindow* self);
    static void OnHide(GtkWidget* widget, PageWindow* self);
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, PageWindow* self);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, PageWindow* self);
    static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, PageWindow* self);
    static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, PageWindow* self);
    static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, PageWindow* self);
    static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, PageWindow* self);
    static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, PageWindow* self);
    static gboolean OnFocus(GtkWidget* widget, GdkEventFocus* event, PageWindow* self);
    static gboolean OnGrabBroken(GtkWidget* widget, GdkEventGrabBroken* event, PageWindow* self);
};

// The window's context current for a scope; released at its end, the frame shown when asked.
class PageWindow::GLContextScope {
public:
    GLContextScope(IGLContext& context, bool bSwap)
        : m_context(context), m_bSwap(bSwap), m_bCurrent(context.MakeCurrent())
    {
    }
    ~GLContextScope()
    {
        // A context that could not be made current is not released. The context object must
        // outlive the scope, which holds it by reference.
        if (m_bCurrent)
            m_context.Release(m_bSwap);
    }
    // A copy would release the context a second time.
    GLContextScope(const GLContextScope&) = delete;
    GLContextScope& operator=(const GLContextScope&) = delete;
    explicit operator bool() const { return m_bCurrent; }

private:
    IGLContext& m_context;
    bool m_bSwap;
    bool m_bCurrent;
};

PageWindow::PageWindow(Behaviour behaviour) : m_behaviour(behaviour) {}

PageWindow::~PageWindow() = default;

// Makes the widget once per object at a time: a second call while it exists, a null parent or a
// parent that is not a GtkFixed gives false and changes nothing.
bool PageWindow::CreateChildWindow(GtkWidget* parent, const CefRect& rect)
{
    if (m_pWindow != nullptr || parent == nullptr || !GTK_IS_FIXED(parent))
        return false;
    m_pWindow = gtk_drawing_area_new();
    // Before the area is put into the realised parent, which realises it at once.
    m_pContext = GlxViewContext::ForArea(m_pWindow, m_behaviour.nDepthBits);
    gtk_widget_set_can_focus(m_pWindow, TRUE);
    gtk_widget_add_events(m_pWindow, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                         GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                         GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_widget_set_size_request(m_pWindow, std::max(rect.width, 1), std::max(rect.height, 1));
    // Connected after the default handler, so that the widget's GdkWindow exists when OnRealize
    // asks for it.
    g_signal_connect_after(m_pWindow, "realize", G_CALLBACK(Signals::OnRealize), this);
    g_signal_connect(m_pWindow, "unrealize", G_CALLBACK(Signals::OnUnrealize), this);
    g_signal_connect(m_pWindow, "destroy", G_CALLBACK(Signals::OnDestroy), this);
    g_signal_connect(m_pWindow, "size-allocate", G_CALLBACK(Signals::OnSizeAllocate), this);
    g_signal_connect(m_pWindow, "hide", G_CALLBACK(Signals::OnHide), this);
    g_signal_connect(m_pWindow, "draw", G_CALLBACK(Signals::OnDraw), this);
    g_signal_connect(m_pWindow, "button-press-event", G_CALLBACK(Signals::OnButtonPress), this);
    g_signal_connect(m_pWindow, "button-release-event", G_CALLBACK(Signals::OnButtonRelease), this);
    g_signal_connect(m_pWindow, "motion-notify-event", G_CALLBACK(Signals::OnMotion), this);
    g_signal_connect(m_pWindow, "leave-notify-event", G_CALLBACK(Signals::OnLeave), this);
    g_signal_connect(m_pWindow, "scroll-event", G_CALLBACK(Signals::OnScroll), this);
    // Press and release share one handler, which tells them apart by the event type; the two focus
    // signals do the same.
    g_signal_connect(m_pWindow, "key-press-event", G_CALLBACK(Signals::OnKey), this);
    g_signal_connect(m_pWindow, "key-release-event", G_CALLBACK(Signals::OnKey), this);
    g_signal_connect(m_pWindow, "focus-in-event", G_CALLBACK(Signals::OnFocus), this);
    g_signal_connect(m_pWindow, "focus-out-event", G_CALLBACK(Signals::OnFocus), this);
    g_signal_connect(m_pWindow, "grab-broken-event", G_CALLBACK(Signals::OnGrabBroken), this);
    // The handlers are connected before the area gets its parent and is shown, so the first
    // signals reach them.
    gtk_fixed_put(GTK_FIXED(parent), m_pWindow, rect.x, rect.y);
    // Stored before the widget is shown, so a first allocation of this same size does not count as
    // a resize.
    m_nWidth = std::max(rect.width, 1);
    m_nHeight = std::max(rect.height, 1);
    // The widget's own reference, taken before showing it can run handlers; OnDestroy gives it
    // back.
    AddRef();
    // Showing the widget may realise it, so InvalidateView can run before OnWindowCreated has.
    gtk_widget_show(m_pWindow);
    OnWindowCreated(m_pWindow);
    return true;
}

// The rectangle is that of the top-level window's GdkWindow in screen coordinates; false while
// there is no such window yet.
bool PageWindow::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect& rect)
{
    GtkWidget* top = m_pWindow != nullptr ? gtk_widget_get_toplevel(m_pWindow) : nullptr;
    GdkWindow* window = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    if (window == nullptr)
        return false;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    rect = CefRect(x, y, gdk_window_get_width(window), gdk_window_get_height(window));
    return true;
}

bool PageWindow::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect)
{
    if (m_pWindow == nullptr)
        return false;
    // Answers from the stored size, not the widget's allocation, so that a hidden window can
    // report 1 x 1.
    rect = CefRect(0, 0, m_nWidth, m_nHeight);
    return true;
}

bool PageWindow::GetScreenPoint(CefRefPtr<CefBrowser>, int nViewX, int nViewY, int& nScreenX, int& nScreenY)
{
    GdkWindow* window = m_pWindow != nullptr ? gtk_widget_get_window(m_pWindow) : nullptr;
    if (window == nullptr)
        return false;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(window, &x, &y);
    // With the window's origin at (200, 100), the view point (15, 30) becomes (215, 130).
    nScreenX = x + nViewX;
    nScreenY = y + nViewY;
    return true;
}

// Showing needs no work, as the rectangle arrives through OnPopupSize. On hiding, the list's
// pixels are still in the page texture, so the view is painted again to cover them.
void PageWindow::OnPopupShow(CefRefPtr<CefBrowser> browser, bool bShow)
{
    if (bShow)
        return;
    ForgetPopup();
    if (browser)
        browser->GetHost()->Invalidate(PET_VIEW);
}

void PageWindow::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect)
{
    if (rect.width < 1 || rect.height < 1)
        return;
    PageRenderer& renderer = Renderer();
    // Both rectangles are kept: the fitted one says where the list is drawn, and the reported one
    // is where the browser expects mouse points.
    renderer.m_reportedPopupRect = rect;
    renderer.m_popupRect = FitPopupRect(rect, m_nWidth, m_nHeight);
}

void PageWindow::OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                         const void* pBuffer, int nWidth, int nHeight)
{
    if (pBuffer == nullptr || nWidth <= 0 || nHeight <= 0)
        return;
    PageRenderer& renderer = Renderer();
    // A paint that arrives from inside the Invalidate call below. The outer call already has the
    // context current and will draw the frame, so uploading is enough.
    if (m_bPaintingPopup) {
        renderer.UploadPaint(type, dirtyRects, pBuffer, nWidth, nHeight);
        return;
    }
    if (!MakeGLContext())
        return;
    // Declared before the upload and the drawing, so that the finished frame is shown when the
    // scope ends.
    const GLContextScope scope(*m_pContext, true);
    if (!scope)
        return;
    renderer.UploadPaint(type, dirtyRects, pBuffer, nWidth, nHeight);
    // A view paint may have overwritten the open list in the texture, so the list is painted again
    // before the frame is drawn.
    if (type == PET_VIEW && renderer.m_popupRect.width > 0 && renderer.m_popupRect.height > 0 && browser) {
        // The flag covers just this call. A popup paint that arrives later takes the normal path
        // and draws a frame of its own.
        m_bPaintingPopup = true;
        browser->GetHost()->Invalidate(PET_POPUP);
        m_bPaintingPopup = false;
    }
    renderer.DrawFrame();
}

void PageWindow::RequestRedraw()
{
    OnRedrawAsked();
    // The posted tasks copy this reference, which keeps the object alive until they have run.
    const CefRefPtr<PageWindow> self(this);
    // Other threads hand the request over and it starts again on the UI thread, so
    // m_bRedrawPending is not touched here from another thread.
    if (!CefCurrentlyOn(TID_UI)) {
        FunctionTask::Post([self] { self->RequestRedraw(); });
        return;
    }
    // Three requests before the delayed task runs give one frame, not three.
    if (m_bRedrawPending)
        return;
    m_bRedrawPending = true;
    // If the task could not be posted, a flag left set would block later requests.
    if (!FunctionTask::Post([self] { self->DrawFrame(); }, kRedrawDelayMs))
        m_bRedrawPending = false;
}

void PageWindow::DrawFrame()
{
    // Cleared before drawing, so that a request made during the frame gets a frame of its own.
    m_bRedrawPending = false;
    if (!MakeGLContext())
        return;
    const GLContextScope scope(*m_pContext, true);
    if (scope)
        Renderer().DrawFrame();
}

// With a browser, the view is asked for a new paint and OnPaint draws the frame; without one, the
// frame is drawn at once. Unlike RequestRedraw, this does not change threads, so it has to be
// called on the UI thread.
void PageWindow::InvalidateView()
{
    OnRedrawAsked();
    if (const CefRefPtr<CefBrowserHost> host = Host())
        host->Invalidate(PET_VIEW);
    else
        DrawFrame();
}

bool PageWindow::MakeGLContext()
{
    // Being called before realisation does not use up the one attempt.
    if (m_pWindow == nullptr || !gtk_widget_get_realized(m_pWindow))
        return false;
    // After a failure m_pContext is null, so later calls return false here without reporting the
    // error again.
    if (m_bGLTried)
        return m_pContext != nullptr;
    m_bGLTried = true;
    // The order matters: Create makes the context, and CreateGLContext then sets up what is drawn
    // with it.
    if (m_pContext != nullptr && m_pContext->Create() && CreateGLContext())
        return true;
    OnNoGLContext();
    m_pContext.reset();
    return false;
}

void PageWindow::ReleaseGLContext()
{
    if (m_pContext != nullptr && m_bGLTried) {
        // The scope has to end before the reset below, because its destructor still calls the
        // context. No frame is shown.
        const GLContextScope scope(*m_pContext, false);
        if (scope)
            ReleaseGLObjects();
    }
    m_pContext.reset();
    m_bGLTried = false;
}

void PageWindow::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor)
{
    GdkWindow* window = m_pWindow != nullptr ? gtk_widget_get_window(m_pWindow) : nullptr;
    if (window != nullptr)
        gdk_window_set_cursor(window, cursor);
}

void PageWindow::OnBeforeClose(CefRefPtr<CefBrowser>)
{
    // Destroying the widget unrealises it, which releases the GL context, and then emits destroy,
    // which clears m_pWindow and drops the widget's reference.
    if (m_pWindow != nullptr)
        gtk_widget_destroy(m_pWindow);
}

CefWindowHandle PageWindow::GetWindowHandle()
{
    return m_pWindow;
}

// Moves the list into the view without changing its size. In an 800 x 600 view, a list 100 wide at
// x = 750 moves to x = 700.
CefRect PageWindow::FitPopupRect(const CefRect& rect, int nViewWidth, int nViewHeight)
{
    CefRect fitted = rect;
    fitted.x = std::max(fitted.x, 0);
    fitted.y = std::max(fitted.y, 0);
    if (fitted.x + fitted.width > nViewWidth)
        fitted.x = nViewWidth - fitted.width;
    if (fitted.y + fitted.height > nViewHeight)
        fitted.y = nViewHeight - fitted.height;
    // A list larger than the view got a negative position above: 900 wide in 800 gives -100. It
    // goes back to 0, and its far end falls outside the view.
    fitted.x = std::max(fitted.x, 0);
    fitted.y = std::max(fitted.y, 0);
    return fitted;
}

// GDK reports the state from just before the event, so the flags of a press do not yet include the
// button being pressed.
std::uint32_t PageWindow::MouseFlagsToEventFlags(unsigned int nState, std::uint32_t lockFlags)
{
    std::uint32_t flags = lockFlags;
    if (nState & GDK_CONTROL_MASK)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (nState & GDK_SHIFT_MASK)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (nState & GDK_MOD1_MASK)
        flags |= EVENTFLAG_ALT_DOWN;
    if (nState & GDK_BUTTON1_MASK)
        flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
    if (nState & GDK_BUTTON2_MASK)
        flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    if (nState & GDK_BUTTON3_MASK)
        flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
    return flags;
}

std::uint32_t PageWindow::KeyStateToEventFlags(unsigned int nKeyval, unsigned int nState,
                                               std::uint32_t lockFlags)
{
    std::uint32_t flags = lockFlags;
    if (nState & GDK_SHIFT_MASK)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (nState & GDK_CONTROL_MASK)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (nState & GDK_MOD1_MASK)
        flags |= EVENTFLAG_ALT_DOWN;
    // Num Lock is counted as a keypad key although its key value lies outside the tested range.
    if (IsKeypad(nKeyval) || nKeyval == GDK_KEY_Num_Lock)
        flags |= EVENTFLAG_IS_KEY_PAD;
    // The side is reported just for the modifier keys themselves, as the other keys here have no
    // left or right twin.
    switch (nKeyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Control_L:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Super_L:
        flags |= EVENTFLAG_IS_LEFT;
        break;
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Super_R:
        flags |= EVENTFLAG_IS_RIGHT;
        break;
    default:
        break;
    }
    return flags;
}

// Asked for anew at each use and not stored, since there may be no browser at the time; callers
// have to test the result for null.
CefRefPtr<CefBrowserHost> PageWindow::Host()
{
    const CefRefPtr<CefBrowser> browser = GetPageBrowser();
    return browser ? browser->GetHost() : nullptr;
}

bool PageWindow::PointInPopup(int x, int y)
{
    const CefRect& popup = Renderer().m_popupRect;
    // The right and bottom edges are outside: x = 700 with width 100 covers 700 to 799. An empty
    // rectangle contains no point, so this is false while no list is open.
    return x >= popup.x && x < popup.x + popup.width && y >= popup.y && y < popup.y + popup.height;
}

// Undoes the shift made by FitPopupRect. If the browser put the list at x = 750 and it is drawn at
// 700, a point at 710 becomes 760. Points beside the list stay as they are.
void PageWindow::PopupToViewPoint(int& x, int& y)
{
    if (!PointInPopup(x, y))
        return;
    const PageRenderer& renderer = Renderer();
    x += renderer.m_reportedPopupRect.x - renderer.m_popupRect.x;
    y += renderer.m_reportedPopupRect.y - renderer.m_popupRect.y;
}

// Tells whether the point or the time is too far from the stored click to continue it. With a
// distance of 5 and a time of 400 ms, a second press 3 pixels away after 300 ms still counts. It
// reads the widget's settings, so m_pWindow must not be null.
bool PageWindow::ClickCancelled(int x, int y, std::uint32_t nTime) const
{
    gint distance = 0;
    gint interval = 0;
    g_object_get(gtk_widget_get_settings(m_pWindow), "gtk-double-click-distance", &distance,
                 "gtk-double-click-time", &interval, nullptr);
    // The times are unsigned, so the difference stays right when the event clock wraps round to 0.
    return std::abs(m_click.x - x) > distance || std::abs(m_click.y - y) > distance ||
           nTime - m_click.nTime > static_cast<std::uint32_t>(interval);
}

// Both rectangles are emptied together; otherwise the difference between them would still count as
// a shift in OnButtonRelease.
void PageWindow::ForgetPopup()
{
    PageRenderer& renderer = Renderer();
    renderer.m_popupRect = CefRect();
    renderer.m_reportedPopupRect = CefRect();
}

void PageWindow::Signals::OnRealize(GtkWidget* widget, PageWindow* self)
{
    // The window's GL context draws into this window.
    gdk_window_ensure_native(gtk_widget_get_window(widget));
    // Asks for the first picture, now that there is a window to draw into.
    self->InvalidateView();
}

void PageWindow::Signals::OnUnrealize(GtkWidget*, PageWindow* self)
{
    // Runs before GTK's own unrealize handler takes the GdkWindow away, so the context can still
    // be made current to free its objects.
    self->ReleaseGLContext();
}

void PageWindow::Signals::OnDestroy(GtkWidget* widget, PageWindow* self)
{
    // The hook runs while m_pWindow is still set and the object is still referenced.
    self->OnWindowDestroyed(widget);
    self->m_pWindow = nullptr;
    // May delete the object, so self must not be used afterwards.
    self->Release();
}

void PageWindow::Signals::OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, PageWindow* self)
{
    if (allocation->width == self->m_nWidth && allocation->height == self->m_nHeight)
        return;
    // Stored before WasResized, because the browser then asks GetViewRect, which answers from
    // these fields.
    self->m_nWidth = allocation->width;
    self->m_nHeight = allocation->height;
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->WasResized();
}

void PageWindow::Signals::OnHide(GtkWidget*, PageWindow* self)
{
    // A hidden page keeps its state but not a full-size picture: at 1 x 1 the browser and the
    // web process drop their backing stores. Showing the window again allocates its real size,
    // which reaches the browser as any resize does.
    if (self->m_nWidth == 1 && self->m_nHeight == 1)
        return;
    self->m_nWidth = 1;
    self->m_nHeight = 1;
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->WasResized();
}

gboolean PageWindow::Signals::OnDraw(GtkWidget*, cairo_t*, PageWindow* self)
{
    // Nothing is drawn with cairo: the picture comes from GL, and TRUE stops further handling of
    // the signal.
    self->InvalidateView();
    return TRUE;
}

gboolean PageWindow::Signals::OnButtonPress(GtkWidget* widget, GdkEventButton* event, PageWindow* self)
{
    const int type = ButtonType(event->button);
    // GDK adds separate double and triple press events to the ordinary ones. They are dropped,
    // since the clicks are counted below.
    if (event->type != GDK_BUTTON_PRESS || type < 0)
        return TRUE;
    // Key events go to the focused widget, so a click has to bring the focus here.
    gtk_widget_grab_focus(widget);
    const CefRefPtr<CefBrowserHost> host = self->Host();
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    const std::uint32_t flags = MouseFlags(widget, event->state);
    // A press with Shift is kept from the page and goes to the view alone. The flag makes the
    // matching release skip the page too, even if Shift has been let go by then.
    if (event->state & GDK_SHIFT_MASK) {
        self->m_bShiftPress = true;
    } else if (host) {
        Click& click = self->m_click;
        // The same button, near enough and soon enough, raises the count to 2, 3 and so on. The
        // position stays that of the first press while the time moves on, so slow drift across
        // several clicks still ends the series.
        if (!self->ClickCancelled(x, y, event->time) && click.nButton == type) {
            ++click.nCount;
        } else {
            click.x = x;
            click.y = y;
            click.nCount = 1;
        }
        click.nTime = event->time;
        click.nButton = type;
        // Remembered for the release, which has to know whether the press point was shifted.
        self->m_bPressOutsidePopup = !self->PointInPopup(x, y);
        int viewX = x;
        int viewY = y;
        self->PopupToViewPoint(viewX, viewY);
        host->SendMouseClickEvent(MouseEvent(viewX, viewY, flags), static_cast<cef_mouse_button_type_t>(type),
                                  false, click.nCount);
    }
    // The view gets the point as it is in the window, without the popup shift, and hears of the
    // press after the page.
    if (host)
        self->OnViewButtonPress(type, x, y, flags, event->time);
    return TRUE;
}

gboolean PageWindow::Signals::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, PageWindow* self)
{
    const int type = ButtonType(event->button);
    if (type < 0)
        return TRUE;
    const CefRefPtr<CefBrowserHost> host = self->Host();
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    const std::uint32_t flags = MouseFlags(widget, event->state);
    if (self->m_bShiftPress) {
        self->m_bShiftPress = false;
        // The redraw ends in InvalidateView, so the page is painted again after the view has been
        // used.
        gtk_widget_queue_draw(widget);
    } else if (host) {
        const PageRenderer& renderer = self->Renderer();
        const bool popupShifted = renderer.m_reportedPopupRect.x != renderer.m_popupRect.x ||
                                  renderer.m_reportedPopupRect.y != renderer.m_popupRect.y;
        // The press was sent unshifted, but this release would be shifted by PopupToViewPoint, so
        // the page would see a jump between the two. The handler ends here instead.
        if (self->m_bPressOutsidePopup && self->PointInPopup(x, y) && popupShifted)
            return TRUE;
        int viewX = x;
        int viewY = y;
        self->PopupToViewPoint(viewX, viewY);
        // Sends the count stored by the press, or 0 when a move has cancelled the click since.
        host->SendMouseClickEvent(MouseEvent(viewX, viewY, flags), static_cast<cef_mouse_button_type_t>(type),
                                  true, self->m_click.nCount);
    }
    if (host)
        self->OnViewButtonRelease(type, x, y, flags, event->time);
    return TRUE;
}

gboolean PageWindow::Signals::OnMotion(GtkWidget* widget, GdkEventMotion* event, PageWindow* self)
{
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    // At y = 14 the caption is shown, at y = 15 it is hidden.
    const std::uint32_t notice =
        y < kCaptionNoticeHeight ? MainWindowMessage::ShowCaption : MainWindowMessage::HideCaption;
    // The behaviour decides whether the main window hears of the move before or after the page;
    // one of the two tests sends the notice.
    if (self->m_behaviour.bNoticeBeforeMove)
        SendMainWindowMessage(notice);
    // A move too far away or too late ends the click series. The count goes back to 0, so the next
    // press starts at 1.
    if (self->ClickCancelled(x, y, event->time))
        self->m_click = Click{0, 0, 0, 0, self->m_click.nButton};
    if (const CefRefPtr<CefBrowserHost> host = self->Host()) {
        const std::uint32_t flags = MouseFlags(widget, event->state);
        int viewX = x;
        int viewY = y;
        self->PopupToViewPoint(viewX, viewY);
        host->SendMouseMoveEvent(MouseEvent(viewX, viewY, flags), false);
        self->OnViewMouseMove(x, y, flags, event->time);
    }
    if (!self->m_behaviour.bNoticeBeforeMove)
        SendMainWindowMessage(notice);
    return TRUE;
}

gboolean PageWindow::Signals::OnLeave(GtkWidget* widget, GdkEventCrossing* event, PageWindow* self)
{
    // Crossings caused by a grab, or into a child window, do not mean that the pointer has left
    // the page.
    if (event->mode != GDK_CROSSING_NORMAL || event->detail == GDK_NOTIFY_INFERIOR)
        return FALSE;
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    if (self->ClickCancelled(x, y, event->time))
        self->m_click = Click{0, 0, 0, 0, self->m_click.nButton};
    // The last argument tells the page that the mouse has left, so that it can end its hover
    // state.
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendMouseMoveEvent(MouseEvent(x, y, MouseFlags(widget, event->state)), true);
    return FALSE;
}

gboolean PageWindow::Signals::OnScroll(GtkWidget* widget, GdkEventScroll* event, PageWindow* self)
{
    // FALSE leaves the event to the parent widgets.
    if (!self->m_behaviour.bForwardWheel)
        return FALSE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = kWheelNotch;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -kWheelNotch;
    else
        return FALSE;
    // Without a browser the wheel is still consumed, so it does not scroll a parent.
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    int x = Floor(event->x);
    int y = Floor(event->y);
    self->PopupToViewPoint(x, y);
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    const std::uint32_t flags = MouseFlags(widget, event->state);
    // Shift turns the notch sideways: up with Shift sends (120, 0), without it (0, 120). The view
    // gets the plain delta in both cases.
    host->SendMouseWheelEvent(MouseEvent(x, y, flags), shift ? delta : 0, shift ? 0 : delta);
    self->OnViewWheel(x, y, delta, flags, event->time);
    return TRUE;
}

gboolean PageWindow::Signals::OnKey(GtkWidget* widget, GdkEventKey* event, PageWindow* self)
{
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    const bool press = event->type == GDK_KEY_PRESS;
    CefKeyEvent key;
    key.modifiers = KeyStateToEventFlags(event->keyval, event->state, LockFlags(widget));
    key.native_key_code = event->hardware_keycode;
    key.windows_key_code = VirtualKeyMap::ToVirtualKey(event->keyval);
    // A key without a virtual key code goes neither to the view nor to the page as a key, but it
    // may still type a character below.
    if (key.windows_key_code != 0) {
        if (press)
            self->OnViewKeyPress(key.windows_key_code, key.modifiers);
        else
            self->OnViewKeyRelease(key.windows_key_code);
    }
    key.is_system_key = (event->state & GDK_MOD1_MASK) != 0 ? 1 : 0;
    if (key.windows_key_code != 0) {
        key.type = press ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
        host->SendKeyEvent(key);
    }
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
    // Control characters and delete are no text, and a character above 0xFFFF does not fit the
    // 16-bit field. With Control or Alt held, the key counts as a shortcut.
    const bool typesText = character >= 0x20 && character != 0x7F && character <= 0xFFFF &&
                           (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0;
    if (press && typesText) {
        // The same event is reused for the text, now with the character in place of the virtual
        // key: typing "a" sends 97. It has to follow the key-down event.
        key.type = KEYEVENT_CHAR;
        key.windows_key_code = static_cast<int>(character);
        key.character = static_cast<char16_t>(character);
        key.unmodified_character = key.character;
        host->SendKeyEvent(key);
    }
    const bool arrow = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_Right ||
                       event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_Down;
    if (press && arrow && self->m_behaviour.bArrowKeysRedraw)
        self->InvalidateView();
    return TRUE;
}

gboolean PageWindow::Signals::OnFocus(GtkWidget*, GdkEventFocus* event, PageWindow* self)
{
    // The view is told even when there is no browser.
    if (event->in == 0)
        self->OnViewFocusLost();
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendFocusEvent(event->in != 0);
    return FALSE;
}

gboolean PageWindow::Signals::OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, PageWindow* self)
{
    // The page was not told of a Shift press, so it has no capture to lose.
    if (self->m_bShiftPress)
        return FALSE;
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendCaptureLostEvent();
    return FALSE;
}
