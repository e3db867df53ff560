#pragma once

#include "geometry/CLayer.h"
#include "geometry/CPoint2D.h"
#include "geometry/IntervalList.h"

#include <span>
#include <vector>

struct tagActiveEdge;

// A region of the plane held as intervals on equally spaced horizontal scanlines, and the
// operations the slicing engine does on regions: building one from the loops of a layer with an
// inward or outward offset, combining two by union, subtraction or intersection, and turning one
// back into closed loops or into one hatch line per interval.
//
// Scanline k lies at GetFirstY() + k * GetStep(). Each scanline holds a flat interval list (see
// geometry/IntervalList.h): boundaries sorted by x whose y is a code; between operations only
// codes 0 (start) and 1 (end) occur, in alternation. Every boolean is a linear merge of two such
// lists. The scanlines lie one after another in one array per region, and an operation that
// changes them all builds the new array in arrays the thread keeps: a region costs one
// allocation, not one per scanline, and none where the new array fits the old one.
//
// Building (Offset, or ScanLayer, AddBands and MergeBands step by step) reads the source layer
// without changing it; a source loop with a point that is not finite is left out (ScanLayer and
// OffsetLoopLayer count it in the log), so no region, loop or hatch line holds such a point. An
// object holds no state shared with any other, so regions can be built and combined on several
// threads at once as long as each object is used by one thread.
class CHatchOffseter {
public:
    using IntervalList = IntervalBounds;

    // What Offset returns.
    static constexpr int MODE_LOOPS = 1;   // a new layer with the region's boundary loops
    static constexpr int MODE_HATCHES = 2; // a new layer with one hatch per scanline
    static constexpr int MODE_BOTH = 3;    // hatches and loops
    static constexpr int MODE_REGION = 4;  // nothing: the region stays in the object

    // Combine types.
    static constexpr int COMBINE_UNION = 1;
    static constexpr int COMBINE_SUBTRACT = 2;
    static constexpr int COMBINE_INTERSECT = 3;

    // Offset sides.
    static constexpr int SIDE_OUTWARD = 0;
    static constexpr int SIDE_INWARD = 1;

    // The scan converter ignores moves of its sweep line below this: steps smaller than this
    // cannot be scanned.
    static constexpr double MIN_STEP = 0.001;

    CHatchOffseter();
    CHatchOffseter(const CHatchOffseter&) = delete;
    CHatchOffseter& operator=(const CHatchOffseter&) = delete;
    virtual ~CHatchOffseter();

    // Empties the region and sets the grid: nCount empty scanlines from dFirstY, dStep apart.
    // Init(0, 0, step) only chooses the step for a following Offset. A step below MIN_STEP (or
    // not a number) or a negative count leaves an empty grid (count 0, step unchanged) and
    // returns false.
    bool Init(double dFirstY, int nCount, double dStep);

    // Builds the region of m_pSource offset by m_dOffset to m_nSide, on a grid of the current
    // step that covers the source's extent with a margin of twice the offset, and returns by
    // nMode (MODE_*) a new layer at dZ, owned by the caller, or null for MODE_REGION (and for an
    // unknown mode). Loops are traced with dTolerance as their chord tolerance and consume the
    // region. A step of 1 or more with MODE_LOOPS offsets the loops as polygons instead
    // (OffsetLoopLayer) and leaves the region untouched. A null or empty source gives an empty
    // region and no loops.
    CLayer* Offset(double dZ, double dTolerance, int nMode);

    // Scanline-wise boolean with another region on the same step: COMBINE_UNION this | other,
    // COMBINE_SUBTRACT this - other, COMBINE_INTERSECT this & other. Scanlines are paired by
    // their y, so the grids may start at different lines; the region keeps its own grid (what
    // the other region holds outside it is not taken in). pOther is not changed and may be this
    // region. False, with nothing changed, for a null other region, a different step or an
    // unknown type.
    bool Combine(const CHatchOffseter* pOther, int nType);

    // Traces the region's boundary into closed loops (level 0, closed, at dZ, dTolerance as
    // chord tolerance) and adds them to pLayer. Outer boundaries come out counter-clockwise and
    // the boundaries of holes clockwise. A loop of four points or fewer (closing point counted)
    // is dropped. Consumes the region: every scanline is empty afterwards, so a region needed
    // again is copied first (Init with the same grid, then Combine with COMBINE_UNION).
    void ToLoops(CLayer* pLayer, double dZ, double dTolerance);

    // Appends to pLayer one hatch (id 1) per scanline, holding one segment per interval at the
    // scanline's y; a scanline without intervals gives an empty hatch. The region is unchanged.
    void ToHatchLines(CLayer* pLayer) const;

    // Deletes every scanline: count 0.
    void Clear();

    // The steps of Offset, for callers that build regions their own way.

    // Clears the region, lays a grid over the source's extent (margin twice the offset) and
    // fills each scanline with the source's crossings, paired by the even-odd rule (an odd last
    // crossing is dropped).
    void ScanLayer();
    // Adds to the band crossings, for every closed loop of the source, the band of width offset
    // along the loop on the side the region moves to (PolylineBand with the loop's points,
    // consecutive repeats dropped, in loop order inward and reversed outward).
    void AddBands();
    // Adds the band of width offset on the left of the polyline's direction of travel to the
    // band crossings. The polyline wraps around at its ends (the vertices at its ends take the other
    // end as neighbour). Fewer than two points, or fewer than four with equal ends, add nothing.
    void PolylineBand(const std::vector<CPoint2D>& points);
    // On every scanline: unites the band crossings, then subtracts them from the region
    // (inward) or adds them (outward), closes gaps and drops intervals shorter than 0.01; the
    // band crossings are emptied.
    void MergeBands();

