/*
 * Runs one context menu at a time from WebKit's request to the client's answer. The hit test is
 * turned into parameters, the client fills a model, and a GTK menu is built from it. Choosing an
 * entry only records its command; the closing of the menu schedules an idle call, which takes the
 * menu down and reports the choice or the dismissal. The menu, its parameters and the recorded
 * choice are kept between these steps and cleared together.
 */
#include "platform/cef/src/ContextMenuRunner.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefBrowserHost.h"
#include "platform/cef/CefMenuModel.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace {

// A model label as a GTK mnemonic label: "&" marks the mnemonic, "&&" is an ampersand, and
// underscores are shown as such.
std::string MnemonicLabel(const std::string& strLabel)
{
    std::string strOut;
    for (std::size_t i = 0; i < strLabel.size(); ++i) {
        const char c = strLabel[i];
        // "&Save A&&B_c" becomes "_Save A&B__c". A single "&" at the very end also turns into an
        // underscore.
        if (c == '&') {
            if (i + 1 < strLabel.size() && strLabel[i + 1] == '&') {
                strOut += '&';
                ++i;
            } else {
                strOut += '_';
            }
        } else if (c == '_') {
            strOut += "__";
        } else {
            strOut += c;
        }
    }
    return strOut;
}

// Only Shift, Control and Alt are carried over; mouse buttons and lock keys in the state are
// dropped.
uint32_t EventFlagsOf(GdkModifierType state)
{
    uint32_t nFlags = EVENTFLAG_NONE;
    if ((state & GDK_SHIFT_MASK) != 0) {
        nFlags |= EVENTFLAG_SHIFT_DOWN;
    }
    if ((state & GDK_CONTROL_MASK) != 0) {
        nFlags |= EVENTFLAG_CONTROL_DOWN;
    }
    if ((state & GDK_MOD1_MASK) != 0) {
        nFlags |= EVENTFLAG_ALT_DOWN;
    }
    return nFlags;
}

CefString Text(const gchar* pText)
{
    return CefString(pText != nullptr ? pText : "");
}

} // namespace

ContextMenuRunner::~ContextMenuRunner()
{
    Finish(false);
}

void ContextMenuRunner::Show(WebKitWebView* pView, GdkEvent* pEvent, WebKitHitTestResult* pHit)
{
    // The client hears the end of an earlier menu before it is asked about the new one.
    Finish(true);
    CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
    CefRefPtr<CefClient> client = m_pHost->GetClient();
    CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
    if (!browser || !handler) {
        return;
    }

    CefContextMenuParams::Fields fields;
    gdouble dX = 0.0;
    gdouble dY = 0.0;
    // A menu asked for from the keyboard has no point: the view's origin stands for it.
    if (pEvent != nullptr && gdk_event_get_coords(pEvent, &dX, &dY)) {
        fields.x = static_cast<int>(dX);
        fields.y = static_cast<int>(dY);
    }
    fields.typeFlags = CM_TYPEFLAG_PAGE;
    if (webkit_hit_test_result_context_is_link(pHit)) {
        fields.typeFlags |= CM_TYPEFLAG_LINK;
        fields.linkUrl = Text(webkit_hit_test_result_get_link_uri(pHit));
    }
    // There is one source address, so an image is tested first and other media only when it is
    // none.
    if (webkit_hit_test_result_context_is_image(pHit)) {
        fields.typeFlags |= CM_TYPEFLAG_MEDIA;
        fields.sourceUrl = Text(webkit_hit_test_result_get_image_uri(pHit));
    } else if (webkit_hit_test_result_context_is_media(pHit)) {
        fields.typeFlags |= CM_TYPEFLAG_MEDIA;
        fields.sourceUrl = Text(webkit_hit_test_result_get_media_uri(pHit));
    }
    if (webkit_hit_test_result_context_is_selection(pHit)) {
        fields.typeFlags |= CM_TYPEFLAG_SELECTION;
    }
    if (webkit_hit_test_result_context_is_editable(pHit)) {
        fields.typeFlags |= CM_TYPEFLAG_EDITABLE;
    }
    fields.pageUrl = Text(webkit_web_view_get_uri(pView));
    // The hit test names no frame, so the page's address serves for both.
    fields.frameUrl = fields.pageUrl;
    CefRefPtr<CefContextMenuParams> params = new CefContextMenuParams(std::move(fields));
    CefRefPtr<CefMenuModel> model = new CefMenuModel;
    handler->OnBeforeContextMenu(browser, browser->GetMainFrame(), params, model);
    // A client that leaves the model empty wants no menu. Nothing has been stored yet, so no
    // dismissal is reported either.
    if (model->GetCount() == 0) {
        return;
    }

    // A new GTK widget has a floating reference. Sinking it gives the runner one of its own, which
    // Finish releases.
    GtkWidget* pMenu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    for (int i = 0; i < model->GetCount(); ++i) {
        GtkWidget* pItem = nullptr;
        if (model->GetTypeAt(i) == MENUITEMTYPE_SEPARATOR) {
            pItem = gtk_separator_menu_item_new();
        } else {
            pItem = gtk_menu_item_new_with_mnemonic(MnemonicLabel(model->GetLabelAt(i).ToString()).c_str());
            // The id travels with the item, since OnActivate gets only the widget and the runner.
            g_object_set_data(G_OBJECT(pItem), kCommandIdKey, GINT_TO_POINTER(model->GetCommandIdAt(i)));
            g_signal_connect(pItem, "activate", G_CALLBACK(OnActivate), this);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(pMenu), pItem);
    }
    gtk_widget_show_all(pMenu);
    g_signal_connect(pMenu, "deactivate", G_CALLBACK(OnDeactivate), this);
    m_pMenu = pMenu;
    m_params = params;

    GtkWidget* pParent = m_pHost->GetWindowHandle();
    // Without a parent window the view's own screen is used.
    GdkScreen* pScreen = gtk_widget_get_screen(pParent != nullptr ? pParent : GTK_WIDGET(pView));
    gtk_menu_set_screen(GTK_MENU(pMenu), pScreen);
    if (pParent != nullptr && GTK_IS_WINDOW(gtk_widget_get_toplevel(pParent))) {
        // Being transient for the parent's window keeps the menu above it.
        gtk_window_set_transient_for(GTK_WINDOW(gtk_widget_get_toplevel(pMenu)),
                                     GTK_WINDOW(gtk_widget_get_toplevel(pParent)));
    }
    // The view is off screen: the menu is placed at the point's screen position, as the render
    // handler reports it.
    double dScreenX = 0.0;
    double dScreenY = 0.0;
    m_pHost->ToScreen(params->GetXCoord(), params->GetYCoord(), dScreenX, dScreenY);
    // The anchor is one pixel in size, and the menu's top left corner is put on its top left
    // corner.
    const GdkRectangle at = {static_cast<int>(dScreenX), static_cast<int>(dScreenY), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(pMenu), gdk_screen_get_root_window(pScreen), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, pEvent);
}

