#pragma once

#include "platform/cef/CefContextMenuParams.h"
#include "platform/cef/CefRefPtr.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitHitTestResult WebKitHitTestResult;
typedef union _GdkEvent GdkEvent;

class CefBrowserHost;

// The page's context menu: WebKit's request becomes CefContextMenuParams and an empty
// CefMenuModel for the client's OnBeforeContextMenu; what the client adds is shown as a GTK menu
// at the point, over the browser's parent window, and the outcome goes to OnContextMenuCommand
// or OnContextMenuDismissed once the menu has closed. UI thread only; the host outlives it.
class ContextMenuRunner {
public:
    // The object data key under which each command entry of the shown menu holds its id.
    static constexpr const char* kCommandIdKey = "cef-command-id";

    explicit ContextMenuRunner(CefBrowserHost* pHost) : m_pHost(pHost) {}
    ContextMenuRunner(const ContextMenuRunner&) = delete;
    ContextMenuRunner& operator=(const ContextMenuRunner&) = delete;
    // Takes a shown menu down without telling the client.
    ~ContextMenuRunner();

    // A menu still shown is dismissed first.
    void Show(WebKitWebView* pView, GdkEvent* pEvent, WebKitHitTestResult* pHit);
    // The shown GtkMenu; null when none.
    GtkWidget* GetMenu() const { return m_pMenu; }
    // Takes a shown menu down; with bReport the client hears the outcome.
    void Finish(bool bReport);

private:
    static void OnDeactivate(GtkWidget* pMenu, ContextMenuRunner* pRunner);
    static void OnActivate(GtkWidget* pItem, ContextMenuRunner* pRunner);

    CefBrowserHost* const m_pHost;
    GtkWidget* m_pMenu = nullptr;
    CefRefPtr<CefContextMenuParams> m_params;
    // The chosen command; valid when m_bChosen.
    int m_nChosen = 0;
    bool m_bChosen = false;
    uint32_t m_nChosenFlags = 0;
    // The idle source that reports after the menu closed (0: none).
    unsigned m_nReportSource = 0;
};