    // The points by which the vertex P (previous neighbour A, next B) offsets the band: one or
    // two points at distance dScaled on the left of the direction of travel, written to out.
    // Returns the corner code: 1 one point at a left turn, 2 two points at a left turn too sharp
    // for one, 3 one point at a right turn, 4 two points (chamfer) at a right turn sharper than
    // the corner limit; 0 and no point when the directions at P cannot be computed. A neighbour
    // equal to P stands for a straight continuation of the other edge.
    int OffsetVertex(const CPoint2D& A, const CPoint2D& P, const CPoint2D& B, double dScaled,
                     CPoint2D out[2]) const;
    // The offset d scaled by the curvature of the polyline around points[nIndex] (the polyline
    // wraps around), within the curvature limit: d itself when the limit is below 0.01.
    double CurvatureFactor(const std::vector<CPoint2D>& points, int nIndex, double d) const;

    double GetStep() const { return m_dStep; }
    double GetFirstY() const { return m_dFirstY; }
    int GetCount() const { return m_nCount; }
    double GetScanlineY(int k) const { return m_dFirstY + k * m_dStep; }
    // The boundaries of scanline k (0 <= k < GetCount()), valid until the region changes.
    std::span<const IntervalBound> GetScanline(int k) const;
    // Replaces the boundaries of scanline k by those of points (sorted and alternating), which
    // is left empty. The scanlines after k move: a caller that sets them all uses
    // RebuildScanlines.
    void SetScanline(int k, IntervalList& points);
    // Replaces every scanline, from the first: makeLine(k, line) fills the empty array line with
    // scanline k's new boundaries (sorted and alternating); GetScanline still gives the old ones
    // during the call. The new scanlines are built in arrays of the thread, so makeLine rebuilds
    // no region itself. A region left without boundaries holds no array.
    template <class MakeLine> void RebuildScanlines(MakeLine makeLine);

    // The layer whose loops are scanned; not owned.
    CLayer* m_pSource = nullptr;
    // Offset distance d (0 or more).
    double m_dOffset = 0.1;
    // SIDE_INWARD shrinks the source's material, SIDE_OUTWARD grows it.
    int m_nSide = SIDE_INWARD;
    // Cosine below which a corner of the band gets a two-point chamfer.
    double m_dCornerLimit = -0.5;
    // Largest relative change of the offset by curvature; below 0.01 there is no correction.
    double m_dCurvatureLimit = 0.0;

private:
    // One crossing of a band piece with a scanline: its x, its code, and the next crossing of
    // the same scanline in x order (an index into m_BandPoints, NO_BAND_POINT after the last).
    struct BandPoint {
        double x;
        int nCode;
        int nNext;
    };
    static constexpr int NO_BAND_POINT = -1;

    // ScanLayer, with every scanline's intervals moved by the offset (as Offset describes)
    // before they are stored when bOffset is set.
    void ScanSource(bool bOffset);
    // Moves the interval ends of one scanline by the offset.
    void OffsetIntervals(IntervalList& bounds) const;

    // The arrays RebuildScanlines builds in, one set per thread, kept between calls.
    struct RebuildArrays {
        IntervalList bounds;
        std::vector<int> ends;
        IntervalList line;
    };
    static RebuildArrays& ThreadRebuildArrays();
    // Takes over the scanlines built in arrays, which are left empty.
    void Adopt(RebuildArrays& arrays);
    // Scans the closed polygon and inserts its intervals into the band crossings.
    void AddBandPiece(const std::vector<CPoint2D>& polygon);
    // Inserts the active edges' crossings (sorted by x; an odd last one dropped), with codes
    // alternating from start, into scanline k's band crossings; each goes after the crossings
    // of equal x already there.
    void InsertBandCrossings(int k, const std::vector<tagActiveEdge>& edges);

    double m_dStep = 0.01;
    int m_nCount = 0;
    double m_dFirstY = 0.0;
    // Every scanline's boundaries in order, scanline k's up to m_LineEnds[k] and from the end of
    // scanline k - 1. Both are empty while every scanline is.
    IntervalList m_Bounds;
    std::vector<int> m_LineEnds;
    // The band crossings of all scanlines in one array, each scanline's chained from its head
    // (empty until the first band piece): a layer's bands put a few crossings on each of
    // thousands of scanlines, which lists with node blocks of their own hold at several times
    // the size.
    std::vector<BandPoint> m_BandPoints;
    std::vector<int> m_BandHeads;
};

template <class MakeLine> void CHatchOffseter::RebuildScanlines(MakeLine makeLine)
{
    RebuildArrays& arrays = ThreadRebuildArrays();
    arrays.bounds.clear();
    arrays.ends.clear();
    for (int k = 0; k < m_nCount; ++k) {
        arrays.line.clear();
        makeLine(k, arrays.line);
        arrays.bounds.insert(arrays.bounds.end(), arrays.line.begin(), arrays.line.end());
        arrays.ends.push_back(static_cast<int>(arrays.bounds.size()));
    }
    Adopt(arrays);
}
