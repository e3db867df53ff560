#pragma once

#include "geometry/CPoint2D.h"
#include "geometry/KS_CList.h"
#include "slicer/tagPathNode.h"
#include "slicer/tagPathSegment.h"

#include <cstdint>
#include <vector>

// The motion planner: turns one extruding polyline into timed segments for the printer's step
// generator. It drops points closer together than a segment can resolve, limits every corner
// to the speed the acceleration allows, plans acceleration, cruise and deceleration between
// corners, and cuts each motion into segments of whole timer periods with exact integer step
// increments.
//
// Set the public settings, call Plan, then read Segments() and the totals. A planner shares
// nothing with other planners, so separate planners may plan on separate threads.
class CPathGen {
public:
    // A timer frequency of 0 or below means this many ticks per second, as the printer reads it.
    static constexpr std::int32_t kZeroTimerFreq = 20000000;
    static constexpr std::int32_t kDefaultTimerFreq = 50000000;
    // No segment has more timer periods than this; longer motions are cut into equal parts.
    static constexpr int kMaxPeriods = 500;

    CPathGen();
    CPathGen(const CPathGen&) = delete;
    CPathGen& operator=(const CPathGen&) = delete;
    virtual ~CPathGen();

    // Replaces the nodes and segments with the plan of pts. Fewer than two points plan nothing
    // and keep the previous plan. Unusable settings (speed, acceleration or shortest segment time
    // not positive, or a value not finite) or a point that is not finite leave an empty plan.
    // The time total restarts with every plan; the extruder steps keep adding up over the plans
    // of one planner (the chunks of one polyline).
    void Plan(const KS_CList<CPoint2D, CPoint2D&>& pts);

    const KS_CList<tagPathSegment, tagPathSegment&>& Segments() const { return m_segments; }
    const std::vector<tagPathNode>& Nodes() const { return m_nodes; }

    // A period of dTicks timer ticks as the printer takes it: whole ticks rounded to a multiple
    // of 50 (24 becomes 0, 25 becomes 50).
    static int PeriodTicks(double dTicks);

    // Settings.
    double dSpeed = 20.0;                                   // nominal path speed, mm/s
    double dAccel = 1000.0;                                 // mm/s^2
    double dCornerTol = 0.01;                               // mm
    double dExtrusion = 0.0;                                // extruder travel per mm of path
    double dStepsPerUnit[4] = {333.0, 666.0, 1015.0, 35.0}; // motor steps per mm of X, Y, Z, E
    double dMinTime = 0.0005;                               // shortest segment, s
    bool bStopExtrusionAtEnd = false;            // no extruder steps after the blend into the last pair
    std::int32_t nTimerFreq = kDefaultTimerFreq; // the printer's ticks per second

    // Results of the last plan.
    double dCornerSpeed = 0.0;        // sqrt(dCornerTol x 8 x dAccel)
    double dTotalTime = 0.0;          // seconds of the planned segments
    double dTotalExtruderSteps = 0.0; // extruder steps over all plans of this planner

private:
    // A position or velocity with its extruder component.
    struct Motion {
        double x;
        double y;
        double e;
    };
    struct Steps {
        std::int32_t nX;
        std::int32_t nY;
        std::int32_t nE;
        double dExtruder; // the extruder steps of the path, before truncation
    };

    bool SettingsUsable() const;
    bool ThinPoints(const KS_CList<CPoint2D, CPoint2D&>& pts);
    void ShapeNodes();
    void LimitCorners();
    void Relax(tagPathNode& p, tagPathNode& n, double dLength) const;
    void BuildSegments();
    void EmitMotion(const Motion& end, const Motion& endVelocity, double dTime);
    void EmitSegment(const Motion& end, const Motion& endVelocity, double dTime, int nPeriods);
    Steps StepsTo(const Motion& end) const;
    double BlendDistance(const tagPathNode& node) const;
    double TimerFreq() const;

    std::vector<tagPathNode> m_nodes;
    KS_CList<tagPathSegment, tagPathSegment&> m_segments;

    // End state of the last emitted segment, and what has not been emitted yet.
    Motion m_pos{};
    Motion m_velocity{};
    double m_dCarry = 0.0;
    bool m_bExtrusionStopped = false;
    Motion m_carriedEnd{};
    Motion m_carriedVelocity{};
};
