/*
 * Turns browser callbacks into text lines in m_events, in the order they arrive, so that tests can
 * compare the sequence or count lines by prefix. Creation and closing also keep m_browsers and
 * m_nOpen in step. There is no locking, so callbacks and the code reading the lines must not run
 * at the same time.
 */
#include "RecordingClient.h"

#include "platform/cef/CefProcess.h"

#include <algorithm>

bool RecordingClient::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& targetUrl,
                                    const CefString& targetFrameName, const CefPopupFeatures&, CefWindowInfo&,
                                    CefRefPtr<CefClient>&, CefBrowserSettings&, bool*)
{
    // The bar separates URL and frame name, so a popup without a name gives a line ending in '|'.
    m_events.push_back("popup:" + targetUrl.ToString() + "|" + targetFrameName.ToString());
    return true;
}

void RecordingClient::OnAfterCreated(CefRefPtr<CefBrowser> browser)
{
    m_events.push_back("created:" + std::to_string(browser->GetIdentifier()));
    m_browsers.push_back(browser);
    ++m_nOpen;
}

void RecordingClient::OnBeforeClose(CefRefPtr<CefBrowser> browser)
{
    m_events.push_back("closed:" + std::to_string(browser->GetIdentifier()));
    // IsSame compares the browsers themselves, so the entry is found even if the callback passes a
    // different object for the same browser.
    std::erase_if(m_browsers, [&](const CefRefPtr<CefBrowser>& b) { return b->IsSame(browser); });
    // With two browsers open the first close leaves 1 and the loop runs on; the second brings the
    // count to 0 and ends it.
    if (--m_nOpen == 0) {
        CefQuitMessageLoop();
    }
}

void RecordingClient::OnLoadingStateChange(CefRefPtr<CefBrowser>, bool bIsLoading, bool, bool)
{
    m_events.push_back(bIsLoading ? "loading:1" : "loading:0");
}

void RecordingClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>)
{
    m_events.push_back("start");
}

void RecordingClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int nHttpStatusCode)
{
    m_events.push_back("end:" + std::to_string(nHttpStatusCode));
}

void RecordingClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode errorCode,
                                  const CefString& errorText, const CefString& failedUrl)
{
    m_events.push_back("error:" + std::to_string(errorCode) + ":" + failedUrl.ToString());
    // Kept apart from the line, which holds just the code and the URL. A later error overwrites
    // it.
    m_strLastErrorText = errorText.ToString();
}

bool RecordingClient::OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                     CefRefPtr<CefRequest> request, bool)
{
    const std::string strUrl = request->GetURL().ToString();
    m_events.push_back("browse:" + strUrl);
    // True refuses the navigation. The check for an empty m_strRefuse is needed because find
    // reports an empty string as present in any URL, which would refuse them all.
    return !m_strRefuse.empty() && strUrl.find(m_strRefuse) != std::string::npos;
}

void RecordingClient::OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus status)
{
    m_events.push_back("terminated:" + std::to_string(status));
}

void RecordingClient::OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url)
{
    m_events.push_back("address:" + url.ToString());
}

void RecordingClient::OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title)
{
    m_events.push_back("title:" + title.ToString());
}

int RecordingClient::Count(const std::string& strPrefix) const
{
    return static_cast<int>(std::count_if(m_events.begin(), m_events.end(), [&](const std::string& e) {
        // compare cuts its range to the length of the line, so a line shorter than the prefix is
        // simply unequal. "loading:" counts both "loading:1" and "loading:0".
        return e.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}
