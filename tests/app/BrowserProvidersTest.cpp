/*
 * Checks that the two shared browser providers answer from whichever IBrowserList is installed at
 * the time of the call. The main provider gives the list's first browser and the image provider
 * its second. Both the list and the providers are shared across the process, so the fixture
 * removes the list after each test to keep one test's browsers out of the next.
 */
#include "Interface/IBrowserList.h"
#include "Interface/ImgBrowserProvider.h"
#include "Interface/MainBrowserProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class FixedList : public IBrowserList {
public:
    explicit FixedList(std::vector<CefRefPtr<CefBrowser>> browsers) : m_browsers(std::move(browsers)) {}
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return m_browsers; }

private:
    std::vector<CefRefPtr<CefBrowser>> m_browsers;
};

class BrowserProviders : public ::testing::Test {
protected:
    void TearDown() override { IBrowserList::Install(nullptr); }

    OSRBrowserProvider& m_main = MainBrowserProvider::Shared();
    ImageBrowserProvider& m_image = ImgBrowserProvider::Shared();
};

TEST_F(BrowserProviders, AnswerNothingWithoutAClient)
{
    IBrowserList::Install(nullptr);
    EXPECT_FALSE(m_main.GetBrowser());
    EXPECT_FALSE(m_image.GetBrowser());
}

TEST_F(BrowserProviders, AnswerTheClientsMainAndImageBrowsers)
{
    const CefRefPtr<CefBrowser> main = new CefBrowser(1, false, nullptr);
    const CefRefPtr<CefBrowser> image = new CefBrowser(2, false, nullptr);
    // Position decides the role: entry 0 is main and entry 1 is image. The later list keeps both
    // places and puts null in the second.
    IBrowserList::Install(std::make_shared<FixedList>(std::vector<CefRefPtr<CefBrowser>>{main, image}));
    EXPECT_EQ(m_main.GetBrowser().get(), main.get());
    EXPECT_EQ(m_image.GetBrowser().get(), image.get());

    // Before the image browser exists.
    IBrowserList::Install(std::make_shared<FixedList>(std::vector<CefRefPtr<CefBrowser>>{main, nullptr}));
    EXPECT_EQ(m_main.GetBrowser().get(), main.get());
    EXPECT_FALSE(m_image.GetBrowser());
}

} // namespace
