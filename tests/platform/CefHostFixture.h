#pragma once

#include "RecordingClient.h"
#include "StringSchemeFactory.h"

#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefRenderProcessHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// A running stand-in for one test: the scheme "kestrune-test" (pages of m_factory under the host
// "host"), a recording client, and helpers that pump the UI loop until a condition holds. The
// bounds of the waits only turn a hang into a failure; no test depends on timing.
class CefHostFixture : public ::testing::Test {
public:
    static constexpr const char* kOrigin = "kestrune-test://host";

protected:
    void SetUp() override;
    void TearDown() override;

    // Pumps the loop until done() is true; false when the bound ran out first.
    static bool PumpUntil(const std::function<bool()>& done, int nSeconds = 30);
    // Creates a windowless, transparent browser on url and waits for its OnAfterCreated.
    CefRefPtr<CefBrowser> Create(const std::string& strUrl);
    // Waits until the client has seen nCount lines beginning with strPrefix.
    bool WaitFor(const std::string& strPrefix, int nCount = 1);
    // Runs script in the browser's page and gives its value as text ("<error: ...>" on failure).
    static std::string Evaluate(CefRefPtr<CefBrowser> browser, const std::string& strScript);

    CefRefPtr<StringSchemeFactory> m_factory = new StringSchemeFactory;
    CefRefPtr<RecordingClient> m_client = new RecordingClient;
    // The application's render half, when a test sets one before SetUp.
    CefRefPtr<CefRenderProcessHandler> m_renderHandler;
};
