/*
 * Drives one off-screen browser for a test and records what its handlers are told. Load passes
 * this object as the client, then runs the harness's loop until a load callback sets the state it
 * waits for; OnAfterCreated stores the browser that GetHost, and so input, scripts and menu
 * access, go through. Those calls therefore need a successful Load first. Paint, cursor, list and
 * menu callbacks append to logs that the header's accessors expose, while Pixel and PopupPixel
 * read copies of the last painted buffers.
 */
#include "HarnessBrowser.h"

#include "BrowserHarness.h"

#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/VirtualKeyMap.h"
#include "tests/support/ScriptEvaluation.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>

CefRefPtr<HarnessBrowser> HarnessBrowser::Open(const std::string& strUrl, int nWidth, int nHeight)
{
    // Held by a counted reference before Load hands the object on as the client; when Load fails,
    // this reference is dropped and the caller gets null.
    CefRefPtr<HarnessBrowser> client = new HarnessBrowser(nWidth, nHeight);
    return client->Load(strUrl) ? client : nullptr;
}

// Success needs one OnLoadEnd and no OnLoadError. The HTTP status is not looked at, so an error
// page that arrives normally counts as loaded.
bool HarnessBrowser::Load(const std::string& strUrl)
{
    CefWindowInfo windowInfo;
    windowInfo.SetAsWindowless(nullptr, true);
    // The order matters: nothing is pumped when creation is refused, and m_bLoadFailed is tested
    // again because a failed load also ends the wait with true.
    if (!CefBrowserHost::CreateBrowser(windowInfo, this, strUrl, CefBrowserSettings(), nullptr) ||
        !BrowserHarness::PumpUntil([&] { return m_nLoadEnds > 0 || m_bLoadFailed; }) || m_bLoadFailed) {
        // Close reaches the host through m_browser, which stays null until OnAfterCreated has run.
        if (m_browser) {
            Close();
        }
        return false;
    }
    return true;
}

void HarnessBrowser::Close()
{
    // The closing finishes in OnBeforeClose, which sets m_bClosed while the loop is pumped.
    GetHost()->CloseBrowser(true);
    BrowserHarness::PumpUntil([&] { return m_bClosed; });
}

void HarnessBrowser::SetViewSize(int nWidth, int nHeight)
{
    // Only the answer of GetViewRect changes here. The last frame keeps its own size, so Pixel
    // stays right until a paint of the new size arrives.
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
    // The whole script runs again at each check, so it should have no side effects. Evaluate pumps
    // too, which nests one pump inside the other.
    return BrowserHarness::PumpUntil([&] { return Evaluate(strScript) == strExpected; }, nSeconds);
}

namespace {

// Rows are tightly packed, 4 bytes a pixel, from the top: in a frame 800 wide, pixel (10, 2)
// starts at (2 * 800 + 10) * 4 = 6440. The sum is done in size_t so that a large frame cannot
// overflow int.
std::array<uint8_t, 4> PixelOf(const std::vector<uint8_t>& frame, int nWidth, int nHeight, int nX, int nY)
{
    if (nX < 0 || nY < 0 || nX >= nWidth || nY >= nHeight) {
        return {};
    }
    const std::size_t nOffset =
        (static_cast<std::size_t>(nY) * static_cast<std::size_t>(nWidth) + static_cast<std::size_t>(nX)) * 4;
    return {frame[nOffset], frame[nOffset + 1], frame[nOffset + 2], frame[nOffset + 3]};
}

} // namespace

std::array<uint8_t, 4> HarnessBrowser::Pixel(int nX, int nY) const
{
    // Uses the size of the painted frame, not the requested view size. Both are 0 before the first
    // paint, so every position is then outside.
    return PixelOf(m_frame, m_nFrameWidth, m_nFrameHeight, nX, nY);
}

std::array<uint8_t, 4> HarnessBrowser::PopupPixel(int nX, int nY) const
{
    // OnPaint records the size and the pixels of a list together, so the last entry describes
    // m_popupFrame; with no entry, back() would be undefined.
    if (m_popupPaints.empty()) {
        return {};
    }
    return PixelOf(m_popupFrame, m_popupPaints.back().nWidth, m_popupPaints.back().nHeight, nX, nY);
}

