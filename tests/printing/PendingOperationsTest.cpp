/*
 * Compares the shell log before and after each call on the shared print scene, so that the text a
 * call adds can be checked by itself. A table pairs the expected start of the entry with the call,
 * and calls that hand values back check them too. A second test looks at the state in which the
 * workspace singletons start.
 */
#include "PrintingTestSupport.h"
#include "printing/CPrintModel.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/WorkspacePrintScene.h"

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
    WorkspacePrintScene& scene = WorkspacePrintScene::Shared();
    // Both start at -1, so the zeros expected after GetLoadingFacets must have been written by the
    // call.
    std::int32_t nFirst = -1;
    std::int32_t nSecond = -1;
    const struct {
        // The closing \r bounds the arguments: an entry for model 40 would not match
        // "GetModelSliceParam 4\r".
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        // The scene printing works on, over the parts of the workspace that exist so far.
        {"GetModelSliceParam 4\r",
         [&] {
             SliceParam param{};
             // A nonzero value, to show that the refused call leaves the caller's parameters as
             // they were.
             param.dLayerThick = 0.3;
             EXPECT_FALSE(scene.GetModelSliceParam(4, param));
             EXPECT_EQ(param.dLayerThick, 0.3);
         }},
        {"GetVisibleSliceParams\r",
         [&] {
             // Starts with two elements, so an empty list proves that the call cleared it.
             std::list<SliceParam> params(2);
             scene.GetVisibleSliceParams(params);
             EXPECT_TRUE(params.empty());
         }},
        {"SetAllSliceParams\r", [&] { scene.SetAllSliceParams(SliceParam{}); }},
        {"GetLoadingFacets\r",
         [&] {
             scene.GetLoadingFacets(nFirst, nSecond);
             EXPECT_EQ(nFirst, 0);
             EXPECT_EQ(nSecond, 0);
         }},
        {"ClearDisplayFlags\r", [&] { scene.ClearDisplayFlags(); }},
        {"SetParamPageOpen 1\r", [&] { scene.SetParamPageOpen(true); }},
        {"SetShowModelInfo 0\r", [&] { scene.SetShowModelInfo(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string before = state.LogText();
        c.call();
        const std::string after = state.LogText();
        ASSERT_GE(after.size(), before.size());
        const std::string added = after.substr(before.size());
        EXPECT_EQ(CountOf(added, "\r\n\r\r\n\r\n"), 1);
        // After the entry's time stamp, "YYYY-MM-DD hh:mm:ss.mmm ".
        EXPECT_EQ(added.find(c.entry), added.find_first_not_of("\xEF\xBB\xBF") + 24);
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
