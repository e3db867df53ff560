/*
 * Turns raw mouse and key events into view changes, model commands and a context menu. Mouse
 * events over blocked regions are mostly dropped; the rest go to the mouse handler according to
 * which button is down. A key press is added to the held keys before it is handled, so one press
 * also repeats the step of each arrow still held. A short right click builds the menu from the
 * current selection, and the chosen entry comes back through RunMenuCommand.
 */
#include "workspace/ViewInputRouter.h"

#include "base/MainWindowMessages.h"
#include "base/MouseBlockRegions.h"
#include "platform/cef/VirtualKeyMap.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ViewMouseHandler.h"

#include <array>
#include <utility>

namespace {

// The move of the selected models and the pan of the view that a held arrow key makes.
struct ArrowStep {
    int nVirtualKey;
    std::array<float, 3> move;
    std::array<float, 3> pan;
};

constexpr float kStep = ViewInputRouter::kKeyStep;
// Moving a model and panning the view use opposite signs along x: Left moves models by +kStep but
// pans by -kStep. Along z the two agree.
constexpr ArrowStep kArrowSteps[] = {
    {VK_UP, {0.0f, 0.0f, kStep}, {0.0f, 0.0f, kStep}},
    {VK_DOWN, {0.0f, 0.0f, -kStep}, {0.0f, 0.0f, -kStep}},
    {VK_LEFT, {kStep, 0.0f, 0.0f}, {-kStep, 0.0f, 0.0f}},
    {VK_RIGHT, {-kStep, 0.0f, 0.0f}, {kStep, 0.0f, 0.0f}},
};

// The Ctrl shortcuts that jump the view to a preset.
constexpr std::pair<int, std::int32_t> kPresetKeys[] = {{'L', 1}, {'F', 2}, {'R', 3},
                                                        {'T', 4}, {'B', 5}, {'U', 6}};

// The manipulator mode that shows no manipulator: the mark entries make no sense then.
constexpr std::int32_t kNoManipulatorMode = 3;

GLDraw& View()
{
    return *GLDraw::Instance();
}

CModelProcess& Models()
{
    return *CModelProcess::Instance();
}

ContextMenuItem Command(std::int32_t nId, const char* text)
{
    return ContextMenuItem{nId, text, {}};
}

} // namespace

// The presenter must not be null, since even the destructor calls it. Without a mouse handler the
// shared one is used, and a passed one has to outlive the router because just a reference is kept.
ViewInputRouter::ViewInputRouter(Services services, std::unique_ptr<IContextMenuPresenter> presenter,
                                 ViewMouseHandler* mouse)
    : m_services(std::move(services)), m_presenter(std::move(presenter)),
      m_mouse(mouse != nullptr ? *mouse : *ViewMouseHandler::Instance())
{
    // These two services have defaults: the shared region test, and a page that never has focus.
    // The redraw and invalidate services have none, so the caller must supply them.
    if (!m_services.isBlocked)
        m_services.isBlocked = IsInMouseBlockRegion;
    if (!m_services.isPageFocused)
        m_services.isPageFocused = [] { return false; };
}

// The callbacks given to the presenter capture this router, so the menu has to be taken down
// before the router goes.
ViewInputRouter::~ViewInputRouter()
{
    DestroyContextMenu();
}

bool ViewInputRouter::IsBlocked(int x, int y) const
{
    return m_services.isBlocked(x, y);
}

// With several buttons down, left wins over right and right over middle. Moves over a blocked
// region do nothing, even in the middle of a drag.
void ViewInputRouter::OnMouseMove(int x, int y)
{
    if (IsBlocked(x, y))
        return;
    if (m_bLeftDown)
        m_mouse.OnLeftDrag(x, y);
    else if (m_bRightDown)
        m_mouse.OnRightDrag(x, y);
    else if (m_bMiddleDown)
        m_mouse.OnMiddleDrag(x, y);
    else
        m_mouse.OnHover(x, y);
    m_services.requestRedraw();
}

