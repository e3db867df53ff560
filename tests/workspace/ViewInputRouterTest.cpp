/*
 * Feeds the input router with made-up mouse, wheel and key events and checks what reaches the
 * scene, the view and the context menu. The router asks about its surroundings through callbacks,
 * which the fixture answers from its own members, and it acts on the shared model list and view,
 * where the tests read the outcome. Counters record the redraws and invalidations it asks for.
 * Press times are plain numbers handed in with the events, so a long press needs no waiting.
 * Presses are mostly paired with releases, because a key still held affects later ones.
 */
#include "ModelFixtures.h"

#include "base/MouseBlockRegions.h"
#include "platform/cef/VirtualKeyMap.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ViewInputRouter.h"
#include "workspace/ViewMouseHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Button = ViewInputRouter::Button;

// A presenter that records what it is asked to show; the test chooses and dismisses.
class ScriptedMenu : public IContextMenuPresenter {
public:
    void Show(const std::vector<ContextMenuItem>& items, int x, int y,
              std::function<void(std::int32_t)> chosen, std::function<void()> dismissed) override
    {
        ++nShows;
        shown = items;
        at = {x, y};
        m_chosen = std::move(chosen);
        m_dismissed = std::move(dismissed);
    }
    // Drops the callbacks but keeps the shown items, so a test can still read the menu afterwards.
    void Destroy() override
    {
        m_chosen = nullptr;
        m_dismissed = nullptr;
    }

    void Choose(std::int32_t nId)
    {
        // A copy, because the chosen callback may lead to Destroy, which empties the member, and
        // calling an empty std::function throws.
        const auto dismissed = m_dismissed;
        m_chosen(nId);
        dismissed();
    }
    void Dismiss() { m_dismissed(); }

    // The texts of the shown menu's top level, "-" for a separator.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ContextMenuItem& item : shown)
            texts.push_back(item.IsSeparator() ? "-" : item.text);
        return texts;
    }

    int nShows = 0;
    std::vector<ContextMenuItem> shown;
    std::array<int, 2> at{};

private:
    std::function<void(std::int32_t)> m_chosen;
    std::function<void()> m_dismissed;
};

// The router over a view of which the top 50 rows belong to the page, with the scene holding one
// selected cube.
class ViewInputRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto menu = std::make_unique<ScriptedMenu>();
        // The router takes ownership of the menu below, so this pointer is fetched first and is
        // good for as long as the router lives.
        m_menu = menu.get();
        // The lambdas read the fixture's members when they are called, so a test can replace
        // m_block or set m_bPageFocused after the router is built.
        m_router = std::make_unique<ViewInputRouter>(
            ViewInputRouter::Services{.isBlocked = [this](int x, int y) { return m_block(x, y); },
                                      .isPageFocused = [this] { return m_bPageFocused; },
                                      .requestRedraw = [this] { ++m_nRedraws; },
                                      .invalidateView = [this] { ++m_nInvalidates; }},
            std::move(menu));
        // The model list holds plain pointers, so the smart pointer has to give the cube up;
        // otherwise the list would be left with a freed model.
        m_pCube = UnitCubeModel().release();
        m_pCube->m_bSelected = 1;
        m_pCube->m_nId = Models().NewModelId();
        m_pCube->UpdateBox();
        Models().m_lstModels.push_back(m_pCube);
        Models().UpdateSceneBounds();
    }

    static CModelProcess& Models() { return *CModelProcess::Instance(); }
    static GLDraw& View() { return *GLDraw::Instance(); }

    void RightClick(int x, int y, std::uint32_t nPressTime, std::uint32_t nReleaseTime)
    {
        m_router->OnButtonPress(Button::kRight, x, y, false, nPressTime);
        m_router->OnButtonRelease(Button::kRight, x, y, nReleaseTime);
    }

    // A key pressed with Ctrl or without, and released again.
    void Tap(int nVirtualKey, bool bCtrl = false)
    {
        m_router->OnKeyPress(nVirtualKey, bCtrl);
        m_router->OnKeyRelease(nVirtualKey);
    }

    // Column 3 of a glm matrix holds the translation.
    glm::vec3 CubeOffset() const { return glm::vec3(m_pCube->m_matModel[3]); }
    glm::vec3 Pan() const { return glm::vec3(View().m_matPan[3]); }

    std::function<bool(int, int)> m_block = [](int, int y) { return y < 50; };
    bool m_bPageFocused = false;
    int m_nRedraws = 0;
    int m_nInvalidates = 0;
    ScriptedMenu* m_menu = nullptr;
    std::unique_ptr<ViewInputRouter> m_router;
    ThreeDMODEL* m_pCube = nullptr;
};

