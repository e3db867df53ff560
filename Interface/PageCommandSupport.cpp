/*
 * Helpers for command handlers: they read numbers out of page text, answer with an object of texts
 * or with true or false, and run work on another thread. The two number readers report no error,
 * so a caller cannot tell a real 0 from text that held no number. The answer helpers build on the
 * calls of PageReply.h, and StartCommandWorker hands its body to the shell's WorkerCounter.
 */
#include "Interface/PageCommandSupport.h"

#include "Interface/PageReply.h"
#include "base/Log.h"
#include "base/WorkerCounter.h"

#include <cjson/cJSON.h>

#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>

int LeadingInt(std::string_view text)
{
    std::size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return 0;
    bool negative = false;
    if (text[start] == '+' || text[start] == '-') {
        negative = text[start] == '-';
        ++start;
    }
    std::int64_t value = 0;
    for (std::size_t i = start; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops at the first value past 2147483648, so further digits cannot overflow the 64-bit
        // sum. The bound is one above INT_MAX because "-2147483648" must still come out whole.
        if (value > std::int64_t{INT_MAX} + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double LeadingDouble(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
        ++start;
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto format = std::chars_format::general;
    // At least one character must follow the prefix: a bare "0x" stays in decimal form and reads
    // as 0. The prefix is skipped because from_chars does not accept it in hex format.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        format = std::chars_format::hex;
        first += 2;
    }
    // from_chars takes a minus sign of its own, which atof does not accept after the sign.
    if (first == last || *first == '-' || *first == '+')
        return 0.0;
    double value = 0.0;
    if (std::from_chars(first, last, value, format).ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

namespace {

template <class Members> void AnswerMembers(const CefRefPtr<CallbackProxy>& proxy, const Members& members)
{
    cJSON* object = cJSON_CreateObject();
    // cJSON copies the texts, so the members need to live only through this call;
    // CallbackSuccessJson then takes the object over and frees it.
    for (const auto& [name, value] : members)
        cJSON_AddStringToObject(object, name, value.c_str());
    CallbackSuccessJson(proxy, object);
}

} // namespace

void AnswerObject(const CefRefPtr<CallbackProxy>& proxy,
                  std::initializer_list<std::pair<const char*, std::string>> members)
{
    AnswerMembers(proxy, members);
}

void AnswerObject(const CefRefPtr<CallbackProxy>& proxy, const ObjectMembers& members)
{
    AnswerMembers(proxy, members);
}

bool AnswerResult(const CefRefPtr<CallbackProxy>& proxy, bool bResult)
{
    if (bResult)
        CallbackSuccess(proxy);
    else
        CallbackFailure(proxy);
    return true;
}

bool StartCommandWorker(std::function<void()> body, const wchar_t* pName)
{
    if (WorkerCounter::Shell().Start(std::move(body)))
        return true;
    WriteLog(L"Page command: cannot start the worker of ", pName);
    return false;
}
