#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefClient.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One windowless, transparent browser of the harness and the client that watches it: it keeps
// every paint's size and dirty rectangles, a copy of the last frame and the cursors asked for.
// Input goes through the browser host's input calls, as the workspace sends it. UI thread only;
// BrowserHarness::Start must have succeeded.
class HarnessBrowser : public CefClient,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefRenderHandler {
public:
    struct Paint {
        int nWidth = 0;
        int nHeight = 0;
        RectList rects;
    };

    // Opens url in a view of the given size and waits for its first load to end; null when the
    // browser is not made or the page does not load.
    static CefRefPtr<HarnessBrowser> Open(const std::string& strUrl, int nWidth = 800, int nHeight = 600);

    // Closes the browser and waits for it to go.
    void Close();
    CefRefPtr<CefBrowser> GetBrowser() const { return m_browser; }
    CefRefPtr<CefBrowserHost> GetHost() const { return m_browser->GetHost(); }

    // The view size GetViewRect answers from now on (WasResized makes the view take it).
    void SetViewSize(int nWidth, int nHeight);
    // Runs script in the page and gives its value as text ("<error: ...>" when it throws).
    std::string Evaluate(const std::string& strScript);
    // Pumps until the script's value is strExpected; false when the bound ran out first.
    bool WaitForValue(const std::string& strScript, const std::string& strExpected, int nSeconds = 30);

    // B, G, R, A of a pixel of the last frame; all 0 outside it.
    std::array<uint8_t, 4> Pixel(int nX, int nY) const;
    // Every paint so far, oldest first.
    int PaintCount() const { return static_cast<int>(m_paints.size()); }
    const std::vector<Paint>& Paints() const { return m_paints; }
    const std::vector<CefCursorHandle>& Cursors() const { return m_cursors; }

    // Moves to (x, y), then presses and releases the left button there.
    void Click(int nX, int nY, int nClickCount = 1);
    // Gives the view the focus, then clicks at the centre of the first element matching the
    // CSS selector (without single quotes); false when there is none.
    bool ClickElement(const std::string& strSelector);
    // Types ASCII text: for each character a key down, the character and a key up, with Shift
    // for capitals.
    void Type(const std::string& strText);
    // A key down and up of a virtual key with the given modifiers (cef_event_flags_t).
    void PressKey(int nVirtualKey, uint32_t nModifiers = 0);

    // CefClient
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int nHttpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirtyRects,
                 const void* pBuffer, int nWidth, int nHeight) override;
    void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor) override;

private:
    HarnessBrowser(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {}

    void SendKey(cef_key_event_type_t type, int nVirtualKey, char16_t character, uint32_t nModifiers);

    int m_nWidth;
    int m_nHeight;
    CefRefPtr<CefBrowser> m_browser;
    bool m_bClosed = false;
    int m_nLoadEnds = 0;
    bool m_bLoadFailed = false;
    std::vector<Paint> m_paints;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    std::vector<uint8_t> m_frame;
    std::vector<CefCursorHandle> m_cursors;
};