TEST_F(ViewInputRouterTest, AShortRightClickOutsideThePageOpensTheMenuAtItsPoint)
{
    // The limit is 500: a press held for 499 opens the menu and one held for 500 does not. The
    // last case is short enough, but y 20 lies in the page's rows.
    const struct {
        int y;
        std::uint32_t nHeld;
        bool bMenu;
    } cases[] = {{200, 499, true}, {200, 500, false}, {20, 100, false}};
    std::uint32_t nTime = 10000;
    for (const auto& c : cases) {
        const int nShows = m_menu->nShows;
        RightClick(100, c.y, nTime, nTime + c.nHeld);
        EXPECT_EQ(m_menu->nShows - nShows, c.bMenu ? 1 : 0) << c.y << " held " << c.nHeld;
        nTime += 5000;
    }
    // The two later cases showed nothing, so the point is still that of the first.
    EXPECT_EQ(m_menu->at, (std::array<int, 2>{100, 200}));
    // The press started the drag there.
    EXPECT_EQ(ViewMouseHandler::Instance()->m_ptPrevious, glm::ivec2(100, 200));
}

TEST_F(ViewInputRouterTest, TheWheelZoomsOnlyOutsideThePage)
{
    const float fZoom = View().m_fZoom;
    // Row 20 belongs to the page, so the same turn of the wheel that zooms at row 200 must leave
    // the zoom exactly as it was.
    m_router->OnWheel(100, 20, -120);
    EXPECT_EQ(View().m_fZoom, fZoom);
    EXPECT_EQ(m_nInvalidates, 0);
    m_router->OnWheel(100, 200, -120);
    EXPECT_NE(View().m_fZoom, fZoom);
    EXPECT_EQ(m_nInvalidates, 1);
}

TEST_F(ViewInputRouterTest, UntilThePageSetsItsRegionsTheStartRegionCoversTheView)
{
    const MouseBlockRegion kept = g_MouseBlockRegions[0];
    g_MouseBlockRegions[0] = {0, 0, 640, 480};
    // Swaps the fixture's simple rule for the real region test, which reads the table set above.
    m_block = IsInMouseBlockRegion;
    const float fZoom = View().m_fZoom;
    m_router->OnWheel(320, 240, -120);
    RightClick(320, 240, 10000, 10100);
    m_router->OnMouseMove(330, 250);
    // The table is global and outlives this test, so the old region is put back.
    g_MouseBlockRegions[0] = kept;
    EXPECT_EQ(View().m_fZoom, fZoom);
    EXPECT_EQ(m_menu->nShows, 0);
    EXPECT_EQ(m_nInvalidates + m_nRedraws, 0);
}

TEST_F(ViewInputRouterTest, MovesOutsideThePageDragTheViewAndRedraw)
{
    m_router->OnButtonPress(Button::kMiddle, 100, 100, false, 1000);
    // The drag began outside, but this move lies in the page's rows and is ignored. The pan is
    // read after it, so the change below comes from the second move.
    m_router->OnMouseMove(100, 20);
    EXPECT_EQ(m_nRedraws, 0);
    const glm::vec3 pan = Pan();
    m_router->OnMouseMove(200, 100);
    EXPECT_EQ(m_nRedraws, 1);
    EXPECT_NE(Pan(), pan);
    m_router->OnButtonRelease(Button::kMiddle, 200, 100, 1100);
    // The middle button was held for just 100, short enough for a menu had it been the right one.
    EXPECT_EQ(m_menu->nShows, 0);
}