void HarnessBrowser::SetContextMenuEntries(std::vector<std::pair<int, std::string>> entries)
{
    m_menuEntries = std::move(entries);
}

std::vector<std::pair<int, std::string>> HarnessBrowser::ShownMenuEntries() const
{
    std::vector<std::pair<int, std::string>> entries;
    GtkWidget* pMenu = GetHost()->GetContextMenu();
    if (pMenu == nullptr) {
        return entries;
    }
    // The list is a fresh one to be freed here, but the items in it belong to the menu.
    GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pMenu));
    for (GList* pNode = pChildren; pNode != nullptr; pNode = pNode->next) {
        GtkWidget* pItem = GTK_WIDGET(pNode->data);
        // Separators are menu items too, so they are picked out before the id and label are read.
        if (GTK_IS_SEPARATOR_MENU_ITEM(pItem)) {
            entries.emplace_back(-1, "");
        } else {
            // The id is stored as an integer inside the pointer value; an item without that data
            // reads as 0.
            entries.emplace_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pItem), "cef-command-id")),
                                 gtk_menu_item_get_label(GTK_MENU_ITEM(pItem)));
        }
    }
    g_list_free(pChildren);
    return entries;
}

bool HarnessBrowser::ActivateMenuItem(int nCommandId)
{
    GtkWidget* pMenu = GetHost()->GetContextMenu();
    if (pMenu == nullptr) {
        return false;
    }
    GtkWidget* pFound = nullptr;
    GList* pChildren = gtk_container_get_children(GTK_CONTAINER(pMenu));
    for (GList* pNode = pChildren; pNode != nullptr; pNode = pNode->next) {
        GtkWidget* pItem = GTK_WIDGET(pNode->data);
        if (!GTK_IS_SEPARATOR_MENU_ITEM(pItem) &&
            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pItem), "cef-command-id")) == nCommandId) {
            // The search goes on after a match, so the last of several entries with the same id
            // wins.
            pFound = pItem;
        }
    }
    g_list_free(pChildren);
    if (pFound == nullptr) {
        return false;
    }
    // TRUE also closes the menu shell. The item is still valid after the list was freed, as the
    // menu holds it.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(pMenu), pFound, TRUE);
    return true;
}

// Builds a key press by hand and gives it straight to the menu, so neither the X server nor the
// keyboard focus takes part. True means that the key was sent, not that the menu has gone.
bool HarnessBrowser::DismissMenu()
{
    GtkWidget* pMenu = GetHost()->GetContextMenu();
    if (pMenu == nullptr) {
        return false;
    }
    GdkEvent* pEvent = gdk_event_new(GDK_KEY_PRESS);
    // The event needs a reference of its own, because gdk_event_free releases the window.
    pEvent->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(pMenu))));
    pEvent->key.send_event = TRUE;
    pEvent->key.time = GDK_CURRENT_TIME;
    pEvent->key.keyval = GDK_KEY_Escape;
    // GTK's key bindings look the key up by its hardware code.
    GdkKeymapKey* pKeys = nullptr;
    gint nKeys = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(pMenu)),
                                          GDK_KEY_Escape, &pKeys, &nKeys) &&
        nKeys > 0) {
        // The first key that yields Escape in the current keymap will do.
        pEvent->key.hardware_keycode = static_cast<guint16>(pKeys[0].keycode);
    }
    g_free(pKeys);
    gdk_event_set_device(pEvent,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(pMenu))));
    gtk_widget_event(pMenu, pEvent);
    gdk_event_free(pEvent);
    return true;
}

// The move comes first so that the page sees the pointer arrive before the press. One call is one
// press and release whatever nClickCount is; the count only labels them.
void HarnessBrowser::Click(int nX, int nY, int nClickCount)
{
    CefMouseEvent event;
    event.x = nX;
    event.y = nY;
    GetHost()->SendMouseMoveEvent(event, false);
    GetHost()->SendMouseClickEvent(event, MBT_LEFT, false, nClickCount);
    GetHost()->SendMouseClickEvent(event, MBT_LEFT, true, nClickCount);
}

