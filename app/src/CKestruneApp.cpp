/*
 * Receives CEF's application callbacks and passes them on to two sets of delegates, one for the
 * browser side and one for the render side. Each set is filled by a callback of its own,
 * OnContextInitialized or OnRenderThreadCreated, and a callback that comes earlier finds an empty
 * set and does nothing. Navigation and process messages stop at the first delegate that returns
 * true; the other callbacks reach each delegate in list order. For every new script context it
 * also builds the page's "Application" object, whose functions open the save dialog or send the
 * user's data as post commands.
 */
#include "app/CKestruneApp.h"

#include "Interface/XCefV8Handler.h"
#include "app/ClientRenderDelegate.h"
#include "app/MyV8Accessor.h"
#include "app/PostCommand.h"
#include "app/SchemeRegistration.h"
#include "workspace/CModelProcess.h"

#include "platform/cef/CefCookieManager.h"
#include "platform/cef/CefTask.h"
#include "platform/cef/CefV8Context.h"
#include "platform/cef/CefV8DeferredReturn.h"

#include <utility>

namespace {

// The functions of "Application". None of them raises an exception.

bool ChooseSTLDialog(XCefV8Handler*, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>&,
                     CefString&)
{
    return true;
}

// Shows the save dialog; the page gets its answer once the user has given it.
class SaveDialogTask : public CefTask {
public:
    explicit SaveDialogTask(CefRefPtr<CefV8DeferredReturn> answer) : m_answer(std::move(answer)) {}
    void Execute() override
    {
        // AskSavePath takes a callback here, and the callback holds its own reference to the
        // answer. The deferred return therefore stays alive after this task is gone, until the
        // callback has been released.
        CModelProcess::Instance()->AskSavePath([answer = m_answer](const std::wstring& path) {
            answer->Return(CefV8Value::CreateString(CefString(path)));
        });
    }

private:
    CefRefPtr<CefV8DeferredReturn> m_answer;
};

// The chosen path, "" when the dialog is cancelled or fails. The dialog is not shown inside the
// page's call: the page waits for the answer while the UI loop opens the dialog on its next turn
// and goes on running until the user answers.
bool SaveSTLDialog(XCefV8Handler*, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                   CefRefPtr<CefV8Value>& retval, CefString&)
{
    // Deferring needs the context of the running call, so it has to be asked for here and not in
    // the task.
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefV8DeferredReturn> answer = context ? context->DeferReturn() : nullptr;
    // The task is created only when there is an answer to give it. If there is no context, the
    // return cannot be deferred or the post is refused, the dialog is asked for directly and its
    // path becomes the call's ordinary return value. On the deferred way retval stays untouched,
    // and the value arrives through answer->Return.
    if (!answer || !CefPostTask(TID_UI, new SaveDialogTask(answer))) {
        retval = CefV8Value::CreateString(CefString(CModelProcess::Instance()->AskSavePath()));
    }
    return true;
}

// SetUserName(name, transaction id, user id): the three values as "post://" messages, in that
// order; a value that is not a string is sent empty. Fewer than three arguments send nothing.
bool SetUserName(XCefV8Handler*, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>&, CefString&)
{
    // This check also guards the indexing below. Arguments after the third are ignored.
    if (arguments.size() < 3) {
        return true;
    }
    const std::u16string strName = arguments[0]->GetStringValue().ToString16();
    const std::u16string strTranId = arguments[1]->GetStringValue().ToString16();
    const std::u16string strUserId = arguments[2]->GetStringValue().ToString16();
    // SetUserName("ann", "7", "42") sends "setusername/ann", "settranid/7" and "setuserid/42". An
    // empty value still sends its message, for example "settranid/", so three messages go out on
    // every call that gets this far.
    SendPostCommand(CefString(u"setusername/" + strName));
    SendPostCommand(CefString(u"settranid/" + strTranId));
    SendPostCommand(CefString(u"setuserid/" + strUserId));
    return true;
}

} // namespace

void CKestruneApp::OnRegisterCustomSchemes(CefSchemeRegistrar* pRegistrar)
{
    // The list is a member because it is needed twice: here for the registration, and later in
    // OnContextInitialized for the cookie manager. The entries are appended, so a second call on
    // the same object would list them again.
    m_cookieSchemes.emplace_back("http");
    m_cookieSchemes.emplace_back("https");
    RegisterCustomSchemes(pRegistrar, m_cookieSchemes);
}

