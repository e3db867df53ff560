/*
 * Shows a WebKit option menu as a list drawn into an image of its own and handed to the render
 * handler as the popup element. Open copies the items, places the list beside its control and
 * paints it; mouse, wheel and key input then move the highlight or the scroll position and
 * repaint. The highlight stays local until Activate passes the item to WebKit. Close ends it on
 * each path, whether the user, WebKit or the destructor asks. Item indexes are the WebKit menu's
 * own, so labels and disabled items stay in the list and Choosable filters them.
 */
#include "platform/cef/src/OptionPopup.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/VirtualKeyMap.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <utility>

namespace {

constexpr int kPaddingX = 6;
constexpr int kPaddingY = 3;
constexpr int kGroupIndent = 12;
// Wheel deltas come in 120 a notch; a notch scrolls this many rows.
constexpr int kRowsPerNotch = 3;

// Splits 0xRRGGBB into cairo's 0 to 1 range: 0x3465A4 gives 52, 101 and 164, each over 255.
void SetColour(cairo_t* pCairo, unsigned nRgb)
{
    cairo_set_source_rgb(pCairo, ((nRgb >> 16) & 0xFF) / 255.0, ((nRgb >> 8) & 0xFF) / 255.0,
                         (nRgb & 0xFF) / 255.0);
}

// Open measures and Paint draws with layouts made here, from the same widget and weight, so the
// measured sizes fit the drawn text. The caller owns the layout and must unref it.
PangoLayout* NewLayout(GtkWidget* pView, const std::string& strText, bool bBold)
{
    PangoLayout* pLayout = gtk_widget_create_pango_layout(pView, strText.c_str());
    if (bBold) {
        PangoAttrList* pAttributes = pango_attr_list_new();
        // The list takes over the attribute and the layout keeps its own reference to the list, so
        // only the list is released here.
        pango_attr_list_insert(pAttributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        pango_layout_set_attributes(pLayout, pAttributes);
        pango_attr_list_unref(pAttributes);
    }
    return pLayout;
}

} // namespace

// Closes without notifying, so neither the render handler nor the host is called during
// destruction.
OptionPopup::~OptionPopup()
{
    Close(false);
}

void OptionPopup::Open(WebKitWebView* pView, WebKitOptionMenu* pMenu, const cairo_rectangle_int_t* pControl)
{
    // An earlier list goes first: the loop below appends to m_items, and m_pMenu is overwritten.
    Close();
    const guint nCount = webkit_option_menu_get_n_items(pMenu);
    if (nCount == 0) {
        webkit_option_menu_close(pMenu);
        return;
    }
    GtkWidget* pWidget = GTK_WIDGET(pView);
    int nTextWidth = 0;
    int nTextHeight = 0;
    m_nChosen = -1;
    for (guint i = 0; i < nCount; ++i) {
        WebKitOptionMenuItem* pItem = webkit_option_menu_get_item(pMenu, i);
        const gchar* pLabel = webkit_option_menu_item_get_label(pItem);
        Item item{pLabel != nullptr ? pLabel : "", webkit_option_menu_item_is_enabled(pItem) != FALSE,
                  webkit_option_menu_item_is_group_label(pItem) != FALSE,
                  webkit_option_menu_item_is_group_child(pItem) != FALSE};
        PangoLayout* pLayout =
            NewLayout(pWidget, item.strLabel.empty() ? " " : item.strLabel, item.bGroupLabel);
        int nWidth = 0;
        int nHeight = 0;
        pango_layout_get_pixel_size(pLayout, &nWidth, &nHeight);
        g_object_unref(pLayout);
        nTextWidth = std::max(nTextWidth, nWidth + (item.bGroupChild ? kGroupIndent : 0));
        nTextHeight = std::max(nTextHeight, nHeight);
        // The first selected item wins; with none selected m_nChosen stays -1.
        if (webkit_option_menu_item_is_selected(pItem) && m_nChosen < 0) {
            m_nChosen = static_cast<int>(i);
        }
        m_items.push_back(std::move(item));
    }
    // This reference is held until Close, which also disconnects the handler before letting go.
    m_pMenu = WEBKIT_OPTION_MENU(g_object_ref(pMenu));
    g_signal_connect(m_pMenu, "close", G_CALLBACK(OnMenuClosed), this);

    // One row an item below the control; above it when there is no room below; when there is
    // none above either, on the roomier side with as many rows as fit, scrolling.
    const int nViewWidth = gtk_widget_get_allocated_width(pWidget);
    const int nViewHeight = gtk_widget_get_allocated_height(pWidget);
    // The padding keeps this at 6 or more, so the divisions by the row height are sound.
    m_nRowHeight = nTextHeight + 2 * kPaddingY;
    const int nFullHeight = m_nRowHeight * static_cast<int>(nCount);
    const int nBelow = nViewHeight - (pControl->y + pControl->height);
    const int nAbove = pControl->y;
    m_rect.width = std::min(std::max(pControl->width, nTextWidth + 2 * kPaddingX), std::max(nViewWidth, 1));
    // Moves the list left when it would pass the right edge: in a view 800 wide, a list of 150 for
    // a control at 700 starts at 650.
    m_rect.x = std::max(0, std::min(pControl->x, nViewWidth - m_rect.width));
    bool bBelow = true;
    if (nFullHeight <= nBelow) {
        m_rect.height = nFullHeight;
    } else if (nFullHeight <= nAbove) {
        m_rect.height = nFullHeight;
        bBelow = false;
    } else {
        // With 50 rows of 20 pixels, 280 free below and 300 above, the list goes above with 300 /
        // 20 = 15 rows. One row is the least, even where it does not fit.
        bBelow = nBelow >= nAbove;
        m_rect.height = std::max(1, std::max(nBelow, nAbove) / m_nRowHeight) * m_nRowHeight;
    }
    m_rect.y = bBelow ? pControl->y + pControl->height : pControl->y - m_rect.height;
    // Pulls the list back into the view when that least row would stick out, covering part of the
    // control if it must.
    m_rect.y = std::max(0, std::min(m_rect.y, nViewHeight - m_rect.height));
    m_nTop = 0;
    m_nHover = -1;
    Reveal(m_nChosen);
    m_pSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_rect.width, m_rect.height);

