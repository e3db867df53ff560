/*
 * Acts for the user from a second thread while the program's UI loop runs. Questions to GTK or the
 * browser go through OnUiThread; Evaluate builds on it, and WaitForScript and ElementCentre build
 * on Evaluate. Clicks and keys take the other path, over the driver's own X connection, and reach
 * the program as ordinary input. WaitUntil is the shared polling loop, and the flag for the
 * program's end cuts it short, so a test does not sit out its bound after the program has gone.
 */
#include "ProgramDriver.h"

#include "app/CaptionOverlay.h"
#include "app/ClientHandler.h"
#include "app/MainWindow.h"
#include "base/MainWindowMessages.h"
#include "platform/cef/CefBrowserHost.h"
#include "tests/support/ScriptEvaluation.h"

#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Both the sleep between two polls and the slice in which OnUiThread waits, so the end of the
// program is noticed within about 20 ms.
constexpr std::chrono::milliseconds kPollInterval{20};

// A script's text for a string literal in another script.
std::string Quoted(const std::string& text)
{
    // Escapes the quote and the backslash: a[href="x"] becomes "a[href=\"x\"]". The text must hold
    // no line break, which would end the literal early.
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The browser with the identifier, or null (UI thread). The program's browser client exists once
// its main window does; the driver never makes it first.
CefRefPtr<CefBrowser> FindBrowser(int browser)
{
    if (MainWindow() == nullptr)
        return nullptr;
    const CefRefPtr<ClientHandler> client = GetClientHandler();
    // A number other than kMainPage selects the image browser.
    return browser == ProgramDriver::kMainPage ? client->GetBrowser() : client->GetImageBrowser();
}

// The screen position of a widget's top-left corner (UI thread).
std::optional<ProgramDriver::ScreenPoint> WidgetOrigin(GtkWidget* widget)
{
    // Adds the widget's offset inside its top-level window to that window's place on the screen: a
    // widget at (10, 40) in a window at (100, 50) gives (110, 90). An unmapped widget has no place
    // on the screen and gives nothing.
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (!gtk_widget_get_mapped(widget) || gtk_widget_get_window(top) == nullptr)
        return std::nullopt;
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
        return std::nullopt;
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    return ProgramDriver::ScreenPoint{originX + x, originY + y};
}

} // namespace

ProgramDriver::ProgramDriver(const std::atomic<bool>& programEnded) : m_programEnded(programEnded)
{
    // A null name opens the display in DISPLAY. The pointer stays null when the connection or
    // XTest is missing, and the input methods use it unchecked, so ask Connected() before calling
    // them.
    m_pDisplay = XOpenDisplay(nullptr);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (m_pDisplay != nullptr && !XTestQueryExtension(m_pDisplay, &event, &error, &major, &minor)) {
        XCloseDisplay(m_pDisplay);
        m_pDisplay = nullptr;
    }
}

ProgramDriver::~ProgramDriver()
{
    if (m_pDisplay != nullptr)
        XCloseDisplay(m_pDisplay);
}

bool ProgramDriver::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) const
{
    // done() is tried before the deadline is looked at, so it gets one try even when the limit is
    // already used up. A running done() is not interrupted; a slow one has to bound itself.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_programEnded) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

// Must not be called from the UI thread: it would block the very loop that has to run the work.
// Because the work cannot start after this returns, callers may let it capture their local
// variables by reference.
bool ProgramDriver::OnUiThread(const std::function<void()>& work, std::chrono::milliseconds limit) const
{
    // Shared with the idle source, which may be dispatched after the wait has given up; the
    // mutex is held while work runs, so the work never runs once the wait has given up.
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> work;
        bool bDone = false;
        bool bAbandoned = false;
    };
    auto call = std::make_shared<Call>();
    call->work = work;
    // An idle source on the default context rather than g_main_context_invoke, which would run
    // the work on this thread whenever the UI thread is between two turns of its loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            // Runs on the UI thread. Holding the mutex through the work keeps the waiting thread
            // from giving up halfway, so a work begun just before the limit is still waited for to
            // its end.
            Call& c = **static_cast<std::shared_ptr<Call>*>(data);
            const std::lock_guard<std::mutex> lock(c.mutex);
            if (!c.bAbandoned) {
                c.work();
                c.bDone = true;
                c.changed.notify_all();
            }
            // Removing the source makes it run once; GLib then calls the destroy function, which
            // frees the heap copy of the shared pointer.
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call),
        [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->bDone && !m_programEnded && std::chrono::steady_clock::now() < deadline)
        call->changed.wait_for(lock, kPollInterval);
    // Set while the mutex is held again, so the idle source sees either a call still waited for or
    // an abandoned one, with nothing in between.
    call->bAbandoned = !call->bDone;
    return call->bDone;
}