TEST_F(ViewInputRouterTest, TheMenuHoldsTheModelItemsOnlyForASelectionOutsideTheParameterPage)
{
    const std::vector<std::string> full = {
        "Copy",         "-",           "Delete", "Delete All", "-", "Auto Place", "Release Select",
        "Enlarge Mark", "Reduce Mark", "-",      "Exit"};
    const std::vector<std::string> noMarks = {
        "Copy", "-", "Delete", "Delete All", "-", "Auto Place", "Release Select", "-", "Exit"};
    const std::vector<std::string> exitOnly = {"Exit"};
    // The same selected cube gives the mark items in mode 1 but not in mode 3. Without a
    // selection, or with the parameter page open, Exit alone remains.
    const struct {
        std::int32_t nMode;
        std::uint8_t bSelected;
        std::int32_t bParamPage;
        const std::vector<std::string>& texts;
    } cases[] = {{1, 1, 0, full}, {3, 1, 0, noMarks}, {1, 0, 0, exitOnly}, {1, 1, 1, exitOnly}};
    std::uint32_t nTime = 10000;
    for (const auto& c : cases) {
        View().m_nOperateMode = c.nMode;
        m_pCube->m_bSelected = c.bSelected;
        Models().m_bParamPageOpen = c.bParamPage;
        RightClick(100, 200, nTime, nTime + 10);
        nTime += 1000;
        EXPECT_EQ(m_menu->Texts(), c.texts) << "mode " << c.nMode;
        m_menu->Dismiss();
    }
}

TEST_F(ViewInputRouterTest, ChoosingTwoModelsCopiesTwiceAndRedrawsAsDismissingDoes)
{
    RightClick(100, 200, 10000, 10010);
    // Asserted first, as the next line indexes the entries below Copy.
    ASSERT_EQ(m_menu->shown.front().items.size(), 3u);
    const ContextMenuItem& twice = m_menu->shown.front().items[1];
    EXPECT_EQ(twice.text, "2 model");
    m_menu->Choose(twice.nId);
    // The cube and its two copies make 3.
    EXPECT_EQ(Models().GetModelList().size(), 3u);
    // Choosing runs the chosen and the dismissed callback, yet one redraw is asked for in total,
    // the same as for dismissing alone.
    EXPECT_EQ(m_nRedraws, 1);
    RightClick(100, 200, 20000, 20010);
    m_menu->Dismiss();
    EXPECT_EQ(Models().GetModelList().size(), 3u);
    EXPECT_EQ(m_nRedraws, 2);
}

TEST_F(ViewInputRouterTest, ALeftPressForgetsTheBuiltMenu)
{
    m_router->BuildContextMenu();
    ASSERT_FALSE(m_router->ContextMenu().empty());
    // Row 20 is in the page's area, so the menu is forgotten even for a press that the view itself
    // does not get.
    m_router->OnButtonPress(Button::kLeft, 100, 20, false, 1000);
    EXPECT_TRUE(m_router->ContextMenu().empty());
    m_router->OnButtonRelease(Button::kLeft, 100, 20, 1010);
}

TEST_F(ViewInputRouterTest, CtrlArrowsMoveTheSelectionWithAnUndoStepElseTheyPan)
{
    // Ctrl with an arrow moves the selected cube by 15. In the relief editor or during slicing the
    // same keys shift the view and leave the cube alone.
    const struct {
        int nKey;
        bool bEditor;
        bool bSlicing;
        glm::vec3 move;
        glm::vec3 pan;
    } cases[] = {
        {VK_UP, false, false, {0, 0, 15}, {0, 0, 0}},
        {VK_LEFT, false, false, {15, 0, 0}, {0, 0, 0}},
        {VK_UP, true, false, {0, 0, 0}, {0, 0, 15}},
        {VK_UP, false, true, {0, 0, 0}, {0, 0, 15}},
    };
    for (const auto& c : cases) {
        View().m_bReliefEditor = c.bEditor;
        CPrintConfig::Instance()->m_bLayerIsRuning = c.bSlicing;
        const glm::vec3 offset = CubeOffset();
        const glm::vec3 pan = Pan();
        const std::size_t nSteps = Models().m_vecUndo.size();
        Tap(c.nKey, true);
        EXPECT_EQ(CubeOffset() - offset, c.move)
            << c.nKey << " editor " << c.bEditor << " slicing " << c.bSlicing;
        // An undo step is added exactly when the cube moved; a pan leaves the undo list alone.
        EXPECT_EQ(Models().m_vecUndo.size() - nSteps, c.move == glm::vec3(0.0f) ? 0u : 1u);
        // Compares lengths, so the case states how far the view shifts and leaves the direction
        // open.
        EXPECT_EQ(glm::length(Pan() - pan), glm::length(c.pan));
    }
    // The print settings are a shared object that outlives the test, and the last case left
    // slicing switched on.
    CPrintConfig::Instance()->m_bLayerIsRuning = false;
    EXPECT_EQ(m_nInvalidates, 4);
}

