#include "workspace/PageWindow.h"

#include "base/MainWindowMessages.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/VirtualKeyMap.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Where the caption overlay's strip ends: a move above it shows the caption, below hides it.
constexpr int kCaptionNoticeHeight = 15;
// One notch of the wheel, as the page counts it.
constexpr int kWheelNotch = 120;

// The window colour of the desktop's light scheme, under the page where it is transparent.
constexpr double kWindowColour[3] = {1.0, 1.0, 1.0};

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
    std::uint32_t flags = LockFlags(widget);
    if (state & GDK_CONTROL_MASK)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (state & GDK_SHIFT_MASK)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (state & GDK_MOD1_MASK)
        flags |= EVENTFLAG_ALT_DOWN;
    if (state & GDK_BUTTON1_MASK)
        flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
    if (state & GDK_BUTTON2_MASK)
        flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
    if (state & GDK_BUTTON3_MASK)
        flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
    return flags;
}

bool IsKeypad(guint keyval)
{
    return keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9;
}

std::uint32_t KeyFlags(GtkWidget* widget, const GdkEventKey* event)
{
    std::uint32_t flags = LockFlags(widget);
    if (event->state & GDK_SHIFT_MASK)
        flags |= EVENTFLAG_SHIFT_DOWN;
    if (event->state & GDK_CONTROL_MASK)
        flags |= EVENTFLAG_CONTROL_DOWN;
    if (event->state & GDK_MOD1_MASK)
        flags |= EVENTFLAG_ALT_DOWN;
    if (IsKeypad(event->keyval) || event->keyval == GDK_KEY_Num_Lock)
        flags |= EVENTFLAG_IS_KEY_PAD;
    switch (event->keyval) {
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
    return static_cast<int>(std::floor(value));
}

// Copies the part of a BGRA buffer inside rect into surface, which has the buffer's size.
void CopyRect(cairo_surface_t* surface, const void* buffer, int width, int height, const CefRect& rect)
{
    const int left = std::max(rect.x, 0);
    const int top = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, width);
    const int bottom = std::min(rect.y + rect.height, height);
    if (left >= right || top >= bottom)
        return;
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const auto* source = static_cast<const unsigned char*>(buffer);
    for (int row = top; row < bottom; ++row) {
        std::memcpy(target + static_cast<std::size_t>(row) * stride + left * 4,
                    source + (static_cast<std::size_t>(row) * width + left) * 4,
                    static_cast<std::size_t>(right - left) * 4);
    }
    cairo_surface_mark_dirty_rectangle(surface, left, top, right - left, bottom - top);
}

// A surface of the given size holding the whole buffer.
cairo_surface_t* SurfaceOf(const void* buffer, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    CopyRect(surface, buffer, width, height, CefRect(0, 0, width, height));
    return surface;
}

void DropSurface(cairo_surface_t*& surface)
{
    if (surface != nullptr)
        cairo_surface_destroy(surface);
    surface = nullptr;
}

} // namespace

struct PageWindow::Signals {
    static void OnRealize(GtkWidget* widget, PageWindow* self);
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

PageWindow::~PageWindow()
{
    DropSurface(m_pView);
    DropSurface(m_pPopup);
}

bool PageWindow::CreateChildWindow(GtkWidget* parent, const CefRect& rect)
{
    if (m_pWindow != nullptr || parent == nullptr || !GTK_IS_FIXED(parent))
        return false;
    m_pWindow = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_pWindow, TRUE);
    gtk_widget_add_events(m_pWindow, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                         GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                         GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_widget_set_size_request(m_pWindow, std::max(rect.width, 1), std::max(rect.height, 1));
    g_signal_connect_after(m_pWindow, "realize", G_CALLBACK(Signals::OnRealize), this);
    g_signal_connect(m_pWindow, "destroy", G_CALLBACK(Signals::OnDestroy), this);
    g_signal_connect(m_pWindow, "size-allocate", G_CALLBACK(Signals::OnSizeAllocate), this);
    g_signal_connect(m_pWindow, "hide", G_CALLBACK(Signals::OnHide), this);
    g_signal_connect(m_pWindow, "draw", G_CALLBACK(Signals::OnDraw), this);
    g_signal_connect(m_pWindow, "button-press-event", G_CALLBACK(Signals::OnButtonPress), this);
    g_signal_connect(m_pWindow, "button-release-event", G_CALLBACK(Signals::OnButtonRelease), this);
    g_signal_connect(m_pWindow, "motion-notify-event", G_CALLBACK(Signals::OnMotion), this);
    g_signal_connect(m_pWindow, "leave-notify-event", G_CALLBACK(Signals::OnLeave), this);
    g_signal_connect(m_pWindow, "scroll-event", G_CALLBACK(Signals::OnScroll), this);
    g_signal_connect(m_pWindow, "key-press-event", G_CALLBACK(Signals::OnKey), this);
    g_signal_connect(m_pWindow, "key-release-event", G_CALLBACK(Signals::OnKey), this);
    g_signal_connect(m_pWindow, "focus-in-event", G_CALLBACK(Signals::OnFocus), this);
    g_signal_connect(m_pWindow, "focus-out-event", G_CALLBACK(Signals::OnFocus), this);
    g_signal_connect(m_pWindow, "grab-broken-event", G_CALLBACK(Signals::OnGrabBroken), this);
    gtk_fixed_put(GTK_FIXED(parent), m_pWindow, rect.x, rect.y);
    m_nWidth = std::max(rect.width, 1);
    m_nHeight = std::max(rect.height, 1);
    AddRef();
    gtk_widget_show(m_pWindow);
    OnWindowCreated(m_pWindow);
    return true;
}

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
    nScreenX = x + nViewX;
    nScreenY = y + nViewY;
    return true;
}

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
    if (m_pWindow != nullptr)
        gtk_widget_queue_draw_area(m_pWindow, m_popupRect.x, m_popupRect.y, m_popupRect.width,
                                   m_popupRect.height);
    m_reportedPopupRect = rect;
    m_popupRect = FitPopupRect(rect, m_nWidth, m_nHeight);
}

