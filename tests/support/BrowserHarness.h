#pragma once

#include <functional>
#include <string>

// The browser stand-in shared by every WebKit test of a program: started on first use on the
// calling thread (which becomes the UI thread; tests run there) and shut down when the program
// exits. Pages are served under kOrigin, from strings added here or from the program's folder.
// Waits pump the UI loop until a condition holds; their bounds only turn a hang into a failure.
class BrowserHarness {
public:
    static constexpr const char* kOrigin = "kestrune-test://pages";

    // False when the stand-in cannot start (no display).
    static bool Start();
    // Serves strBody at strPath ("/index.html") from now on.
    static void AddPage(const std::string& strPath, std::string strBody, std::string strMime = "text/html");
    // The address of a page added here or of a file in the program's folder ("/page.html").
    static std::string Url(const std::string& strPath) { return kOrigin + strPath; }
    // Pumps the loop until done() is true; false when the bound ran out first.
    static bool PumpUntil(const std::function<bool()>& done, int nSeconds = 30);
};
