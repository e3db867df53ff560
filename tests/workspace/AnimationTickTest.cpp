#include "workspace/GLDraw.h"

#include "platform/cef/CefProcess.h"
#include "tests/support/GtkTestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// The animation's own ticks: tasks on the UI loop of the CEF stand-in.
class AnimationTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gtktest::Init()) << "no display (the test suite runs under Xvfb)";
        ASSERT_TRUE(CefInitialize(CefMainArgs(), CefSettings(), nullptr, nullptr));
        m_bInitialised = true;
        GLDraw::Instance()->SetRedrawRequest([this] { ++m_nRedraws; });
    }
    void TearDown() override
    {
        if (m_bInitialised)
            CefShutdown();
    }

    // Pumps the UI loop until done() holds; the bound only turns a hang into a failure.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(1000);
        }
        return true;
    }

    bool m_bInitialised = false;
    int m_nRedraws = 0;
};

TEST_F(AnimationTickTest, AChangeRunsOnTheUiLoopToItsEnd)
{
    GLDraw* view = GLDraw::Instance();
    view->AnimateView(2);
    EXPECT_EQ(m_nRedraws, 0);
    // 17 steps and the end.
    ASSERT_TRUE(PumpUntil([this] { return m_nRedraws == 18; }));
    EXPECT_EQ(view->m_nViewPreset, 2);
    EXPECT_EQ(view->m_vEyeDir, glm::vec3(1.0f, 0.0f, -1.0f));
}

TEST_F(AnimationTickTest, ShutdownDropsThePendingSteps)
{
    GLDraw* view = GLDraw::Instance();
    view->AnimateView(3);
    ASSERT_TRUE(PumpUntil([this] { return m_nRedraws == 1; }));
    const glm::vec3 eye = view->m_vEyeDir;
    CefShutdown();
    m_bInitialised = false;
    for (int i = 0; i < 100; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(m_nRedraws, 1);
    EXPECT_EQ(view->m_vEyeDir, eye);
    // A change without a UI loop is dropped at once.
    view->AnimateView(1);
    EXPECT_EQ(m_nRedraws, 1);
}

} // namespace
