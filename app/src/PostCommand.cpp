/*
 * Carries short text commands from page script to the browser process, where they set the current
 * user name, transaction or user id in CPrintConfig. SendPostCommand puts the whole command into
 * the name of a process message behind a fixed prefix, without using arguments. On the other side
 * IsPostCommand recognises such names, and HandlePostCommand checks which page the browser shows
 * before it acts.
 */
#include "app/PostCommand.h"

#include "app/SchemeResource.h"
#include "base/Log.h"
#include "printing/CPrintConfig.h"

#include "platform/cef/CefV8Context.h"

#include <string>
#include <string_view>

namespace {

constexpr std::wstring_view kPostPrefix = L"post://";
constexpr std::wstring_view kSetUserName = L"setusername/";
constexpr std::wstring_view kSetTranId = L"settranid/";
constexpr std::wstring_view kSetUserId = L"setuserid/";

// Whether the browser shows one of our own pages in its top frame, the only place "Application"
// exists.
bool ShowsOwnPage(const CefRefPtr<CefBrowser>& browser, std::wstring& strUrl)
{
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    strUrl = frame ? frame->GetURL().ToWString() : std::wstring();
    return strUrl.starts_with(scheme_Interface::SchemeResource::kUrlPrefix);
}

} // namespace

// Must run while a V8 context is entered, since the browser is found through it; otherwise the
// command is dropped silently.
void SendPostCommand(const CefString& command)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
    if (!browser) {
        return;
    }
    browser->SendProcessMessage(
        PID_BROWSER, CefProcessMessage::Create(CefString(std::wstring(kPostPrefix) + command.ToWString())));
}

bool IsPostCommand(const CefString& name)
{
    return name.ToWString().starts_with(kPostPrefix);
}

void HandlePostCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message)
{
    const std::wstring strName = message->GetName().ToWString();
    if (!strName.starts_with(kPostPrefix)) {
        return;
    }
    std::wstring strUrl;
    if (!ShowsOwnPage(browser, strUrl)) {
        // The value may be someone's identity: the log names only where the message came from.
        WriteLog(L"post:// message ignored: not from our page but from ",
                 strUrl.empty() ? L"nowhere" : strUrl);
        return;
    }
    const std::wstring_view command = std::wstring_view(strName).substr(kPostPrefix.size());
    CPrintConfig* pConfig = CPrintConfig::Instance();
    if (command.starts_with(kSetUserName)) {
        pConfig->SetCurUser(std::wstring(command.substr(kSetUserName.size())));
    } else if (command.starts_with(kSetTranId)) {
        pConfig->SetCurTranID(std::wstring(command.substr(kSetTranId.size())));
    } else if (command.starts_with(kSetUserId)) {
        pConfig->SetUserID(std::wstring(command.substr(kSetUserId.size())));
    }
}
