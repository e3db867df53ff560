#pragma once

#include "platform/cef/CefKeyEvent.h"
#include "platform/cef/CefMouseEvent.h"

#include <cstdint>
#include <deque>
#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;

// Turns the browser host's input calls into GdkEvents sent straight to one view with the
// default seat's pointer or keyboard, as if the X server had delivered them. Keeps what GDK
// would: event times, the click counting WebKit reads from them and the character the last key
// press typed. UI thread only; the view must be realized.
//
// WebKit queues mouse and key events apart and sends each queue's next event only when the page
// has taken the last, so a key sent right after a click could reach the page before the click.
// Input of one kind is therefore held back after input of the other kind until round trips to
// the page (a script in a world of our own, one per event not yet known to be taken) show that
// the earlier events have been taken.
class InputSynthesizer {
public:
    InputSynthesizer();
    InputSynthesizer(const InputSynthesizer&) = delete;
    InputSynthesizer& operator=(const InputSynthesizer&) = delete;
    ~InputSynthesizer();

    // The screen position of an event, filled in by the host from the render handler.
    struct ScreenPoint {
        double x = 0.0;
        double y = 0.0;
    };

    void Click(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
               cef_mouse_button_type_t button, bool bMouseUp, int nClickCount);
    // A leave inside the view is moved just outside it: WebKit takes a leave at a point inside
    // the view for a move.
    void Move(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen, bool bMouseLeave);
    // Deltas in Windows wheel units: 120 a notch, positive up or left.
    void Wheel(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen, int nDeltaX, int nDeltaY);
    // A key down types its character through the view's input method; the KEYEVENT_CHAR that
    // follows it is then dropped, as are control characters. A character with no key down before
    // it is typed by a press and release of its own.
    void Key(GtkWidget* pView, const CefKeyEvent& event);
    void Focus(GtkWidget* pView, bool bFocus);
    void CaptureLost(GtkWidget* pView);

private:
    enum class Kind { Mouse, Key, Other };
    struct Pending {
        Kind kind;
        std::function<void()> send;
    };

    // Sends now, or after the earlier input of the other kind has been taken.
    void Dispatch(GtkWidget* pView, Kind kind, std::function<void()> send);
    bool CanSend(Kind kind) const;
    void Send(Kind kind, const std::function<void()>& send);
    void StartRoundTrip(GtkWidget* pView);
    void OnRoundTrip(GtkWidget* pView);

    void SendClick(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen,
                   cef_mouse_button_type_t button, bool bMouseUp, int nClickCount);
    void SendMove(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen, bool bMouseLeave);
    void SendWheel(GtkWidget* pView, const CefMouseEvent& event, ScreenPoint screen, int nDeltaX,
                   int nDeltaY);
    void SendKeyEvent(GtkWidget* pView, const CefKeyEvent& event);
    static void SendFocus(GtkWidget* pView, bool bFocus);
    static void SendCaptureLost(GtkWidget* pView);
    uint32_t NextTime();
    void SendKey(GtkWidget* pView, bool bPress, unsigned nKeyval, int nKeycode, uint32_t nModifiers);

    uint32_t m_nTime = 0;
    uint32_t m_nLastPressTime = 0;
    uint32_t m_nLastTyped = 0;
    // Events of m_lastKind sent and not yet known to be taken by the page.
    Kind m_lastKind = Kind::Other;
    int m_nUntaken = 0;
    std::deque<Pending> m_pending;
    bool m_bRoundTrip = false;
    // Cancelled when this goes, so a late round trip finds nothing.
    GCancellable* m_pCancellable;
};