void PageWindow::OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirtyRects,
                         const void* pBuffer, int nWidth, int nHeight)
{
    if (pBuffer == nullptr || nWidth <= 0 || nHeight <= 0)
        return;
    if (type == PET_POPUP) {
        if (m_popupRect.width <= 0 || m_popupRect.height <= 0)
            return;
        DropSurface(m_pPopup);
        m_pPopup = SurfaceOf(pBuffer, nWidth, nHeight);
        if (m_pWindow != nullptr)
            gtk_widget_queue_draw_area(m_pWindow, m_popupRect.x, m_popupRect.y, m_popupRect.width,
                                       m_popupRect.height);
        return;
    }
    if (ShowSharedPicture(pBuffer, dirtyRects))
        return;
    if (m_pView == nullptr || cairo_image_surface_get_width(m_pView) != nWidth ||
        cairo_image_surface_get_height(m_pView) != nHeight) {
        DropSurface(m_pView);
        m_pView = SurfaceOf(pBuffer, nWidth, nHeight);
        if (m_pWindow != nullptr)
            gtk_widget_queue_draw(m_pWindow);
        return;
    }
    cairo_surface_flush(m_pView);
    for (const CefRect& rect : dirtyRects) {
        CopyRect(m_pView, pBuffer, nWidth, nHeight, rect);
        if (m_pWindow != nullptr)
            gtk_widget_queue_draw_area(m_pWindow, rect.x, rect.y, rect.width, rect.height);
    }
}

bool PageWindow::ShowSharedPicture(const void* pBuffer, const RectList& dirtyRects)
{
    const CefRefPtr<CefBrowserHost> host = Host();
    cairo_surface_t* pPicture = host ? host->GetViewPicture() : nullptr;
    if (pPicture == nullptr)
        return false;
    if (cairo_image_surface_get_data(pPicture) != pBuffer) {
        cairo_surface_destroy(pPicture);
        return false;
    }
    if (pPicture == m_pView) {
        cairo_surface_destroy(pPicture);
    } else {
        DropSurface(m_pView);
        m_pView = pPicture;
        if (m_pWindow != nullptr)
            gtk_widget_queue_draw(m_pWindow);
        return true;
    }
    if (m_pWindow != nullptr)
        for (const CefRect& rect : dirtyRects)
            gtk_widget_queue_draw_area(m_pWindow, rect.x, rect.y, rect.width, rect.height);
    return true;
}

void PageWindow::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor)
{
    GdkWindow* window = m_pWindow != nullptr ? gtk_widget_get_window(m_pWindow) : nullptr;
    if (window != nullptr)
        gdk_window_set_cursor(window, cursor);
}

void PageWindow::OnBeforeClose(CefRefPtr<CefBrowser>)
{
    if (m_pWindow != nullptr)
        gtk_widget_destroy(m_pWindow);
}

CefWindowHandle PageWindow::GetWindowHandle()
{
    return m_pWindow;
}

