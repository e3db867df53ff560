#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef struct _GtkWidget GtkWidget;

// The user's side of an end-to-end test: runs on the host's driver thread while the program runs
// on the test's main thread. It acts as a user does, through the X server (the XTest extension on
// a display connection of its own: pointer moves, clicks, keys), finds where to click by running
// script in the page, and reads what the program shows by script in the page or, for windows of
// its own, on the UI thread. Every wait has a bound and ends early once the program has ended;
// a wait that runs out answers false (or nothing) and the test reports what it waited for.
class ProgramDriver {
public:
    // The program's browsers: the main page and the image page.
    static constexpr int kMainPage = 1;
    static constexpr int kImagePage = 2;
    // The bound of one step: long enough for a loaded machine, short enough to end a hung test.
    static constexpr std::chrono::seconds kStepLimit{60};

    struct ScreenPoint {
        int x = 0;
        int y = 0;
    };

    // Pixels read from the screen, row by row, each 0xRRGGBB.
    struct ScreenPixels {
        int nWidth = 0;
        int nHeight = 0;
        std::vector<std::uint32_t> rgb;
        // The pixel at (x, y) of the rectangle read.
        std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y * nWidth + x)]; }
    };

    // programEnded turns true once ProgramMain has returned.
    explicit ProgramDriver(const std::atomic<bool>& programEnded);
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // False when the driver's own display connection could not be opened (or lacks XTest).
    bool Connected() const { return m_pDisplay != nullptr; }
    bool ProgramEnded() const { return m_programEnded; }

    // Polls done() until it holds; false when limit ran out or the program ended first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kStepLimit) const;
    // Runs work on the program's UI thread (from its loop) and waits until it has run; false
    // when it did not run within limit, and then it never runs.
    bool OnUiThread(const std::function<void()>& work, std::chrono::milliseconds limit = kStepLimit) const;

    // The value of script in a page, as text; "<error: ...>" when it threw, "<no page>" when the
    // browser does not exist, "<no answer>" when no answer came within limit.
    std::string Evaluate(const std::string& script, int browser = kMainPage,
                         std::chrono::milliseconds limit = kStepLimit) const;
    // Evaluates script until it answers expected; false when limit ran out first.
    bool WaitForScript(const std::string& script, const std::string& expected, int browser = kMainPage,
                       std::chrono::milliseconds limit = kStepLimit) const;
    // Waits until the main window is shown with the main page loaded in it.
    bool WaitForMainPage(std::chrono::milliseconds limit = kStepLimit) const;

    // The screen point at the centre of the first element matching a CSS selector, once it is
    // shown with a box of its own; nothing when it was not within limit.
    std::optional<ScreenPoint> ElementCentre(const std::string& selector, int browser = kMainPage,
                                             std::chrono::milliseconds limit = kStepLimit) const;
    // Clicks the centre of that element with the first button; false when it was not found.
    bool Click(const std::string& selector, int browser = kMainPage);

    // The pointer and keyboard, through the X server.
    void MoveTo(ScreenPoint point);
    void ClickAt(ScreenPoint point, int button = 1);
    // Presses the keys named by X key-symbol names ("Control_L", "z", "Delete") in order, then
    // releases them in reverse: KeyChord({"Control_L", "z"}). False for a name with no key.
    bool KeyChord(std::initializer_list<const char*> keys);
    // Types printable ASCII text, one key (with Shift where needed) per character.
    bool TypeText(const std::string& text);

    // Moves the pointer to the top edge of the main page so the caption slides in, then clicks
    // its close button "X". False when the caption did not come within limit.
    bool CloseByCaption(std::chrono::milliseconds limit = kStepLimit);
    // What the screen shows in the rectangle from topLeft, as the X server holds it (the page
    // over the 3D view, boxes over both); empty when it lies outside the screen.
    ScreenPixels ReadScreen(ScreenPoint topLeft, int nWidth, int nHeight);

    // Whether a top-level window of a kind (gtktest::IsMessageBox, say) is shown; false also when
    // the UI thread did not answer. The window driver (tests/support/WindowDriver.h) answers them.
    bool IsWindowShown(bool (*kind)(GtkWidget*)) const;

    // Asks the main window to close, as the caption's close does, when the program still runs.
    void RequestClose() const;

private:
    // Where a browser's page lies on the screen: its page window's origin.
    std::optional<ScreenPoint> PageOrigin(int browser) const;
    bool Key(const char* name, bool bPress);
    void Flush();

    const std::atomic<bool>& m_programEnded;
    Display* m_pDisplay = nullptr;
};
