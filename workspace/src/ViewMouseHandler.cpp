/*
 * Turns mouse events over the model view into camera moves and model edits on the shared GLDraw
 * view. A left press picks first and records in m_bGrabbed whether a handle was hit; later drags
 * edit the model or orbit by that flag, and the release commits the edit. Drags work in steps from
 * m_ptPrevious, so that point has to be set before the first drag.
 */
#include "workspace/ViewMouseHandler.h"

#include "printing/CPrintConfig.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace {

// Wheel delta of one notch, and the zoom of one notch.
constexpr float kWheelNotch = 120.0f;
constexpr float kZoomPerNotch = 0.025f;
constexpr float kMinZoomFactor = 0.01f;
constexpr float kMaxZoomFactor = 179.9f;
// A right drag pans this share of the pointer's motion times the camera distance over
// kRightPanDistance.
constexpr double kRightPanShare = 0.3;
constexpr double kRightPanDistance = 1400.0;

GLDraw& View()
{
    return *GLDraw::Instance();
}

std::int32_t ActivePart()
{
    return CDrawOnGL::Instance()->m_nActivePart;
}

bool IsHandlePart(std::int32_t part)
{
    return part >= CDrawOnGL::kPartX && part <= CDrawOnGL::kPartCentre;
}

// Takes the new reference before dropping the old one, so passing the cursor already kept cannot
// destroy it in between. Either pointer may be null.
void Replace(GdkCursor*& pKept, GdkCursor* pNew)
{
    if (pNew != nullptr)
        g_object_ref(pNew);
    if (pKept != nullptr)
        g_object_unref(pKept);
    pKept = pNew;
}

} // namespace

ViewMouseHandler::~ViewMouseHandler()
{
    SetCursors(nullptr, nullptr);
}

void ViewMouseHandler::OnLeftDown(bool bAlt, std::int32_t x, std::int32_t y)
{
    GLDraw& view = View();
    m_ptPrevious = {x, y};
    if (view.PickMark(x, y) > 0) {
        const std::int32_t part = ActivePart();
        m_bGrabbed = IsHandlePart(part);
        if (m_bGrabbed) {
            CPrintConfig::SetAxisLightOn(part);
            view.m_bShowMarkValue = true;
        } else {
            CPrintConfig::SetAxisLightOff();
        }
    } else {
        m_bGrabbed = false;
        if (view.PickModel(x, y, bAlt) > 0)
            view.m_bShowModelInfo = 1;
    }
    view.m_bMarkPressed = m_bGrabbed;
    view.PlaceRingArrows(x, y);
    view.m_bHideRotateArc = false;
}

void ViewMouseHandler::OnLeftUp(std::int32_t, std::int32_t)
{
    GLDraw& view = View();
    // Commits only when a handle was grabbed, but refreshes the minimum zoom on any release in
    // modes 0 to 2.
    if (view.m_nOperateMode >= 0 && view.m_nOperateMode <= 2) {
        if (ActivePart() != CDrawOnGL::kPartNone && m_bGrabbed)
            CModelProcess::Instance()->CommitDragTransform();
        view.UpdateMinZoom();
    }
    view.m_bShowMarkValue = false;
    view.m_bMarkPressed = false;
    view.m_bHideRotateArc = true;
}

void ViewMouseHandler::OnLeftDrag(std::int32_t x, std::int32_t y)
{
    GLDraw& view = View();
    m_ptCurrent = {x, y};
    const glm::ivec2 previous = m_ptPrevious;
    m_ptPrevious = {x, y};
    // Without a grabbed handle, or in a mode outside 0 to 2, the drag orbits; only the ungrabbed
    // case also changes the cursor.
    if (!m_bGrabbed || view.m_nOperateMode < 0 || view.m_nOperateMode > 2) {
        view.Orbit(x - previous.x, y - previous.y);
        if (!m_bGrabbed) {
            CDrawOnGL::Instance()->m_nRingArrowAxis = -1;
            ShowCursor(m_pRotateCursor);
        }
        return;
    }
    if (view.m_nOperateMode == 0) {
        view.DragRotate(x, y, previous.x, previous.y);
        return;
    }
    // Flips y to count from the bottom edge: with a view height of 600, y 100 becomes 500.
    view.m_ptValueText = {x, view.m_nViewHeight - y};
    if (view.m_nOperateMode == 1)
        view.DragMove(x, y, previous.x, previous.y);
    else
        view.DragScale(x, y, previous.x, previous.y);
}