void ContextMenuRunner::OnActivate(GtkWidget* pItem, ContextMenuRunner* pRunner)
{
    // The command is only noted here. The client is called from Finish, when the menu has been
    // taken down.
    pRunner->m_bChosen = true;
    pRunner->m_nChosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pItem), kCommandIdKey));
    GdkModifierType state = static_cast<GdkModifierType>(0);
    // The modifiers are read now because the click or key press is no longer the current event
    // when the idle call runs.
    gtk_get_current_event_state(&state);
    pRunner->m_nChosenFlags = EventFlagsOf(state);
}

void ContextMenuRunner::OnDeactivate(GtkWidget*, ContextMenuRunner* pRunner)
{
    // GTK activates the chosen item after the menu has gone: the outcome is known on the next
    // turn of the loop.
    if (pRunner->m_nReportSource == 0) {
        pRunner->m_nReportSource = g_idle_add(
            [](gpointer pData) {
                auto* pSelf = static_cast<ContextMenuRunner*>(pData);
                // Cleared first, so that Finish does not try to remove the source that is running.
                pSelf->m_nReportSource = 0;
                pSelf->Finish(true);
                return G_SOURCE_REMOVE;
            },
            pRunner);
    }
}

// Safe to call with no menu shown: it then only drops a pending report.
void ContextMenuRunner::Finish(bool bReport)
{
    if (m_nReportSource != 0) {
        g_source_remove(std::exchange(m_nReportSource, 0u));
    }
    if (m_pMenu == nullptr) {
        return;
    }
    // The member is emptied before anything else happens, so a nested call finds no menu and
    // returns.
    GtkWidget* pMenu = std::exchange(m_pMenu, nullptr);
    // Menu and items are disconnected first; otherwise taking the menu down could call back into
    // the runner and record or schedule something anew.
    g_signal_handlers_disconnect_by_data(pMenu, this);
    gtk_container_foreach(
        GTK_CONTAINER(pMenu),
        [](GtkWidget* pItem, gpointer pData) { g_signal_handlers_disconnect_by_data(pItem, pData); }, this);
    gtk_menu_popdown(GTK_MENU(pMenu));
    gtk_widget_destroy(pMenu);
    // The runner's own reference has kept the widget valid through its destruction.
    g_object_unref(pMenu);
    // Parameters and choice are taken out before the client is called, as the client may open
    // another menu from its callback.
    CefRefPtr<CefContextMenuParams> params = std::move(m_params);
    const bool bChosen = std::exchange(m_bChosen, false);
    if (!bReport) {
        return;
    }
    // Browser, client and handler are fetched again because they may have changed while the menu
    // was open.
    CefRefPtr<CefBrowser> browser = m_pHost->GetBrowser();
    CefRefPtr<CefClient> client = m_pHost->GetClient();
    CefRefPtr<CefContextMenuHandler> handler = client ? client->GetContextMenuHandler() : nullptr;
    if (!browser || !handler) {
        return;
    }
    if (bChosen) {
        // Id and flags are read only here, after a choice was recorded, so older values left in
        // them do no harm.
        handler->OnContextMenuCommand(browser, browser->GetMainFrame(), params, m_nChosen,
                                      static_cast<cef_event_flags_t>(m_nChosenFlags));
    } else {
        handler->OnContextMenuDismissed(browser, browser->GetMainFrame());
    }
}
