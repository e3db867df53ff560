#pragma once

#include "base/OnceSingleton.h"

#include <glm/vec2.hpp>

#include <cstdint>

typedef struct _GdkCursor GdkCursor;

// The 3D view's mouse controller: the main window hands it every mouse event over the view that
// the page does not claim, on the UI thread, with points in window pixels from the top left. A
// left press grabs a manipulator handle, or else picks a model; a left drag moves the grabbed
// handle or orbits the view; right and middle drags pan; the wheel zooms; hovering lights the
// handle under the pointer in the page. The view is not redrawn here: the window asks for a
// frame after each event.
class ViewMouseHandler : public OnceSingleton<ViewMouseHandler> {
    friend class OnceSingleton<ViewMouseHandler>;

public:
    ~ViewMouseHandler() override;
    ViewMouseHandler(const ViewMouseHandler&) = delete;
    ViewMouseHandler& operator=(const ViewMouseHandler&) = delete;

    // The left press, with Alt held (a model click then adds to or takes from the selection).
    void OnLeftDown(bool bAlt, std::int32_t x, std::int32_t y);
    // The left release: a grabbed handle's drag becomes one undo step of the selected models.
    void OnLeftUp(std::int32_t x, std::int32_t y);
    void OnLeftDrag(std::int32_t x, std::int32_t y);
    // Pans by the pointer's motion, scaled by the camera distance.
    void OnRightDrag(std::int32_t x, std::int32_t y);
    // Pans by three tenths of the pointer's motion, in whole units.
    void OnMiddleDrag(std::int32_t x, std::int32_t y);
    // No button down: the handle under the pointer becomes the active part, and a change of it
    // lights that axis in the page.
    void OnHover(std::int32_t x, std::int32_t y);
    // Zooms by 2.5 % a notch (120 units of delta), towards the view for a negative delta, never
    // below the view's minimum zoom.
    void OnWheel(std::int32_t delta);
    // The right or middle press: the point the next drag moves from.
    void SetDragStart(std::int32_t x, std::int32_t y);

    // The cursors shown while the view orbits and while it pans; null shows the window's
    // ordinary cursor (the arrow) instead. The handler keeps a reference to each.
    void SetCursors(GdkCursor* pRotate, GdkCursor* pPan);

    // The left press took a handle.
    bool m_bGrabbed = false;
    glm::ivec2 m_ptCurrent{0, 0};
    // The point of the last press or drag event, from which the next drag moves.
    glm::ivec2 m_ptPrevious{0, 0};
    // The active part last lit in the page by a hover.
    std::int32_t m_nReportedPart = 4;

private:
    ViewMouseHandler() = default;

    // Shows cursor, or the arrow for none, on the view's window (none before it exists).
    static void ShowCursor(GdkCursor* pCursor);
    void Pan(float x, float z, GdkCursor* pCursor);

    GdkCursor* m_pRotateCursor = nullptr;
    GdkCursor* m_pPanCursor = nullptr;
};
