/*
 * Translates between the JSON text of page messages, cJSON trees and CEF's value containers.
 * ParseRequest fills a request from text or produces a finished error answer; MakeResult and the
 * MakeError forms print answers that begin with the same envelope. JSON trees become CEF values
 * through JsonToXCefValue and StoreChild, which call each other for nested arrays and objects.
 * ListToDictionary and DictionaryToList convert between the two containers by way of CopyElement.
 * The functions keep no state between calls, and JsonPtr owns the trees parsed or built here, so
 * early returns free them.
 */
#include "Interface/XCefRpc.h"

#include "Interface/JsonText.h"
#include "platform/cef/CefLog.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>

namespace {

struct JsonDeleter {
    void operator()(cJSON* pItem) const { cJSON_Delete(pItem); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

std::string IntText(long long n)
{
    // A 64-bit number needs at most 20 characters with its sign. to_chars writes no terminating
    // zero, so the text is cut at res.ptr.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), n);
    return std::string(buf, res.ptr);
}

// The most of a broken request's text that goes into the log.
constexpr std::size_t kLoggedParseRest = 1024;

// Builds the error answer. pParseRest, when set, is the rest of a request text from where the
// parser stopped; it goes into the log line so the fault can be found in the page's request.
CefString BuildError(std::int32_t nCode, const std::string& strProtocol, const std::string& strMessage,
                     const char* pParseRest)
{
    if (CefLog::IsOn(LOGSEVERITY_ERROR)) {
        std::string line = kRpcLogPrefix + strMessage;
        if (pParseRest != nullptr) {
            // A broken request can be megabytes long; its first kilobyte shows where it broke.
            std::string_view rest(pParseRest);
            std::size_t keep = std::min(rest.size(), kLoggedParseRest);
            // Moves the cut back while it would fall inside a UTF-8 character, whose later bytes
            // have the form 10xxxxxx. With 2000 bytes left and a three-byte character starting at
            // offset 1023, byte 1024 is such a byte, so keep drops to 1023 and the line reports
            // 977 more bytes.
            while (keep < rest.size() && keep > 0 && (static_cast<unsigned char>(rest[keep]) & 0xC0) == 0x80) {
                --keep;
            }
            line.append(" - ").append(rest.substr(0, keep));
            if (keep < rest.size()) {
                line.append(" ... (").append(IntText(static_cast<long long>(rest.size() - keep))).append(" more bytes)");
            }
        }
        CefLog::Write(LOGSEVERITY_ERROR, kRpcLogSource, line);
    }
    const JsonPtr answer(cJSON_CreateObject());
    MakeEnvelope(answer.get(), strProtocol);
    cJSON* pError = cJSON_AddObjectToObject(answer.get(), "error");
    cJSON_AddNumberToObject(pError, "code", nCode);
    cJSON_AddStringToObject(pError, "message", strMessage.c_str());
    cJSON_AddNullToObject(answer.get(), kRpcIdMember);
    return CefString(JsonText(answer.get()).str());
}

// Stores one JSON child at an index of the list and under a key of the dictionary; an array or
// object is converted once and the same container goes into both.
void StoreChild(const cJSON* pChild, CefListValue& list, std::size_t nIndex, CefDictionaryValue& dictionary,
                const CefString& key)
{
    // cJSON's parser sets valueint to 1 for true and 0 for false, which is what this branch relies
    // on.
    if (cJSON_IsBool(pChild)) {
        const bool bValue = pChild->valueint != 0;
        list.SetBool(nIndex, bValue);
        dictionary.SetBool(key, bValue);
    } else if (cJSON_IsNull(pChild)) {
        list.SetNull(nIndex);
        dictionary.SetNull(key);
    } else if (cJSON_IsNumber(pChild)) {
        if (JsonIsIntegral(pChild)) {
            list.SetInt(nIndex, pChild->valueint);
            dictionary.SetInt(key, pChild->valueint);
        } else {
            list.SetDouble(nIndex, pChild->valuedouble);
            dictionary.SetDouble(key, pChild->valuedouble);
        }
    } else if (cJSON_IsString(pChild)) {
        const CefString strValue(pChild->valuestring);
        list.SetString(nIndex, strValue);
        dictionary.SetString(key, strValue);
    } else if (cJSON_IsArray(pChild) || cJSON_IsObject(pChild)) {
        XCefValue nested;
        JsonToXCefValue(pChild, nested);
        // An empty object has no named child and so comes back as a list; asking the variant, not
        // the JSON type, picks the matching getter.
        if (nested.IsList()) {
            const CefRefPtr<CefListValue> value = nested.GetList();
            list.SetList(nIndex, value);
            dictionary.SetList(key, value);
        } else {
            const CefRefPtr<CefDictionaryValue> value = nested.GetDictionary();
            list.SetDictionary(nIndex, value);
            dictionary.SetDictionary(key, value);
        }
    }
}

// Copies one element between lists and dictionaries, which share their getters and setters.
template <typename From, typename FromKey, typename To, typename ToKey>
void CopyElement(const From& from, const FromKey& fromKey, To& to, const ToKey& toKey)
{
    switch (from.GetType(fromKey)) {
    case VTYPE_NULL:
        to.SetNull(toKey);
        break;
    case VTYPE_BOOL:
        to.SetBool(toKey, from.GetBool(fromKey));
        break;
    case VTYPE_INT:
        to.SetInt(toKey, from.GetInt(fromKey));
        break;
    case VTYPE_DOUBLE:
        to.SetDouble(toKey, from.GetDouble(fromKey));
        break;
    case VTYPE_STRING:
        to.SetString(toKey, from.GetString(fromKey));
        break;
    case VTYPE_BINARY:
        to.SetBinary(toKey, from.GetBinary(fromKey));
        break;
    case VTYPE_DICTIONARY:
        to.SetDictionary(toKey, from.GetDictionary(fromKey));
        break;
    case VTYPE_LIST:
        to.SetList(toKey, from.GetList(fromKey));
        break;
    case VTYPE_INVALID:
        break;
    }
}

} // namespace

bool ParseRequest(const CefString& strRequest, XCefRpcRequest& request, CefString& strError)
{
    // Everything is reset first so that a reused request carries nothing over. For params this
    // matters most: JsonToXCefValue leaves its target untouched when the member is missing, and
    // old parameters would remain.
    request.protocol.clear();
    request.method.clear();
    request.params.Clear();
    request.id = 0;
    strError.clear();

    // The parse end comes from this call, not from cJSON's error pointer: that one is shared by
    // every thread and points into text that is gone once the parse returns.
    const std::string text = strRequest.ToString();
    const char* pParseEnd = nullptr;
    // The last argument lets other text follow the first JSON value without an error. The local
    // text must outlive the BuildError call below, because pParseEnd points into it.
    const JsonPtr root(cJSON_ParseWithOpts(text.c_str(), &pParseEnd, false));
    if (!root) {
        const XCefRpcError& row = kRpcErrors[kRpcParseError];
        strError = BuildError(row.code, std::string(), row.message, pParseEnd != nullptr ? pParseEnd : "");
        return false;
    }

    // cJSON_GetObjectItem ignores the letter case of member names and gives null on a root without
    // named children, so a plain number or array fails here with Invalid Protocol. A protocol of
    // null passes and becomes empty text.
    const cJSON* pProtocol = cJSON_GetObjectItem(root.get(), kRpcProtocolMember);
    if (pProtocol == nullptr) {
        strError = MakeError(kRpcInvalidProtocol, std::string());
        return false;
    }
    request.protocol = CefString(JsonValueToString(pProtocol));

    const cJSON* pMethod = cJSON_GetObjectItem(root.get(), kRpcMethodMember);
    if (cJSON_IsString(pMethod)) {
        request.method = CefString(pMethod->valuestring);
    }
    if (request.method.empty()) {
        strError = MakeError(kRpcMethodNotFound, request.protocol.ToString());
        return false;
    }

    JsonToXCefValue(cJSON_GetObjectItem(root.get(), kRpcParamsMember), request.params);

    const cJSON* pId = cJSON_GetObjectItem(root.get(), kRpcIdMember);
    // JsonIsIntegral returns false for a null item, so a missing id needs no test of its own.
    request.id = JsonIsIntegral(pId) ? pId->valueint : 0;
    return true;
}

void MakeEnvelope(cJSON* pObject, const std::string& strProtocol)
{
    cJSON_AddStringToObject(pObject, "jsonrpc", "2.0");
    if (strProtocol.empty()) {
        cJSON_AddNullToObject(pObject, kRpcProtocolMember);
    } else {
        cJSON_AddStringToObject(pObject, kRpcProtocolMember, strProtocol.c_str());
    }
}

std::string MakeResult(cJSON* pValue, std::int32_t nId, const std::string& strProtocol)
{
    // The value is owned from the start and released only after the answer has accepted it. If
    // adding it fails, it is freed here, so the caller never has to free it.
    JsonPtr value(pValue != nullptr ? pValue : cJSON_CreateNull());
    const JsonPtr answer(cJSON_CreateObject());
    MakeEnvelope(answer.get(), strProtocol);
    if (cJSON_AddItemToObject(answer.get(), kRpcResultMember, value.get())) {
        value.release();
    }
    cJSON_AddNumberToObject(answer.get(), kRpcIdMember, nId);
    return JsonText(answer.get()).str();
}

std::string MakeResult(bool bResult, std::int32_t nId, const std::string& strProtocol)
{
    return MakeResult(cJSON_CreateBool(bResult), nId, strProtocol);
}

CefString MakeError(std::int32_t nIndex, const std::string& strProtocol)
{
    // This form takes a row index, the three-argument form a code: passing kRpcParseError there
    // would send code 0 instead of -32700.
    const bool bInTable = nIndex >= 0 && static_cast<std::size_t>(nIndex) < kRpcErrors.size();
    const XCefRpcError& row = kRpcErrors[bInTable ? nIndex : kRpcInternalError];
    return MakeError(row.code, strProtocol, row.message);
}

CefString MakeError(std::int32_t nCode, const std::string& strProtocol, const std::string& strMessage)
{
    return BuildError(nCode, strProtocol, strMessage, nullptr);
}

std::string JsonValueToString(const cJSON* pItem)
{
    if (pItem == nullptr) {
        return std::string();
    }
    if (cJSON_IsBool(pItem)) {
        return IntText(pItem->valueint);
    }
    if (cJSON_IsNumber(pItem)) {
        if (JsonIsIntegral(pItem)) {
            return IntText(pItem->valueint);
        }
        // Room for the longest fixed form of a double: 309 integer digits, point, six decimals.
        char buf[400];
        const auto res =
            std::to_chars(buf, buf + sizeof(buf), pItem->valuedouble, std::chars_format::fixed, 6);
        return std::string(buf, res.ptr);
    }
    if (cJSON_IsString(pItem)) {
        return pItem->valuestring;
    }
    if (cJSON_IsArray(pItem) || cJSON_IsObject(pItem)) {
        return JsonText(pItem).str();
    }
    return std::string();
}

bool JsonIsIntegral(const cJSON* pItem)
{
    if (!cJSON_IsNumber(pItem)) {
        return false;
    }
    // cJSON clamps valueint to the int range, so a number that is too large shows as a gap between
    // the two fields: 3000000000 has valueint 2147483647 and fails the comparison, as 1.5 does
    // with valueint 1.
    const double dValue = pItem->valuedouble;
    return std::fabs(static_cast<double>(pItem->valueint) - dValue) <= DBL_EPSILON &&
           dValue >= -2147483648.0 && dValue <= 2147483647.0;
}

void JsonToXCefValue(const cJSON* pItem, XCefValue& value)
{
    if (pItem == nullptr) {
        return;
    }
    // The children's names decide the result, so both containers are filled during the walk and
    // one is kept. [7,8] fills the list and also the keys "0" and "1", and the list is kept;
    // {"a":7} sets bNamed, and the dictionary is kept.
    const CefRefPtr<CefListValue> list = CefListValue::Create();
    const CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    bool bNamed = false;
    std::size_t nIndex = 0;
    for (const cJSON* pChild = pItem->child; pChild != nullptr; pChild = pChild->next, ++nIndex) {
        CefString key;
        if (pChild->string != nullptr) {
            key = CefString(pChild->string);
            bNamed = true;
        } else {
            key = CefString(IntText(static_cast<long long>(nIndex)));
        }
        StoreChild(pChild, *list, nIndex, *dictionary, key);
    }
    if (bNamed) {
        value.SetDictionary(dictionary);
    } else {
        value.SetList(list);
    }
}

void ListToDictionary(const CefRefPtr<CefListValue>& list, CefRefPtr<CefDictionaryValue>& dictionary,
                      const std::vector<CefString>& names)
{
    if (!dictionary) {
        // Created before the list is tested, so the caller gets a dictionary even for a null list.
        // Entries already in a dictionary passed in stay unless their key is written again.
        dictionary = CefDictionaryValue::Create();
    }
    if (!list) {
        return;
    }
    const std::size_t nSize = list->GetSize();
    // Names apply all together or not at all: two elements with three names get the keys "0" and
    // "1".
    const bool bNamed = names.size() == nSize;
    for (std::size_t i = 0; i < nSize; ++i) {
        const CefString key = bNamed ? names[i] : CefString(IntText(static_cast<long long>(i)));
        CopyElement(*list, i, *dictionary, key);
    }
}

void DictionaryToList(const CefRefPtr<CefDictionaryValue>& dictionary, CefRefPtr<CefListValue>& list)
{
    if (!list) {
        list = CefListValue::Create();
    }
    if (!dictionary) {
        return;
    }
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    // Positions start at 0, so values already at those places in a list passed in are replaced,
    // not moved behind the new ones.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        CopyElement(*dictionary, keys[i], *list, i);
    }
}