TEST_F(ViewInputRouterTest, WithThePageFocusedArrowsAndDeleteStopTheKeyButPageUpMoves)
{
    m_bPageFocused = true;
    const glm::vec3 pan = Pan();
    Tap(VK_LEFT);
    EXPECT_EQ(Pan(), pan);
    Tap(VK_DELETE);
    EXPECT_EQ(m_pCube->m_bDeleted, 0);
    // Page Up is not held back by the page's focus and moves the cube by 15 in y.
    Tap(VK_PRIOR);
    EXPECT_EQ(CubeOffset(), glm::vec3(0, 15, 0));
    // Delete held: the Ctrl+Z of the same call is not reached.
    m_router->OnKeyPress(VK_DELETE, false);
    m_router->OnKeyPress('Z', true);
    EXPECT_EQ(CubeOffset(), glm::vec3(0, 15, 0));
    m_router->OnKeyRelease(VK_DELETE);
    // With Delete released the same Ctrl+Z gets through and takes back the Page Up move.
    m_router->OnKeyPress('Z', true);
    EXPECT_EQ(CubeOffset(), glm::vec3(0, 0, 0));
}

TEST_F(ViewInputRouterTest, DeleteThenCtrlZBringsTheModelAndTheSceneBoundsBack)
{
    const float fHeight = Models().m_fSceneHeight;
    Tap(VK_UP, true);
    // Called by hand so that the height takes in the raised cube. After the undo below it is not
    // called again, so undoing has to refresh the bounds itself.
    Models().UpdateSceneBounds();
    ASSERT_NE(Models().m_fSceneHeight, fHeight);
    Tap('Z', true);
    EXPECT_EQ(Models().m_fSceneHeight, fHeight);
    Tap(VK_DELETE);
    // Deleting sets a flag and keeps the object, so m_pCube can still be read and the undo has
    // something to bring back.
    EXPECT_EQ(m_pCube->m_bDeleted, 1);
    Tap('Z', true);
    EXPECT_EQ(m_pCube->m_bDeleted, 0);
}

TEST_F(ViewInputRouterTest, HeldKeysAreForgottenWhenTheFocusGoes)
{
    // Moves the cube by 15 at once and is deliberately not released, as happens when the window
    // loses the focus in mid-press.
    m_router->OnKeyPress(VK_PRIOR, false);
    EXPECT_TRUE(m_router->IsKeyHeld(VK_PRIOR));
    m_router->OnFocusLost();
    EXPECT_FALSE(m_router->IsKeyHeld(VK_PRIOR));
    // Another key's shortcuts no longer see Page Up held.
    m_router->OnKeyPress('Q', false);
    // One step of 15 from the first press. Were Page Up still taken as held, pressing Q would have
    // added another and given 30.
    EXPECT_EQ(CubeOffset(), glm::vec3(0, 15, 0));
}

TEST_F(ViewInputRouterTest, CtrlShortcutsChangeTheMarkAndTheViewPreset)
{
    Tap('A', true);
    Tap('A', true);
    Tap('S', true);
    // Two presses of A against one of S leave one step of 5.
    EXPECT_EQ(View().m_fMarkSizeOffset, 5.0f);
    Tap('R', true);
    EXPECT_EQ(View().m_nViewPreset, 3);
    Tap('I', true);
    EXPECT_EQ(View().m_nViewPreset, 1);
}

} // namespace