std::string ProgramDriver::Evaluate(const std::string& script, int browser,
                                    std::chrono::milliseconds limit) const
{
    // Shared with the script's callback, which may come after Evaluate has given up and must still
    // find a place to write to.
    struct Answer {
        std::mutex mutex;
        std::optional<std::string> text;
    };
    auto answer = std::make_shared<Answer>();
    // The script may be captured by reference since it is used before OnUiThread returns. The
    // answer is captured by value because the callback outlives this call.
    const bool bAsked = OnUiThread(
        [&script, browser, answer] {
            const CefRefPtr<CefBrowser> target = FindBrowser(browser);
            WebKitWebView* view = target ? target->GetHost()->GetWebView() : nullptr;
            if (view == nullptr) {
                answer->text = "<no page>";
                return;
            }
            webtest::EvaluateScriptAsync(view, script, [answer](const std::string& text) {
                const std::lock_guard<std::mutex> lock(answer->mutex);
                answer->text = text;
            });
        },
        limit);
    const auto answered = [&answer] {
        const std::lock_guard<std::mutex> lock(answer->mutex);
        return answer->text.has_value();
    };
    // The first wait ends when the script has been handed to the page, the second when its answer
    // has arrived. Both get the full limit.
    if (!bAsked || !WaitUntil(answered, limit))
        return "<no answer>";
    const std::lock_guard<std::mutex> lock(answer->mutex);
    return *answer->text;
}

bool ProgramDriver::WaitForScript(const std::string& script, const std::string& expected, int browser,
                                  std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    return WaitUntil(
        [&] {
            // Passes on the time that remains, so one slow script cannot stretch the whole wait:
            // with 60 s allowed and 45 s gone, the next Evaluate gets 15 s.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            return left.count() > 0 && Evaluate(script, browser, left) == expected;
        },
        limit);
}

bool ProgramDriver::WaitForMainPage(std::chrono::milliseconds limit) const
{
    // One deadline covers both phases: if the window takes 12 s of 60 s to appear, the document
    // has 48 s left to finish loading.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool bShown = WaitUntil(
        [this] {
            // Starts as false in each poll, so a UI thread that does not answer counts as a window
            // not shown.
            bool bVisible = false;
            OnUiThread([&bVisible] {
                GtkWidget* window = MainWindow();
                bVisible = window != nullptr && gtk_widget_get_mapped(window);
            });
            return bVisible;
        },
        limit);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return bShown && WaitForScript("document.readyState", "complete", kMainPage, left);
}

std::optional<ProgramDriver::ScreenPoint> ProgramDriver::PageOrigin(int browser) const
{
    std::optional<ScreenPoint> origin;
    OnUiThread([&origin, browser] {
        const CefRefPtr<CefBrowser> target = FindBrowser(browser);
        if (GtkWidget* window = target ? target->GetHost()->GetWindowHandle() : nullptr)
            origin = WidgetOrigin(window);
    });
    return origin;
}

