#include "HarnessBrowser.h"

#include "BrowserHarness.h"

#include "platform/cef/CefBrowserHost.h"
#include "tests/support/ScriptEvaluation.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>

namespace {

constexpr int VK_SHIFT = 0x10;

} // namespace

CefRefPtr<HarnessBrowser> HarnessBrowser::Open(const std::string& strUrl, int nWidth, int nHeight)
{
    CefRefPtr<HarnessBrowser> client = new HarnessBrowser(nWidth, nHeight);
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    if (!CefBrowserHost::CreateBrowser(windowInfo, client, strUrl, CefBrowserSettings(), nullptr) ||
        !BrowserHarness::PumpUntil([&] { return client->m_nLoadEnds > 0 || client->m_bLoadFailed; }) ||
        client->m_bLoadFailed) {
        if (client->m_browser) {
            client->Close();
        }
        return nullptr;
    }
    return client;
}

void HarnessBrowser::Close()
{
    GetHost()->CloseBrowser(true);
    BrowserHarness::PumpUntil([&] { return m_bClosed; });
}

void HarnessBrowser::SetViewSize(int nWidth, int nHeight)
{
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

std::string HarnessBrowser::Evaluate(const std::string& strScript)
{
    return webtest::EvaluateScriptText(
        GetHost()->GetWebView(), strScript,
        [](const std::function<bool()>& done) { return BrowserHarness::PumpUntil(done); });
}

bool HarnessBrowser::WaitForValue(const std::string& strScript, const std::string& strExpected, int nSeconds)
{
    return BrowserHarness::PumpUntil([&] { return Evaluate(strScript) == strExpected; }, nSeconds);
}

std::array<uint8_t, 4> HarnessBrowser::Pixel(int nX, int nY) const
{
    if (nX < 0 || nY < 0 || nX >= m_nFrameWidth || nY >= m_nFrameHeight) {
        return {};
    }
    const std::size_t nOffset = (static_cast<std::size_t>(nY) * static_cast<std::size_t>(m_nFrameWidth) +
                                 static_cast<std::size_t>(nX)) *
                                4;
    return {m_frame[nOffset], m_frame[nOffset + 1], m_frame[nOffset + 2], m_frame[nOffset + 3]};
}

void HarnessBrowser::Click(int nX, int nY, int nClickCount)
{
    CefMouseEvent event;
    event.x = nX;
    event.y = nY;
    GetHost()->SendMouseMoveEvent(event, false);
    GetHost()->SendMouseClickEvent(event, MBT_LEFT, false, nClickCount);
    GetHost()->SendMouseClickEvent(event, MBT_LEFT, true, nClickCount);
}

bool HarnessBrowser::ClickElement(const std::string& strSelector)
{
    const std::string strCentre = Evaluate("(() => { const e = document.querySelector('" + strSelector +
                                           "'); if (!e) return ''; const r = e.getBoundingClientRect();"
                                           " return Math.round(r.left + r.width / 2) + ','"
                                           " + Math.round(r.top + r.height / 2); })()");
    const std::size_t nComma = strCentre.find(',');
    if (nComma == std::string::npos) {
        return false;
    }
    GetHost()->SendFocusEvent(true);
    Click(std::stoi(strCentre.substr(0, nComma)), std::stoi(strCentre.substr(nComma + 1)));
    return true;
}

void HarnessBrowser::Type(const std::string& strText)
{
    for (const char c : strText) {
        const bool bCapital = c >= 'A' && c <= 'Z';
        const int nVirtualKey = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        const uint32_t nModifiers = bCapital ? EVENTFLAG_SHIFT_DOWN : EVENTFLAG_NONE;
        if (bCapital) {
            SendKey(KEYEVENT_RAWKEYDOWN, VK_SHIFT, 0, nModifiers);
        }
        SendKey(KEYEVENT_RAWKEYDOWN, nVirtualKey, 0, nModifiers);
        SendKey(KEYEVENT_CHAR, nVirtualKey, static_cast<char16_t>(c), nModifiers);
        SendKey(KEYEVENT_KEYUP, nVirtualKey, 0, nModifiers);
        if (bCapital) {
            SendKey(KEYEVENT_KEYUP, VK_SHIFT, 0, EVENTFLAG_NONE);
        }
    }
}

void HarnessBrowser::PressKey(int nVirtualKey, uint32_t nModifiers)
{
    SendKey(KEYEVENT_RAWKEYDOWN, nVirtualKey, 0, nModifiers);
    SendKey(KEYEVENT_KEYUP, nVirtualKey, 0, nModifiers);
}

void HarnessBrowser::SendKey(cef_key_event_type_t type, int nVirtualKey, char16_t character,
                             uint32_t nModifiers)
{
    CefKeyEvent event;
    event.type = type;
    event.windows_key_code = nVirtualKey;
    event.character = character;
    event.unmodified_character = character;
    event.modifiers = nModifiers;
    GetHost()->SendKeyEvent(event);
}

void HarnessBrowser::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    m_browser = browser;
}

void HarnessBrowser::OnBeforeClose(CefRefPtr<CefBrowser>)
{
    m_bClosed = true;
}

void HarnessBrowser::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int)
{
    ++m_nLoadEnds;
}

void HarnessBrowser::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode, const CefString&,
                                 const CefString&)
{
    m_bLoadFailed = true;
}

bool HarnessBrowser::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect)
{
    rect = CefRect(0, 0, m_nWidth, m_nHeight);
    return true;
}

void HarnessBrowser::OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList& dirtyRects,
                             const void* pBuffer, int nWidth, int nHeight)
{
    m_paints.push_back(Paint{nWidth, nHeight, dirtyRects});
    m_nFrameWidth = nWidth;
    m_nFrameHeight = nHeight;
    m_frame.resize(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight) * 4);
    std::memcpy(m_frame.data(), pBuffer, m_frame.size());
}

void HarnessBrowser::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor)
{
    m_cursors.push_back(cursor);
}
