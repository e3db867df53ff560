#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefContextMenuParams.h"
#include "platform/cef/CefEventFlags.h"
#include "platform/cef/CefMenuModel.h"
#include "platform/cef/CefRefPtr.h"

class CefBrowser;
class CefFrame;

// The page's context menu, given by the client's GetContextMenuHandler. WebKit's own menu never
// shows; the browser shows the model's entries as a GTK menu at the point. Every call comes on
// the UI thread.
class CefContextMenuHandler : public virtual CefBaseRefCounted {
public:
    using EventFlags = cef_event_flags_t;

    // The model comes empty; what the handler adds is shown. A model left empty shows nothing
    // and nothing more is called.
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefContextMenuParams> /*params*/,
                                     CefRefPtr<CefMenuModel> /*model*/)
    {
    }
    // An entry of the shown menu was chosen; true when the handler carried it out.
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                      CefRefPtr<CefContextMenuParams> /*params*/, int /*commandId*/,
                                      EventFlags /*eventFlags*/)
    {
        return false;
    }
    // The shown menu closed without a choice.
    virtual void OnContextMenuDismissed(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
};