CefRect PageWindow::FitPopupRect(const CefRect& rect, int nViewWidth, int nViewHeight)
{
    CefRect fitted = rect;
    fitted.x = std::max(fitted.x, 0);
    fitted.y = std::max(fitted.y, 0);
    if (fitted.x + fitted.width > nViewWidth)
        fitted.x = nViewWidth - fitted.width;
    if (fitted.y + fitted.height > nViewHeight)
        fitted.y = nViewHeight - fitted.height;
    fitted.x = std::max(fitted.x, 0);
    fitted.y = std::max(fitted.y, 0);
    return fitted;
}

CefRefPtr<CefBrowserHost> PageWindow::Host()
{
    const CefRefPtr<CefBrowser> browser = GetPageBrowser();
    return browser ? browser->GetHost() : nullptr;
}

bool PageWindow::PointInPopup(int x, int y) const
{
    return x >= m_popupRect.x && x < m_popupRect.x + m_popupRect.width && y >= m_popupRect.y &&
           y < m_popupRect.y + m_popupRect.height;
}

void PageWindow::PopupToViewPoint(int& x, int& y) const
{
    if (!PointInPopup(x, y))
        return;
    x += m_reportedPopupRect.x - m_popupRect.x;
    y += m_reportedPopupRect.y - m_popupRect.y;
}

bool PageWindow::ClickCancelled(int x, int y, std::uint32_t nTime) const
{
    gint distance = 0;
    gint interval = 0;
    g_object_get(gtk_widget_get_settings(m_pWindow), "gtk-double-click-distance", &distance,
                 "gtk-double-click-time", &interval, nullptr);
    return std::abs(m_click.x - x) > distance || std::abs(m_click.y - y) > distance ||
           nTime - m_click.nTime > static_cast<std::uint32_t>(interval);
}

void PageWindow::ForgetPopup()
{
    if (m_pWindow != nullptr)
        gtk_widget_queue_draw_area(m_pWindow, m_popupRect.x, m_popupRect.y, m_popupRect.width,
                                   m_popupRect.height);
    m_popupRect = CefRect();
    m_reportedPopupRect = CefRect();
    DropSurface(m_pPopup);
}

void PageWindow::Signals::OnRealize(GtkWidget* widget, PageWindow*)
{
    // The 3D view draws into this window with a GL context of its own.
    gdk_window_ensure_native(gtk_widget_get_window(widget));
}

void PageWindow::Signals::OnDestroy(GtkWidget* widget, PageWindow* self)
{
    self->OnWindowDestroyed(widget);
    self->m_pWindow = nullptr;
    self->Release();
}

void PageWindow::Signals::OnSizeAllocate(GtkWidget*, GdkRectangle* allocation, PageWindow* self)
{
    if (allocation->width == self->m_nWidth && allocation->height == self->m_nHeight)
        return;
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
    DropSurface(self->m_pView);
    if (self->m_nWidth == 1 && self->m_nHeight == 1)
        return;
    self->m_nWidth = 1;
    self->m_nHeight = 1;
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->WasResized();
}

gboolean PageWindow::Signals::OnDraw(GtkWidget*, cairo_t* cr, PageWindow* self)
{
    cairo_set_source_rgb(cr, kWindowColour[0], kWindowColour[1], kWindowColour[2]);
    cairo_paint(cr);
    if (self->m_pView != nullptr) {
        cairo_set_source_surface(cr, self->m_pView, 0, 0);
        cairo_paint(cr);
    }
    if (self->m_pPopup != nullptr) {
        const CefRect& rect = self->m_popupRect;
        cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
        cairo_clip(cr);
        cairo_set_source_surface(cr, self->m_pPopup, rect.x, rect.y);
        cairo_paint(cr);
    }
    return TRUE;
}

gboolean PageWindow::Signals::OnButtonPress(GtkWidget* widget, GdkEventButton* event, PageWindow* self)
{
    const int type = ButtonType(event->button);
    if (event->type != GDK_BUTTON_PRESS || type < 0)
        return TRUE;
    gtk_widget_grab_focus(widget);
    if (event->state & GDK_SHIFT_MASK) {
        self->m_bShiftPress = true;
        return TRUE;
    }
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    Click& click = self->m_click;
    if (!self->ClickCancelled(x, y, event->time) && click.nButton == type) {
        ++click.nCount;
    } else {
        click.x = x;
        click.y = y;
        click.nCount = 1;
    }
    click.nTime = event->time;
    click.nButton = type;
    self->m_bPressOutsidePopup = !self->PointInPopup(x, y);
    int viewX = x;
    int viewY = y;
    self->PopupToViewPoint(viewX, viewY);
    host->SendMouseClickEvent(MouseEvent(viewX, viewY, MouseFlags(widget, event->state)),
                              static_cast<cef_mouse_button_type_t>(type), false, click.nCount);
    return TRUE;
}

