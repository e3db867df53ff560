#pragma once

// The codec of the page bridge: turns the text of one page query into an XCefRpcRequest and
// builds the texts of the answers. It is the only place that knows the messages' member names,
// the protocol names and the error table. Messages have the shape of JSON-RPC 2.0 plus the
// member "protocol"; the texts exchanged with the browser are UTF-16 (CefString), the JSON texts
// themselves UTF-8. Every function may run on any thread and none throws.

#include "Interface/XCefValue.h"
#include "platform/cef/CefString.h"

#include <cjson/cJSON.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kRpcProtocolMember = "protocol";
inline constexpr const char* kRpcMethodMember = "method";
inline constexpr const char* kRpcParamsMember = "params";
inline constexpr const char* kRpcIdMember = "id";
inline constexpr const char* kRpcResultMember = "result";
// The only protocol under which page commands are registered.
inline constexpr const char* kRpcAppProtocol = "app://";
// Stamped on every ordinary answer of the host.
inline constexpr const char* kRpcWinProtocol = "win://";
// First part of every error line the codec logs.
inline constexpr const char* kRpcLogPrefix = "[app://json]:";
// Source name of the codec's log lines.
inline constexpr const char* kRpcLogSource = "Interface\\XCefRpc";

struct XCefRpcError {
    std::int32_t code;
    const char* message;
};

// Rows addressed by index; MakeError answers row 4 for an index outside the table.
inline constexpr std::array<XCefRpcError, 7> kRpcErrors{{
    {-32700, "Parse error"},
    {-32600, "Invalid Request"},
    {-32601, "Method not found"},
    {-32602, "Invalid params"},
    {-32603, "Internal error"},
    {-32000, "Server error"},
    {-32001, "Invalid Protocol"},
}};

inline constexpr std::int32_t kRpcParseError = 0;
inline constexpr std::int32_t kRpcInvalidRequest = 1;
inline constexpr std::int32_t kRpcMethodNotFound = 2;
inline constexpr std::int32_t kRpcInvalidParams = 3;
inline constexpr std::int32_t kRpcInternalError = 4;
inline constexpr std::int32_t kRpcServerError = 5;
inline constexpr std::int32_t kRpcInvalidProtocol = 6;

// One parsed request. A handler that needs it beyond its call keeps a copy.
struct XCefRpcRequest {
    // Empty when the request's "protocol" is null or empty.
    CefString protocol;
    // Never empty in a request that parsed.
    CefString method;
    // Type 0 when the request has no "params".
    XCefValue params;
    // 0 unless "id" is an integral number inside the int32 range.
    std::int32_t id = 0;
};

// Parses one request text. On false the error text holds the complete error answer (and the
// error went to the log): row 0 when the text is no JSON, row 6 without "protocol", row 2 with
// the request's protocol when "method" is missing, not text or empty. Nothing about "params" or
// "id" makes a request fail.
bool ParseRequest(const CefString& strRequest, XCefRpcRequest& request, CefString& strError);

// Adds "jsonrpc" "2.0" and "protocol" (null for an empty protocol) to the object.
void MakeEnvelope(cJSON* pObject, const std::string& strProtocol);
// The success answer {"jsonrpc", "protocol", "result", "id"}, formatted. The value becomes part
// of the answer and is freed with it: the caller must not touch it afterwards. A null value
// answers "result" null.
std::string MakeResult(cJSON* pValue, std::int32_t nId, const std::string& strProtocol);
std::string MakeResult(bool bResult, std::int32_t nId, const std::string& strProtocol);
// The error answer of one row of the table.
CefString MakeError(std::int32_t nIndex, const std::string& strProtocol);
// The error answer {"jsonrpc", "protocol", "error": {"code", "message"}, "id": null}; the
// message also goes to the log at error level.
CefString MakeError(std::int32_t nCode, const std::string& strProtocol, const std::string& strMessage);

// The item's value as text: "0"/"1" for false/true, empty for null and for no item, "%d" for an
// integral number and six decimals for any other (1.5 gives "1.500000", whatever the locale),
// the string itself, and arrays and objects printed formatted.
std::string JsonValueToString(const cJSON* pItem);
// A number whose value is an int32 exactly.
bool JsonIsIntegral(const cJSON* pItem);
// Fills the variant: an array becomes a list, an object a dictionary, anything without children
// (a number, a string, an empty array or object) an empty list. No item leaves it untouched.
void JsonToXCefValue(const cJSON* pItem, XCefValue& value);
// Copies the list into the dictionary (created when null) under the given names when there are
// exactly as many names as elements, else under "0", "1", ... Byte blocks, lists and
// dictionaries are shared, not copied; invalid elements are skipped.
void ListToDictionary(const CefRefPtr<CefListValue>& list, CefRefPtr<CefDictionaryValue>& dictionary,
                      const std::vector<CefString>& names);
// Copies the dictionary's values, in key order, into the list (created when null).
void DictionaryToList(const CefRefPtr<CefDictionaryValue>& dictionary, CefRefPtr<CefListValue>& list);
