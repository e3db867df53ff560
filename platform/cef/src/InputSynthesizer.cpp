/*
 * Feeds mouse, key and focus input to a WebKit view as GDK events made by hand. Mouse and key
 * events are kept in order: after one kind, the other waits until script round trips to the page
 * have accounted for the events already sent. Waiting events sit in one queue as closures, and
 * each answer from the page lets more of them go. The send functions share a clock of event times
 * and the last character typed, which keep click counts right and stop a character from being
 * entered twice.
 */
#include "platform/cef/src/InputSynthesizer.h"

#include "platform/cef/VirtualKeyMap.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>

namespace {

using EventPtr = std::unique_ptr<GdkEvent, decltype(&gdk_event_free)>;

GdkSeat* Seat(GtkWidget* pView)
{
    return gdk_display_get_default_seat(gtk_widget_get_display(pView));
}

// A new event for the view's window from the given device; the event holds its own references.
EventPtr NewEvent(GtkWidget* pView, GdkEventType type, GdkDevice* pDevice)
{
    EventPtr event(gdk_event_new(type), &gdk_event_free);
    // Freeing the event drops a window reference, so one is taken for it here. The view must be
    // realized, or it has no window.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pView)));
    event->any.send_event = TRUE;
    gdk_event_set_device(event.get(), pDevice);
    gdk_event_set_source_device(event.get(), pDevice);
    return event;
}

// Counts above three stay a triple press, and zero or less is a plain one.
GdkEventType PressType(int nClickCount)
{
    if (nClickCount >= 3) {
        return GDK_3BUTTON_PRESS;
    }
    return nClickCount == 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS;
}

// Translates flags one by one; a flag outside the table has no effect.
guint State(uint32_t nModifiers)
{
    static constexpr std::pair<uint32_t, guint> kMasks[] = {
        {EVENTFLAG_SHIFT_DOWN, GDK_SHIFT_MASK},
        {EVENTFLAG_CONTROL_DOWN, GDK_CONTROL_MASK},
        {EVENTFLAG_ALT_DOWN, GDK_MOD1_MASK},
        {EVENTFLAG_CAPS_LOCK_ON, GDK_LOCK_MASK},
        {EVENTFLAG_NUM_LOCK_ON, GDK_MOD2_MASK},
        {EVENTFLAG_COMMAND_DOWN, GDK_SUPER_MASK},
        {EVENTFLAG_LEFT_MOUSE_BUTTON, GDK_BUTTON1_MASK},
        {EVENTFLAG_MIDDLE_MOUSE_BUTTON, GDK_BUTTON2_MASK},
        {EVENTFLAG_RIGHT_MOUSE_BUTTON, GDK_BUTTON3_MASK},
    };
    guint nState = 0;
    for (const auto& [nFlag, nMask] : kMasks) {
        if ((nModifiers & nFlag) != 0) {
            nState |= nMask;
        }
    }
    return nState;
}

bool IsModifierKey(unsigned nKeyval)
{
    switch (nKeyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
        return true;
    default:
        return false;
    }
}

// The X key code that types nKeyval, preferring the unshifted level; 0 when the keymap has none.
int KeycodeOf(GtkWidget* pView, unsigned nKeyval)
{
    GdkKeymapKey* pKeys = nullptr;
    gint nKeys = 0;
    int nKeycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(pView)), nKeyval,
                                          &pKeys, &nKeys)) {
        // One keyval can sit on several keys or levels. The lowest level needs the fewest
        // modifiers, and the lookup succeeded, so there is at least one entry.
        const GdkKeymapKey* pBest =
            std::min_element(pKeys, pKeys + nKeys,
                             [](const GdkKeymapKey& a, const GdkKeymapKey& b) { return a.level < b.level; });
        nKeycode = static_cast<int>(pBest->keycode);
        g_free(pKeys);
    }
    return nKeycode;
}

} // namespace

InputSynthesizer::InputSynthesizer() : m_pCancellable(g_cancellable_new()) {}

InputSynthesizer::~InputSynthesizer()
{
    // A round trip still under way then ends as cancelled, and its callback leaves the destroyed
    // object alone.
    g_cancellable_cancel(m_pCancellable);
    g_object_unref(m_pCancellable);
}

// Sends at once or queues. A queued closure holds the view as a bare pointer, so the view must
// live until the queue has drained or this object is gone.
void InputSynthesizer::Dispatch(GtkWidget* pView, Kind kind, std::function<void()> send)
{
    // With anything already waiting, even an event that could go now is queued, as it would
    // otherwise overtake the earlier ones.
    if (m_pending.empty() && CanSend(kind)) {
        Send(kind, send);
        return;
    }
    m_pending.push_back({kind, std::move(send)});
    StartRoundTrip(pView);
}