void CKestruneApp::OnContextInitialized()
{
    CreateBrowserDelegates(m_browserDelegates);
    // The cookie manager has to learn the schemes before cookies are first used, so this comes
    // ahead of the delegates, which might already load something. The null arguments mean that no
    // completion callback is wanted.
    CefCookieManager::GetGlobalManager(nullptr)->SetSupportedSchemes(m_cookieSchemes, nullptr);
    for (const CefRefPtr<BrowserDelegate>& delegate : m_browserDelegates) {
        delegate->OnContextInitialized(this);
    }
}

void CKestruneApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> commandLine)
{
    for (const CefRefPtr<BrowserDelegate>& delegate : m_browserDelegates) {
        delegate->OnBeforeChildProcessLaunch(this, commandLine);
    }
}

void CKestruneApp::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo)
{
    for (const CefRefPtr<BrowserDelegate>& delegate : m_browserDelegates) {
        delegate->OnRenderProcessThreadCreated(this, extraInfo);
    }
}

void CKestruneApp::OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo)
{
    // CreateRenderDelegates appends to the set, so this callback must come once per object: a
    // second run would add another delegate, and each later event would be delivered twice. The
    // set has to be filled before the loop, or the new delegates would miss this very event.
    CreateRenderDelegates(m_renderDelegates);
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnRenderThreadCreated(this, extraInfo);
    }
}

void CKestruneApp::OnWebKitInitialized()
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnWebKitInitialized(this);
    }
}

void CKestruneApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnBrowserCreated(this, browser);
    }
}

void CKestruneApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnBrowserDestroyed(this, browser);
    }
}

bool CKestruneApp::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request, NavigationType navigationType,
                                      bool bIsRedirect)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        // True cancels the navigation in CEF. Delegates later in the list are then not asked, so
        // their order matters once there is more than one.
        if (delegate->OnBeforeNavigation(this, browser, frame, request, navigationType, bIsRedirect)) {
            return true;
        }
    }
    return false;
}

void CKestruneApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context)
{
    // The router's query functions come first.
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnContextCreated(this, browser, frame, context);
    }

    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // Each context gets an "Application" object and a handler of its own, so nothing here is
    // shared between frames or kept across a reload.
    CefRefPtr<CefV8Value> application = CefV8Value::CreateObject(new MyV8Accessor);
    global->SetValue("Application", application, V8_PROPERTY_ATTRIBUTE_NONE);

    CefRefPtr<XCefV8Handler> handler = new XCefV8Handler;
    // To offer the page another function, add a row here; its name is what the script calls on
    // "Application".
    const std::pair<const char*, V8NativeFunction> functions[] = {
        {"ChooseSTLDialog", ChooseSTLDialog},
        {"SaveSTLDialog", SaveSTLDialog},
        {"SetUserName", SetUserName},
    };
    for (const auto& [pName, function] : functions) {
        // All the functions share one handler, and CEF tells it the name of the function that was
        // called. CreateFunction and AddFunction must therefore be given the same name.
        CefRefPtr<CefV8Value> value = CefV8Value::CreateFunction(pName, handler);
        handler->AddFunction(pName, function);
        application->SetValue(pName, value, V8_PROPERTY_ATTRIBUTE_NONE);
    }
}

void CKestruneApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnContextReleased(this, browser, frame, context);
    }
}

void CKestruneApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                       CefRefPtr<CefV8StackTrace> stackTrace)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
    }
}

void CKestruneApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefDOMNode> node)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        delegate->OnFocusedNodeChanged(this, browser, frame, node);
    }
}

bool CKestruneApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                            CefRefPtr<CefProcessMessage> message)
{
    for (const CefRefPtr<RenderDelegate>& delegate : m_renderDelegates) {
        // The first delegate that returns true has consumed the message, and the rest do not see
        // it. False at the end tells CEF that nobody handled it.
        if (delegate->OnProcessMessageReceived(this, browser, sourceProcess, message)) {
            return true;
        }
    }
    return false;
}

// Adds no delegate. A browser-side delegate pushed here would get the context, child-process and
// render-process-thread callbacks above.
void CKestruneApp::CreateBrowserDelegates(BrowserDelegateSet&) {}

void CKestruneApp::CreateRenderDelegates(RenderDelegateSet& delegates)
{
    // The set holds CefRefPtr entries, so the new object is owned by its reference count and needs
    // no delete.
    delegates.push_back(new ClientRenderDelegate);
}
