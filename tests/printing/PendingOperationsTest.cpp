#include "PrintingTestSupport.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>

using printing_test::CountOf;

namespace {

// Each operation that waits for its subsystem answers its neutral value and records exactly one
// entry: its name and its arguments.
TEST(PendingOperationsTest, EachRecordsOneEntryAndAnswersNeutrally)
{
    printing_test::ScopedShellState state;
    CPrintConfig* config = CPrintConfig::Instance();
    CModelProcess* process = CModelProcess::Instance();
    GLDraw* draw = GLDraw::Instance();
    const struct {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"GetPrinterInformation\r", [&] { EXPECT_FALSE(config->GetPrinterInformation()); }},
        {"UpdatePrinterStatus\r", [&] { EXPECT_TRUE(config->UpdatePrinterStatus()); }},
        {"UpdateOtherStatus\r", [&] { EXPECT_TRUE(config->UpdateOtherStatus()); }},
        {"ConnectLastedPrinterFromConfig\r",
         [&] { EXPECT_FALSE(CPrintModel::Instance()->ConnectLastedPrinterFromConfig()); }},
        {"Load3DModel /nowhere/x.stl\r", [&] { process->Load3DModel(L"/nowhere/x.stl"); }},
        {"AskSavePath\r", [&] { EXPECT_EQ(process->AskSavePath(), L""); }},
        {"GetModelInfoList\r",
         [&] {
             std::list<ModelInfo> list(2);
             process->GetModelInfoList(list);
             EXPECT_TRUE(list.empty());
         }},
        {"AutoPlace 1\r", [&] { EXPECT_FALSE(process->AutoPlace(1)); }},
        {"SetPlaneSize -140,0,0,0,140,140.5\r", [&] { draw->SetPlaneSize(-140, 0, 0, 0, 140, 140.5f); }},
        {"FitCameraToScene\r", [&] { draw->FitCameraToScene(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string before = state.LogText();
        c.call();
        const std::string after = state.LogText();
        ASSERT_GE(after.size(), before.size());
        const std::string added = after.substr(before.size());
        EXPECT_EQ(CountOf(added, "\r\n\r\r\n\r\n"), 1);
        EXPECT_EQ(added.find(c.entry), added.find_first_not_of("\xEF\xBB\xBF"));
    }
}

TEST(PendingOperationsTest, ViewsStartWithTheDefaultTheme)
{
    EXPECT_EQ(GLDraw::Instance()->m_nColorTheme, 0);
    EXPECT_EQ(ImageModle::Instance()->m_nColorTheme, 0);
    EXPECT_NE(CDrawOnGL::Instance(), nullptr);
    EXPECT_EQ(CModelProcess::Instance()->m_hWnd, nullptr);
    EXPECT_EQ(CModelProcess::Instance()->m_bAutoPlace, 0);
    EXPECT_FALSE(g_hStatusThread.joinable());
    EXPECT_FALSE(g_hThreadLayer.joinable());
}

} // namespace