bool InputSynthesizer::CanSend(Kind kind) const
{
    // More of the same kind needs no wait, and focus or capture events need none either. After
    // three mouse events a key has to wait until m_nUntaken has fallen from 3 to 0.
    return kind == Kind::Other || kind == m_lastKind || m_nUntaken == 0;
}

void InputSynthesizer::Send(Kind kind, const std::function<void()>& send)
{
    if (kind != Kind::Other) {
        // A change of kind starts a new count. CanSend has made sure that the old count was 0.
        if (kind != m_lastKind) {
            m_lastKind = kind;
            m_nUntaken = 0;
        }
        ++m_nUntaken;
    }
    send();
}

void InputSynthesizer::StartRoundTrip(GtkWidget* pView)
{
    // One round trip at a time: its answer starts the next when events are still waiting.
    if (m_bRoundTrip) {
        return;
    }
    m_bRoundTrip = true;
    // The script itself does nothing of use. What matters is that the page's process answers it,
    // which shows that it has moved on.
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(pView), "0", -1, "kestrune-input", nullptr, m_pCancellable,
        [](GObject* pObject, GAsyncResult* pResult, gpointer pData) {
            GError* pError = nullptr;
            JSCValue* pValue =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(pObject), pResult, &pError);
            if (pValue != nullptr) {
                g_object_unref(pValue);
            }
            // Cancelled: the synthesizer has gone. Any other error is an answer all the same.
            const bool bCancelled = g_error_matches(pError, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&pError);
            if (!bCancelled) {
                static_cast<InputSynthesizer*>(pData)->OnRoundTrip(GTK_WIDGET(pObject));
            }
        },
        this);
}

void InputSynthesizer::OnRoundTrip(GtkWidget* pView)
{
    // Cleared before sending, so that a new round trip can start from here or from a nested
    // Dispatch.
    m_bRoundTrip = false;
    // Each answer means the page has taken at least one more of the queued events.
    m_nUntaken = std::max(m_nUntaken - 1, 0);
    // A run of one kind goes out together, and the loop stops at the next change: key, key, mouse
    // sends both keys and leaves the mouse event waiting.
    while (!m_pending.empty() && CanSend(m_pending.front().kind)) {
        // Taken out of the queue before it is sent, since sending can run code that adds to the
        // queue.
        const Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        Send(next.kind, next.send);
    }
    if (!m_pending.empty()) {
        StartRoundTrip(pView);
    }
}

uint32_t InputSynthesizer::NextTime()
{
    // Events within one millisecond still get different times: after 5000, with the clock at 5000,
    // the next is 5001. When the times have run ahead of the clock, they go on by one until it
    // catches up.
    m_nTime = std::max(m_nTime + 1, static_cast<uint32_t>(g_get_monotonic_time() / 1000));
    return m_nTime;
}

void InputSynthesizer::SendClick(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                                 cef_mouse_button_type_t button, bool bMouseUp, int nClickCount)
{
    uint32_t nTime = NextTime();
    if (!bMouseUp) {
        // WebKit counts clicks from the press times: a single click must not look like the
        // second of a pair, whatever came before it.
        if (nClickCount <= 1) {
            gint nDoubleClickMs = 400;
            g_object_get(gtk_widget_get_settings(pView), "gtk-double-click-time", &nDoubleClickMs, nullptr);
            // With the last press at 10000 and an interval of 400, a single click is timed at
            // 10401 or later.
            nTime = std::max(nTime, m_nLastPressTime + static_cast<uint32_t>(nDoubleClickMs) + 1);
            // The release that follows counts on from the shifted time and cannot come before its
            // press.
            m_nTime = nTime;
        }
        // Presses of double and triple clicks are noted too, so the next single click keeps its
        // distance from them.
        m_nLastPressTime = nTime;
    }
    EventPtr gdkEvent = NewEvent(pView, bMouseUp ? GDK_BUTTON_RELEASE : PressType(nClickCount),
                                 gdk_seat_get_pointer(Seat(pView)));
    GdkEventButton& buttonEvent = gdkEvent->button;
    buttonEvent.time = nTime;
    buttonEvent.x = event.x;
    buttonEvent.y = event.y;
    buttonEvent.x_root = screen.x;
    buttonEvent.y_root = screen.y;
    buttonEvent.state = State(event.modifiers);
    // GDK numbers the buttons 1 left, 2 middle, 3 right; any button other than left and middle
    // counts as right.
    buttonEvent.button = button == MBT_LEFT ? 1 : button == MBT_MIDDLE ? 2 : 3;
    gtk_widget_event(pView, gdkEvent.get());
}