void ViewInputRouter::OnButtonPress(Button button, int x, int y, bool bAlt, std::uint32_t nTime)
{
    const bool bBlocked = IsBlocked(x, y);
    switch (button) {
    case Button::kLeft:
        if (m_bLeftDown)
            return;
        // Recorded, and the menu closed, even over a blocked region; just the handler's call is
        // held back. A second press without a release is ignored.
        m_bLeftDown = true;
        DestroyContextMenu();
        if (!bBlocked)
            m_mouse.OnLeftDown(bAlt, x, y);
        return;
    case Button::kRight:
        if (bBlocked)
            return;
        m_bRightDown = true;
        // The drag starts from the press point, so the first move is measured from there. The time
        // kept below decides at release whether this was a click.
        m_mouse.SetDragStart(x, y);
        m_nRightPressTime = nTime;
        return;
    case Button::kMiddle:
        if (bBlocked)
            return;
        m_bMiddleDown = true;
        m_mouse.SetDragStart(x, y);
        return;
    }
}

void ViewInputRouter::OnButtonRelease(Button button, int x, int y, std::uint32_t nTime)
{
    switch (button) {
    case Button::kLeft:
        if (!m_bLeftDown)
            return;
        // Cleared before the region test, so that a release over a blocked region still ends the
        // drag and later moves count as hovering.
        m_bLeftDown = false;
        if (!IsBlocked(x, y)) {
            m_mouse.OnLeftUp(x, y);
            m_services.requestRedraw();
        }
        return;
    // A click is told from a drag by its duration alone, so a quick drag opens the menu too. A
    // press at 4294967290 and a release at 10 count as 16.
    case Button::kRight:
        m_bRightDown = false;
        // Unsigned, so a clock that wrapped between press and release still measures right.
        if (nTime - m_nRightPressTime < kMenuClickMs) {
            // Empties the old entries first, because BuildContextMenu keeps a list that is already
            // filled and would show the previous selection's choices.
            DestroyContextMenu();
            ShowContextMenu(x, y);
        }
        return;
    case Button::kMiddle:
        m_bMiddleDown = false;
        return;
    }
}

void ViewInputRouter::OnWheel(int x, int y, int nDelta)
{
    if (IsBlocked(x, y))
        return;
    m_mouse.OnWheel(nDelta);
    m_services.invalidateView();
}

void ViewInputRouter::OnKeyPress(int nVirtualKey, bool bCtrl)
{
    // Has to come before OnKey, which finds arrows, paging keys and Delete through the held keys
    // and not through its argument.
    m_heldKeys.insert(nVirtualKey);
    OnKey(nVirtualKey, bCtrl);
    m_services.invalidateView();
}

void ViewInputRouter::OnKeyRelease(int nVirtualKey)
{
    m_heldKeys.erase(nVirtualKey);
}

// Releases that happen while another window has the focus do not arrive here. Without this, such a
// key would count as held and act on the next press.
void ViewInputRouter::OnFocusLost()
{
    m_heldKeys.clear();
}

// Returns false without panning when the page has the focus, which tells OnKey to stop.
bool ViewInputRouter::PanStep(float x, float y, float z)
{
    if (m_services.isPageFocused())
        return false;
    GLDraw& view = View();
    view.SetPanStep(x, y, z);
    view.RotateView();
    return true;
}

// Ctrl shortcuts look at the key just pressed, while arrows, paging keys and Delete look at the
// held keys. With Up held, pressing Right therefore makes both steps.
void ViewInputRouter::OnKey(int nVirtualKey, bool bCtrl)
{
    GLDraw& view = View();
    CModelProcess& models = Models();
    if (bCtrl) {
        if (nVirtualKey == 'A')
            view.m_fMarkSizeOffset += kMarkSizeStep;
        else if (nVirtualKey == 'S')
            view.m_fMarkSizeOffset -= kMarkSizeStep;
        else if (nVirtualKey == 'I')
            view.ResetView();
        else if (nVirtualKey == 'M')
            models.MirrorSelected();
        for (const auto& [nKey, nPreset] : kPresetKeys) {
            if (nVirtualKey == nKey)
                view.JumpToViewPreset(nPreset);
        }
    }

    // Ctrl turns arrows from panning into moving the selected models, except in the relief editor
    // or while a layer job runs, when they pan even with Ctrl.
    const bool bMoveModels = bCtrl && !view.m_bReliefEditor && !CPrintConfig::Instance()->m_bLayerIsRuning;
    for (const ArrowStep& step : kArrowSteps) {
        if (!IsKeyHeld(step.nVirtualKey))
            continue;
        if (bMoveModels)
            models.MoveSelected(step.move[0], step.move[1], step.move[2]);
        else if (!PanStep(step.pan[0], step.pan[1], step.pan[2]))
            return;
    }
    // The arrow table covers x and z; the paging keys supply y and need no Ctrl.
    if (IsKeyHeld(VK_PRIOR))
        models.MoveSelected(0.0f, kKeyStep, 0.0f);
    if (IsKeyHeld(VK_NEXT))
        models.MoveSelected(0.0f, -kKeyStep, 0.0f);
    // A focused page keeps Delete for itself. Models also stay while the relief editor or the
    // parameter page is open.
    if (IsKeyHeld(VK_DELETE)) {
        if (m_services.isPageFocused())
            return;
        if (!view.m_bReliefEditor && models.m_bParamPageOpen == 0)
            models.DeleteSelected();
    }
    if (bCtrl && nVirtualKey == 'Z') {
        models.Undo();
        // Runs after the undo so that the bounds reflect the restored models.
        models.UpdateSceneBounds();
        if (models.m_bParamPageOpen != 0)
            models.CheckBounds();
    }
}