    CefRefPtr<CefRenderHandler> handler = m_pHost->GetRenderHandler();
    CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
    if (handler && browser) {
        handler->OnPopupSize(browser, m_rect);
        handler->OnPopupShow(browser, true);
    }
    Paint();
}

void OptionPopup::OnMenuClosed(WebKitOptionMenu*, OptionPopup* pPopup)
{
    pPopup->Close();
}

void OptionPopup::Close(bool bNotify)
{
    if (m_pMenu == nullptr) {
        return;
    }
    // m_pMenu is cleared and the handler disconnected before WebKit is told to close, so a nested
    // call to Close returns at once and nothing is released twice.
    WebKitOptionMenu* pMenu = std::exchange(m_pMenu, nullptr);
    g_signal_handlers_disconnect_by_data(pMenu, this);
    // Without an item activated before, WebKit leaves the element's value as it was.
    webkit_option_menu_close(pMenu);
    g_object_unref(pMenu);
    m_items.clear();
    cairo_surface_destroy(std::exchange(m_pSurface, nullptr));
    if (!bNotify) {
        return;
    }
    CefRefPtr<CefRenderHandler> handler = m_pHost->GetRenderHandler();
    CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
    if (handler && browser) {
        handler->OnPopupShow(browser, false);
    }
    // The popup is already reported hidden here, and the list's own state is gone, before the host
    // paints again.
    m_pHost->AddWholeView();
    m_pHost->PaintNow();
}

bool OptionPopup::Choosable(int nIndex) const
{
    if (nIndex < 0 || nIndex >= static_cast<int>(m_items.size())) {
        return false;
    }
    const Item& item = m_items[static_cast<std::size_t>(nIndex)];
    return item.bEnabled && !item.bGroupLabel;
}

