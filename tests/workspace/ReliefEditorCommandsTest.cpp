/*
 * Sends the relief editor's commands through the command router and checks both the answers and
 * what they leave in the shared singletons for settings, drawing, picture and models. A scripted
 * display stands in for the file dialog and a recording client for the main window. The usual path
 * is to choose a picture, build a preview from it, and then either save it as a model or throw it
 * away. Call hands back the answers to a request, while Send gives only its id, for cases where
 * the answer comes later or not at all.
 */
#include "CommandRouterTest.h"

#include "Interface/IBrowserList.h"
#include "base/ScriptedShellDisplay.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ThreeDMODEL.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The browser client as the commands see it: the main page, the relief page, and the layout of
// the main window, whose requests it records.
class RecordingClient : public IBrowserList {
public:
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return browsers; }
    // The request is recorded even when bLayout is false, so a test can check both the refusal and
    // what was asked for.
    bool ShowImagePane(bool bShow) override
    {
        panes.push_back(bShow);
        return bLayout;
    }

    std::vector<CefRefPtr<CefBrowser>> browsers;
    std::vector<bool> panes;
    bool bLayout = true;
};

using Answer = CommandRouterTest::Answer;

// The page's answer of a boolean command to the request (its id is 9).
Answer Answered(bool bResult)
{
    return CommandRouterTest::Result(true, bResult ? "true" : "false", "9");
}

// The registered commands behind the fake router, the recording client with both pages, a
// scripted display, and a 40 x 20 picture on disk.
class ReliefEditorCommandsTest : public CommandRouterTest {
protected:
    void SetUp() override
    {
        CommandRouterTest::SetUp();
        m_client->browsers = {m_browser, new page_test::FakeBrowser(2, m_relief)};
        IBrowserList::Install(m_client);

        // Column x has the grey value x * 6, from 0 to 39 * 6 = 234, so the ramp rises evenly and
        // stays within 8 bits.
        cv::Mat picture(20, 40, CV_8UC3);
        for (int x = 0; x < 40; ++x)
            picture.col(x).setTo(cv::Scalar(x * 6, x * 6, x * 6));
        ASSERT_TRUE(cv::imwrite((m_state.Path() / "ramp.png").string(), picture));
    }

    // The base fixture is taken down while the client is still installed; after that the global
    // list lets go of it, so the next test does not inherit this one's pages.
    void TearDown() override
    {
        CommandRouterTest::TearDown();
        IBrowserList::Install(nullptr);
    }

    static CModelProcess& Process() { return *CModelProcess::Instance(); }
    static CPrintConfig& Config() { return *CPrintConfig::Instance(); }

    std::vector<std::string> ReliefScripts() const
    {
        std::vector<std::string> scripts;
        for (const page_test::FakeFrame::Script& script : m_relief->Scripts())
            scripts.push_back(script.code);
        return scripts;
    }

    // The picture chosen in the dialog and the editor opened on it, with a small grid so that
    // builds are quick.
    void OpenPicture()
    {
        m_display.QueueChoice({m_state.Path().wstring(), {L"ramp.png"}});
        ASSERT_EQ(Call("async_load_image", "[]"), std::vector<Answer>{Answered(true)});
        // These must follow the load, because opening a picture sets both sizes to 500.
        ImageModle::Instance()->m_fReliefWidth = 40.0f;
        ImageModle::Instance()->m_fReliefHeight = 40.0f;
    }

    // A build's preview has m_bRelief set and a saved model has it clear, so the two calls split
    // the model list into previews and ordinary models.
    static std::vector<ThreeDMODEL*> Models(bool bRelief)
    {
        std::vector<ThreeDMODEL*> models;
        for (ThreeDMODEL* pModel : Process().GetModelList()) {
            if ((pModel->m_bRelief != 0) == bRelief)
                models.push_back(pModel);
        }
        return models;
    }

    ScriptedShellDisplay m_display;
    std::shared_ptr<RecordingClient> m_client = std::make_shared<RecordingClient>();
    CefRefPtr<page_test::FakeFrame> m_relief = new page_test::FakeFrame("kestrune://crypte/scheme2/3d.html", true);
};