std::optional<ProgramDriver::ScreenPoint>
ProgramDriver::ElementCentre(const std::string& selector, int browser, std::chrono::milliseconds limit) const
{
    // The centre in the page's own pixels, "x y", or "" while the element is missing or has no
    // box (hidden, or not laid out yet).
    const std::string script =
        "(() => { const e = document.querySelector(" + Quoted(selector) +
        "); if (!e) return ''; const r = e.getBoundingClientRect();"
        " if (r.width <= 0 || r.height <= 0) return '';"
        " return Math.floor(r.left + r.width / 2) + ' ' + Math.floor(r.top + r.height / 2); })()";
    std::optional<ScreenPoint> centre;
    WaitUntil(
        [&] {
            // An empty answer or a text such as "<no page>" does not parse as two numbers, so the
            // poll goes on until the element has a box.
            std::istringstream text(Evaluate(script, browser, limit));
            ScreenPoint inPage;
            if (!(text >> inPage.x >> inPage.y))
                return false;
            const std::optional<ScreenPoint> origin = PageOrigin(browser);
            // Adds page pixels to screen pixels one to one: a page at (100, 80) and an element
            // centre of "22 40" give (122, 120).
            if (origin)
                centre = ScreenPoint{origin->x + inPage.x, origin->y + inPage.y};
            return centre.has_value();
        },
        limit);
    return centre;
}

bool ProgramDriver::Click(const std::string& selector, int browser)
{
    const std::optional<ScreenPoint> centre = ElementCentre(selector, browser);
    if (centre)
        ClickAt(*centre);
    return centre.has_value();
}

void ProgramDriver::Flush()
{
    // XSync also waits until the server has processed the requests, not merely sent them. The
    // program may still have the resulting events ahead of it.
    XSync(m_pDisplay, False);
}

void ProgramDriver::MoveTo(ScreenPoint point)
{
    // Screen -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(m_pDisplay, -1, point.x, point.y, CurrentTime);
    Flush();
}