// Takes view coordinates. With the list at y 100, rows of 20 and m_nTop 6, a point at y 145 is in
// the third row and gives 6 + 2 = 8. Disabled items and group labels are returned too; -1 means no
// item.
int OptionPopup::ItemAt(int nX, int nY) const
{
    if (nX < m_rect.x || nX >= m_rect.x + m_rect.width || nY < m_rect.y || nY >= m_rect.y + m_rect.height) {
        return -1;
    }
    const int nIndex = m_nTop + (nY - m_rect.y) / m_nRowHeight;
    return nIndex < static_cast<int>(m_items.size()) ? nIndex : -1;
}

// Searches from the item after nFrom and does not wrap. When nothing is found it answers nFrom,
// which Choose ignores, being either the current choice or an index outside the list.
int OptionPopup::NextChoosable(int nFrom, int nStep) const
{
    for (int i = nFrom + nStep; i >= 0 && i < static_cast<int>(m_items.size()); i += nStep) {
        if (Choosable(i)) {
            return i;
        }
    }
    return nFrom;
}

// Scrolls by the least that shows the item: with 15 rows from top 0, item 20 gives 20 - 15 + 1 =
// 6, making it the last row.
void OptionPopup::Reveal(int nIndex)
{
    if (nIndex < 0) {
        return;
    }
    const int nRows = std::max(VisibleRows(), 1);
    if (nIndex < m_nTop) {
        m_nTop = nIndex;
    } else if (nIndex >= m_nTop + nRows) {
        m_nTop = nIndex - nRows + 1;
    }
}

// Moves the highlight only; WebKit hears nothing until Activate.
void OptionPopup::Choose(int nIndex)
{
    if (nIndex == m_nChosen || !Choosable(nIndex)) {
        return;
    }
    m_nChosen = nIndex;
    Reveal(nIndex);
    Paint();
}

// Needs an open menu and an index that passed Choosable, as both callers check. The extra
// reference keeps the menu alive through the activation.
void OptionPopup::Activate(int nIndex)
{
    WebKitOptionMenu* pMenu = WEBKIT_OPTION_MENU(g_object_ref(m_pMenu));
    // WebKit closes its menu after the activation: the "close" handler must not run for it, as
    // this closes the list itself.
    g_signal_handlers_disconnect_by_data(pMenu, this);
    webkit_option_menu_activate_item(pMenu, static_cast<guint>(nIndex));
    g_object_unref(pMenu);
    Close();
}

bool OptionPopup::Click(const CefMouseEvent& event, cef_mouse_button_type_t button, bool bMouseUp)
{
    if (!IsOpen()) {
        // The press that closed the list was claimed, so its release is claimed as well. The flag
        // is cleared by whichever click event comes next, so it covers one event at most.
        return std::exchange(m_bTakeRelease, false) && bMouseUp;
    }
    const int nIndex = ItemAt(event.x, event.y);
    const bool bInside = event.x >= m_rect.x && event.x < m_rect.x + m_rect.width && event.y >= m_rect.y &&
                         event.y < m_rect.y + m_rect.height;
    if (!bInside) {
        if (!bMouseUp) {
            m_bTakeRelease = true;
            Close();
        }
        return true;
    }
    // The choice is made on release of the left button; presses, other buttons and unchoosable
    // rows inside the list are claimed without effect.
    if (bMouseUp && button == MBT_LEFT && Choosable(nIndex)) {
        Activate(nIndex);
    }
    return true;
}

bool OptionPopup::Move(const CefMouseEvent& event)
{
    if (!IsOpen()) {
        return false;
    }
    const int nIndex = ItemAt(event.x, event.y);
    // Only choosable items light up, yet the move is claimed over disabled ones too.
    const int nHover = Choosable(nIndex) ? nIndex : -1;
    if (nHover != m_nHover) {
        m_nHover = nHover;
        Paint();
    }
    return nIndex >= 0;
}

bool OptionPopup::Wheel(const CefMouseEvent& event, int nDeltaY)
{
    if (!IsOpen() || ItemAt(event.x, event.y) < 0) {
        return false;
    }
    const int nMaxTop = std::max(0, static_cast<int>(m_items.size()) - VisibleRows());
    // A positive delta scrolls up: 120 takes m_nTop from 5 to 2. The clamp stops at the first item
    // and where the last one fills the bottom row, so 50 items in 15 rows stop at 35.
    const int nTop = std::clamp(m_nTop - nDeltaY * kRowsPerNotch / 120, 0, nMaxTop);
    if (nTop != m_nTop) {
        m_nTop = nTop;
        // Another item is now under the pointer, so the old hover is dropped until the next move.
        m_nHover = -1;
        Paint();
    }
    return true;
}

