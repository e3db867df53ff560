// The page bridge's request parser on any bytes. An input that starts with a zero byte gives the
// rest as raw UTF-16 code units (lone surrogates included); any other input is the UTF-8 query
// text itself. For what parses, both forms of the parameters are built and read as the command
// handlers read them, and answers are built that must parse back with their members in order.

#include "Interface/XCefRpc.h"
#include "platform/cef/CefLog.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

CefString QueryText(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize > 0 && pData[0] == 0) {
        std::u16string text;
        for (std::size_t i = 1; i + 1 < nSize; i += 2) {
            text.push_back(static_cast<char16_t>(pData[i] | (pData[i + 1] << 8)));
        }
        return CefString(std::move(text));
    }
    return CefString(std::string_view(reinterpret_cast<const char*>(pData), nSize));
}

// The answer parses, its members stand in the given order, and its envelope is right.
void CheckAnswer(const std::string& answer, const std::vector<std::string>& members,
                 const std::string& protocol)
{
    const Json root(cJSON_Parse(answer.c_str()));
    FuzzCheck(cJSON_IsObject(root.get()), "answer is a JSON object");
    std::vector<std::string> names;
    for (const cJSON* p = root->child; p != nullptr; p = p->next) {
        names.emplace_back(p->string);
    }
    FuzzCheck(names == members, "answer members in order");
    const cJSON* pVersion = cJSON_GetObjectItemCaseSensitive(root.get(), "jsonrpc");
    FuzzCheck(cJSON_IsString(pVersion) && std::string(pVersion->valuestring) == "2.0", "answer version");
    const cJSON* pProtocol = cJSON_GetObjectItemCaseSensitive(root.get(), "protocol");
    FuzzCheck(protocol.empty() ? cJSON_IsNull(pProtocol)
                               : cJSON_IsString(pProtocol) && protocol.starts_with(pProtocol->valuestring),
              "answer protocol");
}

const std::vector<std::string> kResultMembers = {"jsonrpc", "protocol", "result", "id"};
const std::vector<std::string> kErrorMembers = {"jsonrpc", "protocol", "error", "id"};

// What a command handler reads: the string members of the dictionary at element 0 of a list.
void ReadParams(XCefRpcRequest request)
{
    const std::int32_t nType = request.params.GetType();
    FuzzCheck(nType == VTYPE_INVALID || nType == VTYPE_LIST || nType == VTYPE_DICTIONARY, "params type");
    FuzzCheck(request.params.IsValid() == (nType != VTYPE_INVALID), "fresh params valid");
    if (request.params.IsList()) {
        const CefRefPtr<CefListValue> list = request.params.GetList();
        if (list->GetSize() > 0 && list->GetType(0) == VTYPE_DICTIONARY) {
            const CefRefPtr<CefDictionaryValue> first = list->GetDictionary(0);
            CefDictionaryValue::KeyList keys;
            first->GetKeys(keys);
            for (const CefString& key : keys) {
                first->GetString(key).ToString();
                first->GetString(key).ToWString();
            }
        }
    }
    const CefRefPtr<CefDictionaryValue> dictionary = request.params.GetDictionary();
    const CefRefPtr<CefListValue> list = request.params.GetList();
    if (nType != VTYPE_INVALID) {
        FuzzCheck(dictionary && list, "both forms built");
        FuzzCheck(dictionary->GetSize() == list->GetSize(), "both forms hold every element");
        FuzzCheck(!request.params.IsValid() && request.params.GetType() == nType,
                  "type kept after both forms");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const bool bSinkSet = [] {
        CefLog::SetSink([](cef_log_severity_t, std::string_view, std::string_view) {});
        return true;
    }();
    (void)bSinkSet;

    XCefRpcRequest request;
    CefString error;
    if (!ParseRequest(QueryText(pData, nSize), request, error)) {
        FuzzCheck(request.method.empty() && request.id == 0, "failed request left empty");
        CheckAnswer(error.ToString(), kErrorMembers, request.protocol.ToString());
        return 0;
    }
    FuzzCheck(!request.method.empty(), "parsed request has a method");
    ReadParams(request);

    const std::string protocol = request.protocol.ToString();
    CheckAnswer(MakeResult(cJSON_CreateString(request.method.ToString().c_str()), request.id, protocol),
                kResultMembers, protocol);
    CheckAnswer(MakeResult(request.id % 2 == 0, request.id, protocol), kResultMembers, protocol);
    CheckAnswer(MakeError(request.id, protocol).ToString(), kErrorMembers, protocol);
    CheckAnswer(MakeError(request.id, protocol, request.method.ToString()).ToString(), kErrorMembers,
                protocol);
    return 0;
}
