#pragma once

#include "workspace/ContextMenuItem.h"
#include "workspace/IContextMenuPresenter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class ViewMouseHandler;

// What the main page's window does in the 3D view with the input the page has seen: mouse
// events outside every mouse-block region drive the view's mouse controller, a short right click
// opens the view's context menu, key presses run the view's keyboard shortcuts. Points are in
// the window's pixels; times are the events' own millisecond stamps. UI thread only.
class ViewInputRouter {
public:
    enum class Button { kLeft, kMiddle, kRight };

    // Context menu ids.
    static constexpr std::int32_t kMenuExit = 204;
    static constexpr std::int32_t kMenuAutoPlace = 208;
    static constexpr std::int32_t kMenuDelete = 210;
    static constexpr std::int32_t kMenuDeleteAll = 211;
    static constexpr std::int32_t kMenuCopy1 = 212;
    static constexpr std::int32_t kMenuCopy2 = 213;
    static constexpr std::int32_t kMenuCopy5 = 214;
    static constexpr std::int32_t kMenuReleaseSelect = 215;
    static constexpr std::int32_t kMenuEnlargeMark = 216;
    static constexpr std::int32_t kMenuReduceMark = 217;
    // A right release this soon after its press opens the menu.
    static constexpr std::uint32_t kMenuClickMs = 500;
    // What one step of a moving or panning key adds.
    static constexpr float kKeyStep = 15.0f;
    // What the mark shortcuts and menu entries add to the manipulator's size.
    static constexpr float kMarkSizeStep = 5.0f;

    struct Services {
        // Whether the page claims the point; by default the main window's mouse-block regions.
        std::function<bool(int x, int y)> isBlocked;
        // Whether the page holds the keyboard focus; by default never.
        std::function<bool()> isPageFocused;
        // Asks for one frame of the view.
        std::function<void()> requestRedraw;
        // Has the page repaint the whole view, which draws a frame.
        std::function<void()> invalidateView;
    };

    // mouse is the view's mouse controller (the process's one by default).
    ViewInputRouter(Services services, std::unique_ptr<IContextMenuPresenter> presenter,
                    ViewMouseHandler* mouse = nullptr);
    ~ViewInputRouter();
    ViewInputRouter(const ViewInputRouter&) = delete;
    ViewInputRouter& operator=(const ViewInputRouter&) = delete;

    void OnMouseMove(int x, int y);
    void OnButtonPress(Button button, int x, int y, bool bAlt, std::uint32_t nTime);
    void OnButtonRelease(Button button, int x, int y, std::uint32_t nTime);
    // delta in the page's units, 120 a notch.
    void OnWheel(int x, int y, int nDelta);
    // A key goes down (again, when held): it counts as held, the shortcuts run, the view is
    // repainted.
    void OnKeyPress(int nVirtualKey, bool bCtrl);
    void OnKeyRelease(int nVirtualKey);
    // The window lost the focus: no key counts as held any more (their releases go elsewhere).
    void OnFocusLost();

    // The keyboard shortcuts of a press of nVirtualKey, then those of every key held.
    void OnKey(int nVirtualKey, bool bCtrl);

    // The menu from the current state, when none is built.
    void BuildContextMenu();
    // Shows the built (else a newly built) menu at the point; the chosen command runs, and a
    // frame is asked for once the menu closes.
    void ShowContextMenu(int x, int y);
    void DestroyContextMenu();
    // The command of a menu id; other ids do nothing.
    void RunMenuCommand(std::int32_t nId);

    // The menu built now; empty when none is.
    const std::vector<ContextMenuItem>& ContextMenu() const { return m_menu; }
    bool IsKeyHeld(int nVirtualKey) const { return m_heldKeys.count(nVirtualKey) != 0; }

private:
    bool IsBlocked(int x, int y) const;
    // A pan step of the view: false, and nothing done, while the page holds the focus.
    bool PanStep(float x, float y, float z);

    Services m_services;
    std::unique_ptr<IContextMenuPresenter> m_presenter;
    ViewMouseHandler& m_mouse;
    bool m_bLeftDown = false;
    bool m_bRightDown = false;
    bool m_bMiddleDown = false;
    std::uint32_t m_nRightPressTime = 0;
    std::vector<ContextMenuItem> m_menu;
    std::set<int> m_heldKeys;
};