void InputSynthesizer::SendMove(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                                bool bMouseLeave)
{
    GdkDevice* pPointer = gdk_seat_get_pointer(Seat(pView));
    if (bMouseLeave) {
        double x = event.x;
        double y = event.y;
        // A leave event that still lies inside the view would contradict itself, so its point is
        // moved just outside the top left corner.
        if (x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(pView) &&
            y < gtk_widget_get_allocated_height(pView)) {
            // The screen point moves by the same distance: x 10 at screen 110 becomes -1 at screen
            // 99, and the view's origin stays at 100.
            screen.x -= x + 1;
            screen.y -= y + 1;
            x = -1;
            y = -1;
        }
        EventPtr gdkEvent = NewEvent(pView, GDK_LEAVE_NOTIFY, pPointer);
        GdkEventCrossing& crossing = gdkEvent->crossing;
        crossing.time = NextTime();
        crossing.x = x;
        crossing.y = y;
        crossing.x_root = screen.x;
        crossing.y_root = screen.y;
        crossing.mode = GDK_CROSSING_NORMAL;
        crossing.detail = GDK_NOTIFY_ANCESTOR;
        crossing.state = State(event.modifiers);
        gtk_widget_event(pView, gdkEvent.get());
        return;
    }
    EventPtr gdkEvent = NewEvent(pView, GDK_MOTION_NOTIFY, pPointer);
    GdkEventMotion& motion = gdkEvent->motion;
    motion.time = NextTime();
    motion.x = event.x;
    motion.y = event.y;
    motion.x_root = screen.x;
    motion.y_root = screen.y;
    motion.state = State(event.modifiers);
    gtk_widget_event(pView, gdkEvent.get());
}

void InputSynthesizer::SendWheel(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                                 int nDeltaX, int nDeltaY)
{
    EventPtr gdkEvent = NewEvent(pView, GDK_SCROLL, gdk_seat_get_pointer(Seat(pView)));
    GdkEventScroll& scroll = gdkEvent->scroll;
    scroll.time = NextTime();
    scroll.x = event.x;
    scroll.y = event.y;
    scroll.x_root = screen.x;
    scroll.y_root = screen.y;
    scroll.state = State(event.modifiers);
    scroll.direction = GDK_SCROLL_SMOOTH;
    // GDK counts notches positive to the right and down.
    scroll.delta_x = -nDeltaX / 120.0;
    // A delta of 120 upward gives -1.0, one notch up; 60 gives half a notch, which smooth
    // scrolling can carry.
    scroll.delta_y = -nDeltaY / 120.0;
    gtk_widget_event(pView, gdkEvent.get());
}

// A key press that types a character already enters it, so the KEYEVENT_CHAR that follows is
// dropped. A character without such a press, as from an input method, is typed as a press and
// release of its own.
void InputSynthesizer::SendKeyEvent(GtkWidget* pView, const CefKeyEvent& event)
{
    if (event.type == KEYEVENT_CHAR) {
        const uint32_t nCharacter = event.character;
        const bool bTypedByPress = nCharacter == m_nLastTyped;
        // One press absorbs one character event. A second equal one is typed.
        m_nLastTyped = 0;
        // Control characters such as Enter or Backspace act through their key events, so their
        // character form is dropped.
        if (bTypedByPress || nCharacter < 0x20 || nCharacter == 0x7F) {
            return;
        }
        const unsigned nKeyval = gdk_unicode_to_keyval(nCharacter);
        const int nKeycode = event.native_key_code != 0 ? event.native_key_code : KeycodeOf(pView, nKeyval);
        SendKey(pView, true, nKeyval, nKeycode, event.modifiers);
        SendKey(pView, false, nKeyval, nKeycode, event.modifiers);
        // That press was the character itself: no KEYEVENT_CHAR of it is still to come.
        m_nLastTyped = 0;
        return;
    }
    unsigned nKeyval = VirtualKeyMap::ToKeyval(event.windows_key_code);
    // A key code without a GDK counterpart is dropped for press and release alike.
    if (nKeyval == 0) {
        return;
    }
    const int nKeycode = event.native_key_code != 0 ? event.native_key_code : KeycodeOf(pView, nKeyval);
    // The keymap decides what Shift makes of the key: on a US layout the key for "1" gives "!".
    // Without a key code, or when the lookup fails, the plain keyval stays.
    if ((event.modifiers & EVENTFLAG_SHIFT_DOWN) != 0 && nKeycode != 0) {
        guint nShifted = 0;
        if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gtk_widget_get_display(pView)),
                                                static_cast<guint>(nKeycode), GDK_SHIFT_MASK, 0, &nShifted,
                                                nullptr, nullptr, nullptr)) {
            nKeyval = nShifted;
        }
    }
    // Applied after Shift, so a letter stays upper case when both are on.
    if ((event.modifiers & EVENTFLAG_CAPS_LOCK_ON) != 0) {
        nKeyval = gdk_keyval_to_upper(nKeyval);
    }
    const bool bPress = event.type != KEYEVENT_KEYUP;
    SendKey(pView, bPress, nKeyval, nKeycode, event.modifiers);
}

