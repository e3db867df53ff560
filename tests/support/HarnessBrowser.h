#pragma once

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefClient.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One windowless, transparent browser of the harness and the client that watches it: it keeps
// every paint's size and dirty rectangles, a copy of the last frame and the cursors asked for,
// the <select> lists shown and the context menus asked for and their outcome. Input goes through
// the browser host's input calls, as the workspace sends it. UI thread only;
// BrowserHarness::Start must have succeeded.
class HarnessBrowser : public CefClient,
                       public CefContextMenuHandler,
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
    // The same for the last paint of the <select> list, in the list's own coordinates.
    std::array<uint8_t, 4> PopupPixel(int nX, int nY) const;
    // What the render handler heard of lists and views, oldest first: "size" (OnPopupSize),
    // "show" and "hide" (OnPopupShow), "popup" (a PET_POPUP paint) and "view" (a PET_VIEW paint).
    const std::vector<std::string>& PopupLog() const { return m_popupLog; }
    const std::vector<CefRect>& PopupSizes() const { return m_popupSizes; }
    // The size of every PET_POPUP paint, oldest first.
    const std::vector<Paint>& PopupPaints() const { return m_popupPaints; }
    bool IsPopupShown() const { return m_bPopupShown; }

    // The entries OnBeforeContextMenu adds from now on: command id and label, a separator for
    // the id -1.
    void SetContextMenuEntries(std::vector<std::pair<int, std::string>> entries);
    // The entries of the shown GTK menu (GTK's mnemonic labels, -1 and "" for a separator);
    // empty when no menu is shown.
    std::vector<std::pair<int, std::string>> ShownMenuEntries() const;
    // Chooses the entry of the shown menu with that command id, as a click would; false when no
    // menu is shown or none of its entries has the id.
    bool ActivateMenuItem(int nCommandId);
    // Sends Escape to the shown menu; false when none is shown.
    bool DismissMenu();
    // The parameters of every context menu asked for, oldest first.
    const std::vector<CefRefPtr<CefContextMenuParams>>& MenuRequests() const { return m_menuRequests; }
    // Every OnContextMenuCommand: the id and the parameters.
    const std::vector<std::pair<int, CefRefPtr<CefContextMenuParams>>>& MenuCommands() const
    {
        return m_menuCommands;
    }
    int MenuDismissals() const { return m_nMenuDismissals; }

    // Every paint so far, oldest first.
    int PaintCount() const { return static_cast<int>(m_paints.size()); }
    const std::vector<Paint>& Paints() const { return m_paints; }
    const std::vector<CefCursorHandle>& Cursors() const { return m_cursors; }

    // Moves to (x, y), then presses and releases the left button there.
    void Click(int nX, int nY, int nClickCount = 1);
    // The same with the right button.
    void RightClick(int nX, int nY);
    // Gives the view the focus, then clicks at the centre of the first element matching the
    // CSS selector (without single quotes); false when there is none.
    bool ClickElement(const std::string& strSelector);
    // Types ASCII text: for each character a key down, the character and a key up, with Shift
    // for capitals.
    void Type(const std::string& strText);
    // A key down and up of a virtual key with the given modifiers (cef_event_flags_t).
    void PressKey(int nVirtualKey, uint32_t nModifiers = 0);

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }

    void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                              CefRefPtr<CefContextMenuParams> params, int nCommandId, EventFlags) override;
    void OnContextMenuDismissed(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override;

    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int nHttpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override;
    void OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirtyRects,
                 const void* pBuffer, int nWidth, int nHeight) override;
    void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor) override;
    void OnPopupShow(CefRefPtr<CefBrowser>, bool bShow) override;
    void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect) override;

protected:
    // For clients that add handlers of their own; they open through Load.
    HarnessBrowser(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight) {}
    // Makes this client's browser on url and waits for its first load to end; false (and the
    // browser closed) when it is not made or the page does not load.
    bool Load(const std::string& strUrl);

private:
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
    std::vector<std::string> m_popupLog;
    std::vector<CefRect> m_popupSizes;
    std::vector<Paint> m_popupPaints;
    std::vector<uint8_t> m_popupFrame;
    bool m_bPopupShown = false;
    std::vector<std::pair<int, std::string>> m_menuEntries;
    std::vector<CefRefPtr<CefContextMenuParams>> m_menuRequests;
    std::vector<std::pair<int, CefRefPtr<CefContextMenuParams>>> m_menuCommands;
    int m_nMenuDismissals = 0;
};
