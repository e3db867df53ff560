/*
 * Delivers the late answer to a page's native call, whose prompt dialog stays open until then. A
 * value, an exception or plain destruction all become reply text that a UI task puts into the
 * dialog.
 */
#include "platform/cef/CefV8DeferredReturn.h"

#include "platform/cef/CefLog.h"
#include "platform/cef/CefV8Value.h"
#include "platform/cef/FunctionTask.h"
#include "platform/cef/src/CefRenderSide.h"

#include <webkit2/webkit2.h>

CefV8DeferredReturn::CefV8DeferredReturn(WebKitScriptDialog* pDialog) : m_pDialog(pDialog) {}

// An object dropped unanswered replies undefined, so the page's call still ends.
CefV8DeferredReturn::~CefV8DeferredReturn()
{
    Answer(CefRenderSide::Reply(nullptr, CefString()));
}

void CefV8DeferredReturn::Return(CefRefPtr<CefV8Value> value)
{
    Answer(CefRenderSide::Reply(value, CefString()));
}

void CefV8DeferredReturn::Throw(const CefString& exception)
{
    // Reply reads an empty text as no exception, so "Error" takes its place.
    Answer(CefRenderSide::Reply(nullptr, exception.empty() ? CefString("Error") : exception));
}

void CefV8DeferredReturn::Answer(std::string strReply)
{
    // The exchange gives the dialog to one caller; later answers, the destructor's included, find
    // null and do nothing.
    WebKitScriptDialog* pDialog = m_pDialog.exchange(nullptr);
    if (pDialog == nullptr) {
        return;
    }
    // The dialog belongs to the UI thread; closing it sends the page its answer.
    const bool bPosted = FunctionTask::Post([pDialog, strReply = std::move(strReply)] {
        webkit_script_dialog_prompt_set_text(pDialog, strReply.c_str());
        webkit_script_dialog_close(pDialog);
        webkit_script_dialog_unref(pDialog);
    });
    if (!bPosted) {
        CefLog::Write(LOGSEVERITY_WARNING, "CefV8DeferredReturn",
                      "a later answer to the page came after the UI loop ended and is dropped");
    }
}