gboolean PageWindow::Signals::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, PageWindow* self)
{
    const int type = ButtonType(event->button);
    if (type < 0)
        return TRUE;
    if (self->m_bShiftPress) {
        self->m_bShiftPress = false;
        gtk_widget_queue_draw(widget);
        return TRUE;
    }
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    int x = Floor(event->x);
    int y = Floor(event->y);
    const bool popupShifted = self->m_reportedPopupRect.x != self->m_popupRect.x ||
                              self->m_reportedPopupRect.y != self->m_popupRect.y;
    if (self->m_bPressOutsidePopup && self->PointInPopup(x, y) && popupShifted)
        return TRUE;
    self->PopupToViewPoint(x, y);
    host->SendMouseClickEvent(MouseEvent(x, y, MouseFlags(widget, event->state)),
                              static_cast<cef_mouse_button_type_t>(type), true, self->m_click.nCount);
    return TRUE;
}

gboolean PageWindow::Signals::OnMotion(GtkWidget* widget, GdkEventMotion* event, PageWindow* self)
{
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    const std::uint32_t notice =
        y < kCaptionNoticeHeight ? MainWindowMessage::ShowCaption : MainWindowMessage::HideCaption;
    if (self->m_behaviour.bNoticeBeforeMove)
        SendMainWindowMessage(notice);
    if (self->ClickCancelled(x, y, event->time))
        self->m_click = Click{0, 0, 0, 0, self->m_click.nButton};
    if (const CefRefPtr<CefBrowserHost> host = self->Host()) {
        int viewX = x;
        int viewY = y;
        self->PopupToViewPoint(viewX, viewY);
        host->SendMouseMoveEvent(MouseEvent(viewX, viewY, MouseFlags(widget, event->state)), false);
    }
    if (!self->m_behaviour.bNoticeBeforeMove)
        SendMainWindowMessage(notice);
    return TRUE;
}

gboolean PageWindow::Signals::OnLeave(GtkWidget* widget, GdkEventCrossing* event, PageWindow* self)
{
    if (event->mode != GDK_CROSSING_NORMAL || event->detail == GDK_NOTIFY_INFERIOR)
        return FALSE;
    const int x = Floor(event->x);
    const int y = Floor(event->y);
    if (self->ClickCancelled(x, y, event->time))
        self->m_click = Click{0, 0, 0, 0, self->m_click.nButton};
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendMouseMoveEvent(MouseEvent(x, y, MouseFlags(widget, event->state)), true);
    return FALSE;
}

gboolean PageWindow::Signals::OnScroll(GtkWidget* widget, GdkEventScroll* event, PageWindow* self)
{
    if (!self->m_behaviour.bForwardWheel)
        return FALSE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP)
        delta = kWheelNotch;
    else if (event->direction == GDK_SCROLL_DOWN)
        delta = -kWheelNotch;
    else
        return FALSE;
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    int x = Floor(event->x);
    int y = Floor(event->y);
    self->PopupToViewPoint(x, y);
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    host->SendMouseWheelEvent(MouseEvent(x, y, MouseFlags(widget, event->state)), shift ? delta : 0,
                              shift ? 0 : delta);
    return TRUE;
}

gboolean PageWindow::Signals::OnKey(GtkWidget* widget, GdkEventKey* event, PageWindow* self)
{
    const CefRefPtr<CefBrowserHost> host = self->Host();
    if (!host)
        return TRUE;
    const bool press = event->type == GDK_KEY_PRESS;
    CefKeyEvent key;
    key.modifiers = KeyFlags(widget, event);
    key.native_key_code = event->hardware_keycode;
    key.windows_key_code = VirtualKeyMap::ToVirtualKey(event->keyval);
    key.is_system_key = (event->state & GDK_MOD1_MASK) != 0 ? 1 : 0;
    if (key.windows_key_code != 0) {
        key.type = press ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
        host->SendKeyEvent(key);
    }
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
    const bool typesText = character >= 0x20 && character != 0x7F && character <= 0xFFFF &&
                           (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0;
    if (press && typesText) {
        key.type = KEYEVENT_CHAR;
        key.windows_key_code = static_cast<int>(character);
        key.character = static_cast<char16_t>(character);
        key.unmodified_character = key.character;
        host->SendKeyEvent(key);
    }
    return TRUE;
}

gboolean PageWindow::Signals::OnFocus(GtkWidget*, GdkEventFocus* event, PageWindow* self)
{
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendFocusEvent(event->in != 0);
    return FALSE;
}

gboolean PageWindow::Signals::OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, PageWindow* self)
{
    if (self->m_bShiftPress)
        return FALSE;
    if (const CefRefPtr<CefBrowserHost> host = self->Host())
        host->SendCaptureLostEvent();
    return FALSE;
}