void ViewMouseHandler::OnRightDrag(std::int32_t x, std::int32_t y)
{
    // Panning grows with camera distance: at 1400 a 10 pixel motion pans by 3, at 2800 by 6.
    const double share = View().m_dCamDist / kRightPanDistance * kRightPanShare;
    Pan(static_cast<float>((x - m_ptPrevious.x) * share), static_cast<float>(-(y - m_ptPrevious.y) * share),
        m_pPanCursor);
    m_ptPrevious = {x, y};
}

void ViewMouseHandler::OnMiddleDrag(std::int32_t x, std::int32_t y)
{
    // Whole-number division drops the fraction before the cast: 10 pixels pan by 3, 3 pixels by 0.
    Pan(static_cast<float>(3 * (x - m_ptPrevious.x) / 10), static_cast<float>(-3 * (y - m_ptPrevious.y) / 10),
        m_pPanCursor);
    m_ptPrevious = {x, y};
}

void ViewMouseHandler::Pan(float x, float z, GdkCursor* pCursor)
{
    GLDraw& view = View();
    view.SetPanStep(x, 0.0f, z);
    view.RotateView();
    ShowCursor(pCursor);
}

void ViewMouseHandler::OnHover(std::int32_t x, std::int32_t y)
{
    GLDraw& view = View();
    view.PickMark(x, y);
    view.m_ptValueText = {x, view.m_nViewHeight - y};
    const std::int32_t part = ActivePart();
    if (part == m_nReportedPart)
        return;
    // Stored for parts that are not handles too, so coming back to the same handle lights it
    // again.
    m_nReportedPart = part;
    if (IsHandlePart(part))
        CPrintConfig::SetAxisLightOn(part);
}

void ViewMouseHandler::OnWheel(std::int32_t delta)
{
    GLDraw& view = View();
    const float steps = static_cast<float>(delta) / kWheelNotch;
    if (steps == 0.0f) {
        view.SetZoomStep(1.0f);
        return;
    }
    // A delta of 120 gives 0.975 and -120 gives 1.025. At 40 notches the formula reaches 0, so the
    // lower bound keeps the factor positive.
    const float factor = std::clamp(1.0f - kZoomPerNotch * steps, kMinZoomFactor, kMaxZoomFactor);
    view.SetZoomStep(factor);
    view.m_fZoom *= factor;
    if (view.m_fZoom < view.m_fMinZoom) {
        // At the floor the step returns to 1, so this event asks for no further zoom.
        view.SetZoomStep(1.0f);
        view.m_fZoom = view.m_fMinZoom;
    }
    view.RotateView();
}

void ViewMouseHandler::SetDragStart(std::int32_t x, std::int32_t y)
{
    m_ptCurrent = {x, y};
    m_ptPrevious = {x, y};
}

void ViewMouseHandler::SetCursors(GdkCursor* pRotate, GdkCursor* pPan)
{
    Replace(m_pRotateCursor, pRotate);
    Replace(m_pPanCursor, pPan);
}

void ViewMouseHandler::ShowCursor(GdkCursor* pCursor)
{
    const CModelProcess* process = CModelProcess::Instance();
    if (process == nullptr || process->m_hWnd == nullptr)
        return;
    // The GDK window is null until the widget is realized; the cursor is then left alone.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(const_cast<void*>(process->m_hWnd)));
    if (window != nullptr)
        gdk_window_set_cursor(window, pCursor);
}