bool OptionPopup::Key(const CefKeyEvent& event)
{
    if (!IsOpen()) {
        return false;
    }
    // Releases and characters are claimed as well while the list is open, but only key downs act.
    if (event.type != KEYEVENT_RAWKEYDOWN && event.type != KEYEVENT_KEYDOWN) {
        return true;
    }
    const int nCount = static_cast<int>(m_items.size());
    switch (event.windows_key_code) {
    case VK_UP:
        // With nothing chosen, Up starts past the end and finds the last choosable item, while
        // Down starts from -1 and finds the first.
        Choose(NextChoosable(m_nChosen < 0 ? nCount : m_nChosen, -1));
        break;
    case VK_DOWN:
        Choose(NextChoosable(m_nChosen, 1));
        break;
    case VK_HOME:
        Choose(NextChoosable(-1, 1));
        break;
    case VK_END:
        Choose(NextChoosable(nCount, -1));
        break;
    case VK_RETURN:
        if (Choosable(m_nChosen)) {
            Activate(m_nChosen);
        } else {
            Close();
        }
        break;
    case VK_ESCAPE:
        Close();
        break;
    default:
        break;
    }
    return true;
}

void OptionPopup::Paint()
{
    CefRefPtr<CefRenderHandler> handler = m_pHost->GetRenderHandler();
    CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
    if (!IsOpen() || !handler || !browser) {
        return;
    }
    GtkWidget* pView = GTK_WIDGET(m_pHost->GetWebView());
    cairo_t* pCairo = cairo_create(m_pSurface);
    SetColour(pCairo, 0xFFFFFF);
    cairo_paint(pCairo);
    // One row beyond the visible count is drawn if an item remains for it; the image cuts off what
    // falls outside.
    const int nRows = std::min(VisibleRows() + 1, static_cast<int>(m_items.size()) - m_nTop);
    for (int nRow = 0; nRow < nRows; ++nRow) {
        const int nIndex = m_nTop + nRow;
        const Item& item = m_items[static_cast<std::size_t>(nIndex)];
        const int nY = nRow * m_nRowHeight;
        // A group label is drawn bold and dark whether or not WebKit calls it enabled.
        unsigned nText = item.bEnabled || item.bGroupLabel ? 0x202020 : 0x9A9A9A;
        // The choice is tested before the hover, so an item that is both gets the choice's
        // colours.
        if (nIndex == m_nChosen) {
            SetColour(pCairo, 0x3465A4);
            nText = 0xFFFFFF;
        } else if (nIndex == m_nHover) {
            SetColour(pCairo, 0xDBE6F4);
        }
        if (nIndex == m_nChosen || nIndex == m_nHover) {
            cairo_rectangle(pCairo, 0, nY, m_rect.width, m_nRowHeight);
            cairo_fill(pCairo);
        }
        PangoLayout* pLayout = NewLayout(pView, item.strLabel, item.bGroupLabel);
        SetColour(pCairo, nText);
        cairo_move_to(pCairo, kPaddingX + (item.bGroupChild ? kGroupIndent : 0), nY + kPaddingY);
        pango_cairo_show_layout(pCairo, pLayout);
        g_object_unref(pLayout);
    }
    SetColour(pCairo, 0x8A8A8A);
    cairo_set_line_width(pCairo, 1.0);
    // Half-pixel offsets centre the one-pixel line on the outermost pixels; on whole coordinates
    // it would blur across two.
    cairo_rectangle(pCairo, 0.5, 0.5, m_rect.width - 1.0, m_rect.height - 1.0);
    cairo_stroke(pCairo);
    cairo_destroy(pCairo);
    // Pending drawing must reach the image's memory before OnPaint is given its pointer.
    cairo_surface_flush(m_pSurface);
    handler->OnPaint(browser, PET_POPUP, {CefRect(0, 0, m_rect.width, m_rect.height)},
                     cairo_image_surface_get_data(m_pSurface), m_rect.width, m_rect.height);
}