TEST_F(ReliefEditorCommandsTest, ShowImageViewTakesOneBooleanAndAnswersTheLayoutsResult)
{
    EXPECT_EQ(Call("show_image_view", "[true]"), std::vector<Answer>{Answered(true)});
    m_client->bLayout = false;
    // The extra second parameter is ignored; the false answer comes from the layout, not from the
    // parameter check.
    EXPECT_EQ(Call("show_image_view", "[false, 1]"), std::vector<Answer>{Answered(false)});
    EXPECT_EQ(m_client->panes, (std::vector<bool>{true, false}));
    // A number, a missing value, a string, a bare value outside a list and empty text are all
    // refused. The count of two panes afterwards shows that none of them reached the layout.
    for (const char* params : {"[1]", "[]", R"(["true"])", "true", ""}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(Call("show_image_view", params), std::vector<Answer>{kInvalidParams});
    }
    EXPECT_EQ(m_client->panes.size(), 2u);
    EXPECT_FALSE(Config().m_bImgIsShow);
    // Inverting without a picture changes nothing and still succeeds.
    EXPECT_EQ(Call("async_reverse", "[]"), std::vector<Answer>{Answered(true)});
    EXPECT_EQ(Call("async_reverse", R"({"a":"1"})"), std::vector<Answer>{kInvalidParams});
}

TEST_F(ReliefEditorCommandsTest, LoadImageOpensTheEditorOnThePictureOrAnswersPathIsNull)
{
    GLDraw* pDraw = GLDraw::Instance();
    // Switched on beforehand so that the false expected after the successful load can only be the
    // load's doing.
    pDraw->m_bShowSlices = true;
    // No choice is queued, so the dialog gives no path. It was still shown once, but neither the
    // editor flags, the panes nor the relief page change.
    EXPECT_EQ(Call("async_load_image", "[]"), (std::vector<Answer>{Plain(false, 0, "path is null")}));
    EXPECT_FALSE(Config().m_bImgIsShow);
    EXPECT_FALSE(pDraw->m_bReliefEditor);
    EXPECT_TRUE(m_client->panes.empty());
    EXPECT_TRUE(ReliefScripts().empty());
    ASSERT_EQ(m_display.Requests().size(), 1u);
    EXPECT_EQ(m_display.Requests()[0].title, L"Select Image");

    m_display.QueueChoice({m_state.Path().wstring(), {L"ramp.png"}});
    EXPECT_EQ(Call("async_load_image", "[]"), std::vector<Answer>{Answered(true)});
    EXPECT_TRUE(Config().m_bImgIsShow);
    EXPECT_TRUE(pDraw->m_bReliefEditor);
    EXPECT_FALSE(pDraw->m_bShowSlices);
    const ImageModle& image = *ImageModle::Instance();
    EXPECT_EQ(image.m_fReliefWidth, 500.0f);
    EXPECT_EQ(image.m_fReliefHeight, 500.0f);
    EXPECT_EQ(image.m_fOriginX, pDraw->m_fPlate[0]);
    EXPECT_EQ(image.m_fOriginY, pDraw->m_fPlate[1]);
    EXPECT_EQ(image.m_image.cols, 40);
    EXPECT_EQ(ReliefScripts(), std::vector<std::string>{"reverseHover();"});
    EXPECT_EQ(m_client->panes, std::vector<bool>{true});
    EXPECT_EQ(Call("async_load_image", R"({"a":"1"})"), std::vector<Answer>{kInvalidParams});
}