void ProgramDriver::ClickAt(ScreenPoint point, int button)
{
    // A fake button event carries no position; it happens where the pointer is, so the move has to
    // come first.
    MoveTo(point);
    XTestFakeButtonEvent(m_pDisplay, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(m_pDisplay, static_cast<unsigned>(button), False, CurrentTime);
    Flush();
}

bool ProgramDriver::Key(const char* name, bool bPress)
{
    // Answers false without sending anything when the name is unknown or the keyboard has no key
    // for it. The event is not flushed here; that is left to the caller.
    const KeySym symbol = XStringToKeysym(name);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(m_pDisplay, symbol);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(m_pDisplay, code, bPress ? True : False, CurrentTime);
    return true;
}

bool ProgramDriver::KeyChord(std::initializer_list<const char*> keys)
{
    // Holds the keys that really went down. If a later name fails, these are still released, so no
    // modifier stays pressed: {"Control_L", "nosuch"} presses and releases Control and answers
    // false.
    std::vector<const char*> pressed;
    bool bAll = true;
    for (const char* key : keys) {
        if (!Key(key, true)) {
            bAll = false;
            break;
        }
        pressed.push_back(key);
    }
    for (auto key = pressed.rbegin(); key != pressed.rend(); ++key)
        Key(*key, false);
    Flush();
    return bAll;
}

bool ProgramDriver::TypeText(const std::string& text)
{
    for (const char c : text) {
        // Printable ASCII characters are their own key symbols.
        const KeySym symbol = static_cast<unsigned char>(c);
        const KeyCode code = XKeysymToKeycode(m_pDisplay, symbol);
        // The text ends at the first character that cannot be typed; those before it have already
        // been sent as keys.
        if (c < 0x20 || c > 0x7E || code == 0)
            return false;
        // Compares with the key's unshifted symbol. "a" and "A" share a key whose unshifted symbol
        // is "a", so "A" gets Shift and "a" does not.
        const bool bShift = XkbKeycodeToKeysym(m_pDisplay, code, 0, 0) != symbol;
        if (bShift)
            Key("Shift_L", true);
        XTestFakeKeyEvent(m_pDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(m_pDisplay, code, False, CurrentTime);
        if (bShift)
            Key("Shift_L", false);
    }
    Flush();
    return true;
}

bool ProgramDriver::CloseByCaption(std::chrono::milliseconds limit)
{
    const std::optional<ScreenPoint> page = PageOrigin(kMainPage);
    if (!page)
        return false;
    // Along the page's top edge, where the page window tells the main window to show the caption.
    MoveTo(ScreenPoint{page->x + 200, page->y + 2});
    // A second, different point makes sure the pointer really moves, even if it was already at the
    // first one.
    MoveTo(ScreenPoint{page->x + 201, page->y + 1});
    // The caption counts as shown from the start of its slide; its button is clicked once the
    // slide has ended at the full height.
    std::optional<ScreenPoint> closeButton;
    WaitUntil(
        [&] {
            // Aims 15 pixels in from the caption's right edge, at half its height: a caption 800
            // wide at x = 100 is clicked at x = 885.
            OnUiThread([&closeButton] {
                GtkWidget* caption = CaptionOverlay();
                if (caption == nullptr || !CaptionOverlayShown() || !gtk_widget_get_mapped(caption))
                    return;
                int width = 0;
                int height = 0;
                gtk_window_get_size(GTK_WINDOW(caption), &width, &height);
                const std::optional<ScreenPoint> origin = WidgetOrigin(caption);
                if (origin && height == kCaptionHeight)
                    closeButton = ScreenPoint{origin->x + width - 15, origin->y + kCaptionHeight / 2};
            });
            return closeButton.has_value();
        },
        limit);
    if (!closeButton)
        return false;
    // True means the button was clicked, not that the program has closed.
    ClickAt(*closeButton);
    return true;
}

ProgramDriver::ScreenPixels ProgramDriver::ReadScreen(ScreenPoint topLeft, int nWidth, int nHeight)
{
    ScreenPixels pixels;
    const Window root = DefaultRootWindow(m_pDisplay);
    XWindowAttributes screen;
    // The rectangle is checked first because XGetImage raises an X error outside the screen, and
    // Xlib's default handler ends the process on one. On a screen 1920 wide, 20 pixels from x =
    // 1900 pass and 21 give an empty result.
    if (nWidth <= 0 || nHeight <= 0 || !XGetWindowAttributes(m_pDisplay, root, &screen) || topLeft.x < 0 ||
        topLeft.y < 0 || topLeft.x + nWidth > screen.width || topLeft.y + nHeight > screen.height)
        return pixels;
    XImage* image = XGetImage(m_pDisplay, root, topLeft.x, topLeft.y, static_cast<unsigned>(nWidth),
                              static_cast<unsigned>(nHeight), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.nWidth = nWidth;
    pixels.nHeight = nHeight;
    pixels.rgb.reserve(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight));
    // Rows outside, columns inside: the order that ScreenPixels::At relies on with y * nWidth + x.
    // The mask drops what lies above the 24 colour bits, so 0xFF102030 becomes 0x102030.
    for (int y = 0; y < nHeight; ++y)
        for (int x = 0; x < nWidth; ++x)
            pixels.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

bool ProgramDriver::IsWindowShown(bool (*kind)(GtkWidget*)) const
{
    bool bShown = false;
    OnUiThread([&bShown, kind] {
        // The list belongs to the caller and is freed below; the widgets in it still belong to
        // GTK. The kind function runs on the UI thread and is asked about hidden windows too,
        // until one matches that is mapped.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr && !bShown; item = item->next)
            bShown = kind(GTK_WIDGET(item->data)) && gtk_widget_get_mapped(GTK_WIDGET(item->data));
        g_list_free(windows);
    });
    return bShown;
}

void ProgramDriver::RequestClose() const
{
    // Does nothing when there is no main window yet or any more, so it may be called repeatedly.
    OnUiThread([] {
        if (GtkWidget* window = MainWindow())
            MainWndProc(window, MainWindowMessage::Close, 0, 0);
    });
}
