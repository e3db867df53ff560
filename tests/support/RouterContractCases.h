#pragma once

#include "platform/cef/CefMessageRouterBrowserSide.h"
#include "platform/cef/CefString.h"

#include <string>
#include <utility>
#include <vector>

// The rules of the browser side of the message router that the page bridge relies on, as one
// table. It runs on the fake router of the page-bridge tests (tests/Interface) and on the real
// router in a WebKit view (tests/platform), so the fake cannot drift from what pages meet.
namespace router_contract {

// One answer of the handler.
struct Answer {
    bool bSuccess = true;
    int nCode = 0;
    std::string strText;

    void GiveTo(CefMessageRouterBrowserSide::Callback& callback) const
    {
        if (bSuccess) {
            callback.Success(CefString(strText));
        } else {
            callback.Failure(nCode, CefString(strText));
        }
    }
};

inline Answer Ok(std::string strText)
{
    return {true, 0, std::move(strText)};
}

inline Answer Fail(int nCode, std::string strText)
{
    return {false, nCode, std::move(strText)};
}

// What a page's function received: "ok:<text>" or "fail:<code>:<text>".
inline std::string AtPage(bool bSuccess, int nCode, const std::string& strText)
{
    return bSuccess ? "ok:" + strText : "fail:" + std::to_string(nCode) + ":" + strText;
}

// Quotes, backslash, line ends, both line separators, a non-ASCII letter and a closing tag.
inline const std::string kAwkwardText = "q\"'\\ \n\r \xE2\x80\xA8 \xE2\x80\xA9 \xC3\xA9 </script>";

struct Case {
    const char* pName;
    std::string strRequest;
    bool bPersistent;
    // The handler's OnQuery answers this (false: declined).
    bool bTake;
    // Given while OnQuery runs, then after it has returned.
    std::vector<Answer> duringQuery;
    std::vector<Answer> later;
    // What reaches the page, in order.
    std::vector<std::string> page;
    // Whether the query is still open after the answers.
    bool bOpen;
    // Whether the page then cancels it; the handler hears OnQueryCanceled once for an open query.
    bool bPageCancels;
};

inline const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"one answer", "q", false, true, {}, {Ok("a")}, {"ok:a"}, false, false},
        {"declined, its answer kept aside",
         "q",
         false,
         false,
         {Ok("x")},
         {},
         {"fail:-1:The query has been canceled"},
         false,
         false},
        {"plain query's second answer dropped",
         "q",
         false,
         true,
         {},
         {Ok("a"), Ok("b")},
         {"ok:a"},
         false,
         false},
        {"failure code and text end a persistent query",
         "q",
         true,
         true,
         {},
         {Fail(7, "bad"), Ok("late")},
         {"fail:7:bad"},
         false,
         false},
        {"persistent answered thrice, then cancelled",
         "q",
         true,
         true,
         {},
         {Ok("1"), Ok("2"), Ok("3")},
         {"ok:1", "ok:2", "ok:3"},
         true,
         true},
        {"answer while OnQuery runs", "q", false, true, {Ok("now")}, {Ok("b")}, {"ok:now"}, false, false},
        {"texts cross both ways unchanged",
         kAwkwardText,
         true,
         true,
         {},
         {Ok(kAwkwardText), Ok(kAwkwardText)},
         {"ok:" + kAwkwardText, "ok:" + kAwkwardText},
         true,
         true},
    };
    return cases;
}

} // namespace router_contract