TEST_F(ReliefEditorCommandsTest, BuildReadsWholeHeightsAndReplacesThePreview)
{
    OpenPicture();
    EXPECT_EQ(Call("async_ddto3d", R"([{"nBaseHeight":"10","nModelHeight":"3"}])"),
              std::vector<Answer>{Answered(true)});
    EXPECT_EQ(ImageModle::Instance()->m_fBaseHeight, 10.0f);
    EXPECT_EQ(ImageModle::Instance()->m_fModelHeight, 3.0f);
    ASSERT_EQ(Models(true).size(), 1u);

    struct Case {
        const char* params;
        float fBase;
        float fModel;
    };
    // Heights arrive as text and are cut to whole numbers: "7.9" gives 7 and "x" gives 0. A
    // negative or missing base height becomes 0. Each build replaces the preview, so the count
    // stays at one.
    const Case cases[] = {
        {R"([{"nBaseHeight":"7.9","nModelHeight":"x"}])", 7.0f, 0.0f},
        {R"([{"nBaseHeight":"-4","nModelHeight":"2"}])", 0.0f, 2.0f},
        {R"([{"nModelHeight":"5"}])", 0.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(Call("async_ddto3d", c.params), std::vector<Answer>{Answered(true)});
        EXPECT_EQ(ImageModle::Instance()->m_fBaseHeight, c.fBase);
        EXPECT_EQ(ImageModle::Instance()->m_fModelHeight, c.fModel);
        EXPECT_EQ(Models(true).size(), 1u);
    }
    EXPECT_FALSE(Config().m_bImgTo3Ding);
    // The parameters must be a list holding an object. Refused requests leave the heights of the
    // last good build, hence the 5 checked below.
    for (const char* params : {"[]", R"(["10"])", R"({"nBaseHeight":"10"})", ""}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(Call("async_ddto3d", params), std::vector<Answer>{kInvalidParams});
    }
    EXPECT_EQ(ImageModle::Instance()->m_fModelHeight, 5.0f);
}

TEST_F(ReliefEditorCommandsTest, OneSaveAtATimeKeepsThePreviewAndClosesTheEditor)
{
    OpenPicture();
    ASSERT_EQ(Call("async_ddto3d", R"([{"nBaseHeight":"2","nModelHeight":"1"}])"), std::vector<Answer>{Answered(true)});
    // Counted after the preview is built, so that the one extra step expected at the end belongs
    // to the save alone.
    const std::size_t nSteps = Process().m_vecUndo.size();
    std::int64_t nFirst = 0;
    std::vector<std::int64_t> during;
    {
        // The save cannot reach the model list until the lock goes: every command below arrives
        // while it runs.
        const std::lock_guard lock(Process().m_mutex);
        // Send is needed here: the save waits for the lock this thread holds, so its answer cannot
        // arrive before the block ends.
        nFirst = Send("async_image_save", "[]");
        EXPECT_TRUE(Config().m_bSaveImgTo3D);
        EXPECT_EQ(Config().m_fImgTo3D_Pencent, 0.0f);
        // During a save, a second save and a finish get no answer at all, while a build and a load
        // are answered false. The build's heights of 9 are valid, so its refusal is due to the
        // running save.
        for (const char* method : {"async_image_save", "async_finish", "async_ddto3d", "async_load_image"})
            during.push_back(Send(method, R"([{"nBaseHeight":"9","nModelHeight":"9"}])"));
    }
    ASSERT_TRUE(WaitWorkers());
    EXPECT_EQ(Answers(nFirst), std::vector<Answer>{Answered(true)});
    EXPECT_TRUE(Answers(during[0]).empty());
    EXPECT_TRUE(Answers(during[1]).empty());
    EXPECT_EQ(Answers(during[2]), std::vector<Answer>{Answered(false)});
    EXPECT_EQ(Answers(during[3]), std::vector<Answer>{Answered(false)});
    // The one dialog is the one from OpenPicture; the load sent during the save was turned down
    // before it could open another.
    EXPECT_EQ(m_display.Requests().size(), 1u);

    // The saved model is no longer counted as a preview, so the list holds one ordinary model and
    // no relief.
    EXPECT_TRUE(Models(true).empty());
    ASSERT_EQ(Models(false).size(), 1u);
    EXPECT_EQ(Process().m_vecUndo.size(), nSteps + 1);
    EXPECT_FALSE(Config().m_bSaveImgTo3D);
    EXPECT_FALSE(Config().m_bImgIsShow);
    EXPECT_FALSE(GLDraw::Instance()->m_bReliefEditor);
    EXPECT_EQ(ReliefScripts(), (std::vector<std::string>{"reverseHover();", "page.init();"}));
    EXPECT_EQ(m_client->panes, (std::vector<bool>{true, false}));
}

TEST_F(ReliefEditorCommandsTest, FinishThrowsThePreviewAwayWithoutAnswering)
{
    OpenPicture();
    ASSERT_EQ(Call("async_ddto3d", R"([{"nBaseHeight":"2","nModelHeight":"1"}])"), std::vector<Answer>{Answered(true)});
    ASSERT_EQ(Models(true).size(), 1u);
    // Finish accepts empty parameters. It has no answer, so the test has to judge it by the
    // emptied model list, the cleared flags and the pane being hidden again.
    const std::int64_t nId = Send("async_finish", "");
    EXPECT_TRUE(Answers(nId).empty());
    EXPECT_TRUE(Process().GetModelList().empty());
    EXPECT_FALSE(Config().m_bImgIsShow);
    EXPECT_FALSE(GLDraw::Instance()->m_bReliefEditor);
    EXPECT_EQ(m_client->panes, (std::vector<bool>{true, false}));
}

} // namespace