void InputSynthesizer::SendKey(GtkWidget* pView, bool bPress, unsigned nKeyval, int nKeycode,
                               uint32_t nModifiers)
{
    EventPtr gdkEvent =
        NewEvent(pView, bPress ? GDK_KEY_PRESS : GDK_KEY_RELEASE, gdk_seat_get_keyboard(Seat(pView)));
    GdkEventKey& key = gdkEvent->key;
    key.time = NextTime();
    key.state = State(nModifiers);
    key.keyval = nKeyval;
    key.hardware_keycode = static_cast<guint16>(nKeycode);
    key.is_modifier = IsModifierKey(nKeyval) ? 1 : 0;
    // Keys that stand for no character, such as the arrows, give 0 here and so type nothing.
    const gunichar nCharacter = gdk_keyval_to_unicode(nKeyval);
    // With Control, Alt or Command held the key is a shortcut: the event keeps its keyval but
    // carries no text.
    const bool bTypes =
        bPress && nCharacter >= 0x20 && nCharacter != 0x7F &&
        (nModifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN | EVENTFLAG_COMMAND_DOWN)) == 0;
    // The UTF-8 conversion writes no terminator; the zeroed array supplies it.
    gchar text[8] = {};
    if (bTypes) {
        g_unichar_to_utf8(nCharacter, text);
        // Remembered for SendKeyEvent, which compares the next KEYEVENT_CHAR with it. Releases
        // leave it unchanged.
        m_nLastTyped = nCharacter;
    }
    // The event frees this string with itself, so it must be a heap copy.
    key.string = g_strdup(text);
    key.length = static_cast<gint>(std::char_traits<char>::length(text));
    gtk_widget_event(pView, gdkEvent.get());
}

// Clicks, moves and wheel turns share one kind, so they never wait for each other, only for keys.
// The closure copies the event and point, as the caller's may be gone when it runs.
void InputSynthesizer::Click(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                             cef_mouse_button_type_t button, bool bMouseUp, int nClickCount)
{
    Dispatch(pView, Kind::Mouse,
             [=, this] { SendClick(pView, event, screen, button, bMouseUp, nClickCount); });
}

void InputSynthesizer::Move(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                            bool bMouseLeave)
{
    Dispatch(pView, Kind::Mouse, [=, this] { SendMove(pView, event, screen, bMouseLeave); });
}

void InputSynthesizer::Wheel(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen, int nDeltaX,
                             int nDeltaY)
{
    Dispatch(pView, Kind::Mouse, [=, this] { SendWheel(pView, event, screen, nDeltaX, nDeltaY); });
}

void InputSynthesizer::Key(GtkWidget* pView, const CefKeyEvent& event)
{
    Dispatch(pView, Kind::Key, [=, this] { SendKeyEvent(pView, event); });
}

void InputSynthesizer::Focus(GtkWidget* pView, bool bFocus)
{
    // Focus is not counted as untaken input, but it still keeps its place behind events that are
    // queued.
    Dispatch(pView, Kind::Other, [=] { SendFocus(pView, bFocus); });
}

void InputSynthesizer::CaptureLost(GtkWidget* pView)
{
    Dispatch(pView, Kind::Other, [=] { SendCaptureLost(pView); });
}

void InputSynthesizer::SendFocus(GtkWidget* pView, bool bFocus)
{
    // The widget must be GTK's focus widget before it is told that it has the focus. On loss only
    // the event is sent, and the widget stays the focus widget of its window.
    if (bFocus) {
        gtk_widget_grab_focus(pView);
    }
    EventPtr gdkEvent = NewEvent(pView, GDK_FOCUS_CHANGE, gdk_seat_get_keyboard(Seat(pView)));
    gdkEvent->focus_change.in = bFocus ? 1 : 0;
    gtk_widget_event(pView, gdkEvent.get());
}

void InputSynthesizer::SendCaptureLost(GtkWidget* pView)
{
    // GDK's notice of a broken pointer grab; window and device are all that is filled in.
    EventPtr gdkEvent = NewEvent(pView, GDK_GRAB_BROKEN, gdk_seat_get_pointer(Seat(pView)));
    gtk_widget_event(pView, gdkEvent.get());
}
