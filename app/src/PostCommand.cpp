#include "app/PostCommand.h"

#include "printing/CPrintConfig.h"

#include <string>
#include <string_view>

namespace {

constexpr std::wstring_view kPostPrefix = L"post://";
constexpr std::wstring_view kSetUserName = L"setusername/";
constexpr std::wstring_view kSetTranId = L"settranid/";
constexpr std::wstring_view kSetUserId = L"setuserid/";

} // namespace

bool IsPostCommand(const CefString& name)
{
    return name.ToWString().starts_with(kPostPrefix);
}

void HandlePostCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefProcessMessage> message)
{
    const std::wstring strName = message->GetName().ToWString();
    if (!strName.starts_with(kPostPrefix)) {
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
