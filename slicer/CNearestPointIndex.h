#pragma once

#include "geometry/CPoint2D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Nearest-point queries over the candidate points of a greedy ordering (hatch ends, contour
// points), with whole items removed once they are chosen.
//
// Every point belongs to an item and has an index within it. A query answers exactly what a scan
// over the live items in item order, and over each item's points in point order, keeping a point
// only when its squared distance (dx * dx + dy * dy) is strictly smaller than the best so far,
// would answer: the smallest squared distance, ties going to the smaller item and then to the
// smaller point index. Points that are not finite are never answers.
class CNearestPointIndex {
public:
    struct Hit {
        int nItem = -1;
        int nPoint = -1;
        double dDist2 = 0.0;
    };

    // Room for this many candidates.
    void Reserve(std::size_t nPoints);
    // Adds a candidate; call before Build. Items are numbered from 0.
    void Add(int nItem, int nPoint, const CPoint2D& pt);
    // Sorts the candidates into a grid sized for their number; every item becomes live.
    void Build();
    // The nearest live point to pt; false when no live item has a finite point.
    bool Nearest(const CPoint2D& pt, Hit& hit);
    // Takes every point of nItem out of later answers.
    void RemoveItem(int nItem);

    // The order of the scan the index reproduces: a before b.
    static bool Before(double dDist2A, int nItemA, int nPointA, double dDist2B, int nItemB, int nPointB);

private:
    struct Entry {
        double x;
        double y;
        std::int32_t nItem;
        std::int32_t nPoint;
    };

    void ScanCell(int nCell, const CPoint2D& pt, Hit& hit, bool& bFound);

    std::vector<Entry> m_pending;
    std::vector<Entry> m_entries;     // grouped by cell
    std::vector<int> m_cellBegin;     // per cell: first entry (and one past the last cell)
    std::vector<int> m_cellEnd;       // per cell: end of the entries not yet found removed
    std::vector<int> m_cellLive;      // live entries per cell
    std::vector<int> m_itemCells;     // per item: first of its cell references in m_itemCellRefs
    std::vector<int> m_itemCellRefs;  // cells holding each item's points (one per point)
    std::vector<std::uint8_t> m_dead; // per item
    int m_nLive = 0;                  // live entries in all cells
    double m_dX0 = 0.0;
    double m_dY0 = 0.0;
    double m_dCell = 1.0;
    int m_nCols = 1;
    int m_nRows = 1;
};