// Fills the list just once until DestroyContextMenu empties it. Without a selection, or with the
// parameter page open, Exit is the sole entry. With a selection there are eleven entries, counting
// the three blank ones between groups, or nine when the manipulator is off and the mark entries
// are left out.
void ViewInputRouter::BuildContextMenu()
{
    if (!m_menu.empty())
        return;
    CModelProcess& models = Models();
    if (models.HasSelectedModel() && models.m_bParamPageOpen == 0) {
        m_menu.push_back(ContextMenuItem{0,
                                         "Copy",
                                         {Command(kMenuCopy1, "1 model"), Command(kMenuCopy2, "2 model"),
                                          Command(kMenuCopy5, "5 model")}});
        m_menu.emplace_back();
        m_menu.push_back(Command(kMenuDelete, "Delete"));
        m_menu.push_back(Command(kMenuDeleteAll, "Delete All"));
        m_menu.emplace_back();
        m_menu.push_back(Command(kMenuAutoPlace, "Auto Place"));
        m_menu.push_back(Command(kMenuReleaseSelect, "Release Select"));
        if (View().m_nOperateMode != kNoManipulatorMode) {
            m_menu.push_back(Command(kMenuEnlargeMark, "Enlarge Mark"));
            m_menu.push_back(Command(kMenuReduceMark, "Reduce Mark"));
        }
        m_menu.emplace_back();
    }
    m_menu.push_back(Command(kMenuExit, "Exit"));
}

void ViewInputRouter::ShowContextMenu(int x, int y)
{
    BuildContextMenu();
    // Both callbacks use this router when the presenter calls back, so it must stay alive as long
    // as the menu does.
    m_presenter->Show(
        m_menu, x, y, [this](std::int32_t nId) { RunMenuCommand(nId); },
        [this] { m_services.requestRedraw(); });
}

void ViewInputRouter::DestroyContextMenu()
{
    m_menu.clear();
    m_presenter->Destroy();
}

void ViewInputRouter::RunMenuCommand(std::int32_t nId)
{
    CModelProcess& models = Models();
    switch (nId) {
    case kMenuCopy1:
        models.CopyModels(1);
        break;
    case kMenuCopy2:
        models.CopyModels(2);
        break;
    case kMenuCopy5:
        models.CopyModels(5);
        break;
    case kMenuDelete:
        models.DeleteSelected();
        break;
    case kMenuDeleteAll:
        models.DeleteAll();
        break;
    case kMenuAutoPlace:
        models.AutoPlace(0);
        break;
    case kMenuReleaseSelect:
        // Tested again here, since the parameter page may have opened after the menu was built.
        if (models.m_bParamPageOpen == 0)
            models.ReleaseSelect();
        break;
    case kMenuEnlargeMark:
        // Changes the same offset as Ctrl+A and Ctrl+S, by the same step.
        View().m_fMarkSizeOffset += kMarkSizeStep;
        break;
    case kMenuReduceMark:
        View().m_fMarkSizeOffset -= kMarkSizeStep;
        break;
    case kMenuExit:
        // Exit asks the main window to close through a message and ends nothing in this method
        // itself.
        PostMainWindowMessage(MainWindowMessage::Close);
        break;
    default:
        break;
    }
}
