#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef union _GdkEvent GdkEvent;

// The caption overlay "TitleBarWindow": a translucent bar 30 px high with a minimise ("_") and a
// close ("X") button, which slides in over the top of the borderless main window while the
// pointer is near its top edge. The main window shows and hides it on its ShowCaption and
// HideCaption messages. All of it runs on the UI thread.

constexpr int kCaptionHeight = 30;
constexpr double kCaptionOpacity = 140.0 / 255.0;

// Creates the overlay, hidden, owned by mainWindow: clientWidth wide and 30 px high. Replaces an
// earlier overlay. False, with no overlay, when the window cannot be created.
bool CreateCaptionOverlay(GtkWidget* mainWindow, int clientWidth);

// The overlay and its owner; null when there is none.
GtkWidget* CaptionOverlay();
GtkWidget* CaptionOverlayOwner();

// Destroys the overlay, stopping a slide; it is then neither shown nor sliding.
void DestroyCaptionOverlay();

// The overlay's painter: "X" at (right - 28, 5) and "_" at (right - 56, 5), black, bold sans
// 20 px, over the window's own background.
int CaptionOverlayPaint(GtkWidget* window, cairo_t* cr, void* data);

// The overlay's input: a button press at x > right - 30 sends MinimizeClose to the main window,
// right - 60 < x < right - 30 sends Minimize; a press at exactly right - 30 does nothing.
// Answers whether the event was a press that it looked at.
int CaptionOverlayWndProc(GtkWidget* window, GdkEvent* event, void* data);

// Slides the overlay in at the monitor's top-left corner, topmost, the owner's client width
// wide: heights 0, 3, ..., 30, one every 10 ms on a GLib timer. Does nothing without an
// overlay, or while it is shown or sliding in. Counts as shown from the slide's start. During a
// slide out it turns back at the height reached.
void ShowCaptionOverlay();

// Slides a shown overlay out (heights 30, 27, ..., 0, 10 ms apart) and then hides it. Does
// nothing without an overlay or when it is not shown. A hide during the slide in takes over at
// the height reached.
void HideCaptionOverlay();

// Whether the overlay counts as shown.
bool CaptionOverlayShown();

// Called with every height the overlay is given while it slides; for tests. An empty function
// removes the observer.
void SetCaptionSlideObserver(std::function<void(int height)> observer);