void HarnessBrowser::RightClick(int nX, int nY)
{
    CefMouseEvent event;
    event.x = nX;
    event.y = nY;
    GetHost()->SendMouseMoveEvent(event, false);
    GetHost()->SendMouseClickEvent(event, MBT_RIGHT, false, 1);
    GetHost()->SendMouseClickEvent(event, MBT_RIGHT, true, 1);
}

// The script answers the centre as "x,y" in viewport coordinates, the ones mouse events use: left
// 10, width 25, top 40 and height 20 give "23,50". No match gives text without a comma. The
// element is not scrolled into view.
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
        // Virtual keys of letters are the capitals' codes: 'a' (97) becomes 65, the same as 'A'.
        // The case travels in the character event and the Shift flag.
        const int nVirtualKey = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
        const uint32_t nModifiers = bCapital ? EVENTFLAG_SHIFT_DOWN : EVENTFLAG_NONE;
        if (bCapital) {
            SendKey(KEYEVENT_RAWKEYDOWN, VK_SHIFT, 0, nModifiers);
        }
        SendKey(KEYEVENT_RAWKEYDOWN, nVirtualKey, 0, nModifiers);
        SendKey(KEYEVENT_CHAR, nVirtualKey, static_cast<char16_t>(c), nModifiers);
        SendKey(KEYEVENT_KEYUP, nVirtualKey, 0, nModifiers);
        if (bCapital) {
            // Shift is already up in this event, hence no modifier.
            SendKey(KEYEVENT_KEYUP, VK_SHIFT, 0, EVENTFLAG_NONE);
        }
    }
}

// Sends no character event, so it suits keys that act rather than enter text.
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

void HarnessBrowser::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams> params,
                                         CefRefPtr<CefMenuModel> model)
{
    // The entries below are added to whatever the model already holds.
    m_menuRequests.push_back(params);
    for (const auto& [nCommandId, strLabel] : m_menuEntries) {
        if (nCommandId == -1) {
            model->AddSeparator();
        } else {
            model->AddItem(nCommandId, strLabel);
        }
    }
}

bool HarnessBrowser::OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefContextMenuParams> params, int nCommandId, EventFlags)
{
    m_menuCommands.emplace_back(nCommandId, params);
    // True tells the host that the command has been dealt with.
    return true;
}

void HarnessBrowser::OnContextMenuDismissed(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>)
{
    ++m_nMenuDismissals;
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

void HarnessBrowser::OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirtyRects,
                             const void* pBuffer, int nWidth, int nHeight)
{
    // The buffer belongs to the caller and is good only during the call, so the whole frame is
    // copied, whatever the dirty rectangles say.
    const std::size_t nBytes = static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight) * 4;
    // List paints go to their own buffer, so Pixel never shows the list.
    if (type == PET_POPUP) {
        m_popupLog.emplace_back("popup");
        m_popupPaints.push_back(Paint{nWidth, nHeight, dirtyRects});
        m_popupFrame.assign(static_cast<const uint8_t*>(pBuffer),
                            static_cast<const uint8_t*>(pBuffer) + nBytes);
        return;
    }
    m_popupLog.emplace_back("view");
    m_paints.push_back(Paint{nWidth, nHeight, dirtyRects});
    m_nFrameWidth = nWidth;
    m_nFrameHeight = nHeight;
    m_frame.resize(nBytes);
    std::memcpy(m_frame.data(), pBuffer, m_frame.size());
}

void HarnessBrowser::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor)
{
    m_cursors.push_back(cursor);
}

void HarnessBrowser::OnPopupShow(CefRefPtr<CefBrowser>, bool bShow)
{
    // One log takes sizes, shows, hides and paints, so a test can check their order across
    // callbacks.
    m_popupLog.emplace_back(bShow ? "show" : "hide");
    m_bPopupShown = bShow;
}

void HarnessBrowser::OnPopupSize(CefRefPtr<CefBrowser>, const CefRect& rect)
{
    m_popupLog.emplace_back("size");
    m_popupSizes.push_back(rect);
}
