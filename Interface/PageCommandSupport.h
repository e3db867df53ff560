#pragma once

// What the page-command families share besides the answers of PageReply.h: reading a number the
// page sends as text, answering an object of texts, and starting a command's worker.

#include "Interface/CallbackProxy.h"
#include "platform/cef/CefRefPtr.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A number the page sends as text, read like atoi: blanks, an optional sign, then the leading
// decimal digits; text without digits gives 0, and a number past the int range gives its limit.
int LeadingInt(std::string_view text);
// The same read like atof: blanks, an optional sign, then the longest decimal or "0x" hexadecimal
// number with its exponent ("inf" and "nan" too), always with "." as the point whatever the
// locale; text without a number, or a number beyond the range of double, gives 0.
double LeadingDouble(std::string_view text);

// Answers an object whose members are all texts, in the order given.
using ObjectMembers = std::vector<std::pair<const char*, std::string>>;
void AnswerObject(const CefRefPtr<CallbackProxy>& proxy,
                  std::initializer_list<std::pair<const char*, std::string>> members);
void AnswerObject(const CefRefPtr<CallbackProxy>& proxy, const ObjectMembers& members);

// Answers true or false as bResult says; returns true, the handled result of a handler.
bool AnswerResult(const CefRefPtr<CallbackProxy>& proxy, bool bResult);

// Starts a page command's worker on the shell's worker counter, which the shutdown waits for;
// false, logged, when no thread could be started (body is then not run, and the caller answers).
// The body holds its own reference to the proxy and answers once.
bool StartCommandWorker(std::function<void()> body, const wchar_t* pName);
