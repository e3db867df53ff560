/*
 * Answers nearest-point queries over 2D points grouped into items, where whole items can be
 * withdrawn between queries. Points gathered by Add become searchable only once Build has sorted
 * them into a uniform grid; Nearest then searches square rings of cells growing outward from the
 * query's cell. RemoveItem just flags the item and lowers live counts, and the scans made by
 * Nearest drop its entries later. A query therefore modifies the index, so concurrent queries need
 * outside locking.
 */
#include "slicer/CNearestPointIndex.h"

#include <algorithm>
#include <cmath>

namespace {

// About two candidates per cell; wider grids cost more in empty cells than they save.
constexpr int kPointsPerCell = 2;
constexpr int kMaxCellsPerAxis = 1024;
// A ring is skipped only when its lower bound beats the best distance by more than rounding.
constexpr double kBoundMargin = 1.0 - 1e-6;

// Clamps to 0..nCount - 1 while still in double, so a far-off coordinate cannot overflow the int
// cast. With d0 = 0, dCell = 10 and nCount = 3, 27 gives cell 2, 95 also gives 2 and -5 gives 0.
int CellOf(double d, double d0, double dCell, int nCount)
{
    const double f = std::floor((d - d0) / dCell);
    if (!(f > 0.0))
        return 0;
    if (f >= nCount - 1)
        return nCount - 1;
    return static_cast<int>(f);
}

} // namespace

// Exact ties in distance go to the lower item, then the lower point, so the winner does not depend
// on the order in which entries are scanned.
bool CNearestPointIndex::Before(double dDist2A, int nItemA, int nPointA, double dDist2B, int nItemB,
                                int nPointB)
{
    if (dDist2A != dDist2B)
        return dDist2A < dDist2B;
    if (nItemA != nItemB)
        return nItemA < nItemB;
    return nPointA < nPointB;
}

void CNearestPointIndex::Reserve(std::size_t nPoints)
{
    m_pending.reserve(nPoints);
}

// nItem indexes arrays in Build, so it must not be negative, and memory grows with the largest
// number used.
void CNearestPointIndex::Add(int nItem, int nPoint, const CPoint2D& pt)
{
    m_pending.push_back(Entry{pt.x, pt.y, nItem, nPoint});
}

// Replaces any earlier index with the points added since the previous Build, leaving out
// non-finite ones.
void CNearestPointIndex::Build()
{
    std::vector<Entry> entries;
    entries.reserve(m_pending.size());
    int nItems = 0;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    for (const Entry& e : m_pending) {
        nItems = std::max(nItems, e.nItem + 1);
        if (!std::isfinite(e.x) || !std::isfinite(e.y))
            continue;
        if (entries.empty()) {
            x0 = x1 = e.x;
            y0 = y1 = e.y;
        }
        x0 = std::min(x0, e.x);
        x1 = std::max(x1, e.x);
        y0 = std::min(y0, e.y);
        y1 = std::max(y1, e.y);
        entries.push_back(e);
    }
    m_pending.clear();
    m_pending.shrink_to_fit();

    const double w = x1 - x0;
    const double h = y1 - y0;
    // For 200 points over 100 x 50 this asks for 100 cells: dCell = sqrt(5000 / 100), about 7.07,
    // giving 15 columns and 8 rows.
    const double dCells = std::max(1.0, static_cast<double>(entries.size()) / kPointsPerCell);
    double dCell = 1.0;
    if (w > 0.0 && h > 0.0)
        dCell = std::sqrt(w * h / dCells);
    else if (w > 0.0 || h > 0.0)
        dCell = std::max(w, h) / dCells;
    // Dividing by one less than the limit leaves room for the + 1 in the column and row counts.
    dCell = std::max({dCell, w / (kMaxCellsPerAxis - 1), h / (kMaxCellsPerAxis - 1)});
    if (!(dCell > 0.0) || !std::isfinite(dCell))
        dCell = 1.0;
    m_dX0 = x0;
    m_dY0 = y0;
    m_dCell = dCell;
    m_nCols = std::min(kMaxCellsPerAxis, static_cast<int>(w / dCell) + 1);
    m_nRows = std::min(kMaxCellsPerAxis, static_cast<int>(h / dCell) + 1);

    const std::size_t nCells = static_cast<std::size_t>(m_nCols) * m_nRows;
    m_cellBegin.assign(nCells + 1, 0);
    m_cellLive.assign(nCells, 0);
    m_dead.assign(nItems, 0);
    std::vector<int> cellOfEntry(entries.size());
    std::vector<int> perItem(nItems + 1, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int c = CellOf(e.y, m_dY0, m_dCell, m_nRows) * m_nCols + CellOf(e.x, m_dX0, m_dCell, m_nCols);
        cellOfEntry[i] = c;
        ++m_cellLive[c];
        ++perItem[e.nItem + 1];
    }
    for (std::size_t c = 0; c < nCells; ++c)
        m_cellBegin[c + 1] = m_cellBegin[c] + m_cellLive[c];
    // Each end starts at its cell's beginning and serves as the write cursor below, finishing just
    // past the cell's last entry.
    m_cellEnd.assign(m_cellBegin.begin(), m_cellBegin.end() - 1);
    m_entries.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_entries[m_cellEnd[cellOfEntry[i]]++] = entries[i];
    for (int i = 0; i < nItems; ++i)
        perItem[i + 1] += perItem[i];
    // Copied before the loop below advances perItem as cursors; RemoveItem needs the original
    // starts.
    m_itemCells.assign(perItem.begin(), perItem.end());
    m_itemCellRefs.assign(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_itemCellRefs[perItem[entries[i].nItem]++] = cellOfEntry[i];
    m_nLive = static_cast<int>(entries.size());
}

void CNearestPointIndex::RemoveItem(int nItem)
{
    if (nItem < 0 || nItem >= static_cast<int>(m_dead.size()) || m_dead[nItem])
        return;
    m_dead[nItem] = 1;
    // An item with several points in one cell has that cell listed once per point, so the counts
    // stay exact.
    for (int i = m_itemCells[nItem]; i < m_itemCells[nItem + 1]; ++i) {
        --m_cellLive[m_itemCellRefs[i]];
        --m_nLive;
    }
}

void CNearestPointIndex::ScanCell(int nCell, const CPoint2D& pt, Hit& hit, bool& bFound)
{
    // Entries of removed items are dropped from the cell's range as they are met.
    int& nEnd = m_cellEnd[nCell];
    for (int i = m_cellBegin[nCell]; i < nEnd;) {
        const Entry& e = m_entries[i];
        if (m_dead[e.nItem]) {
            // The last entry fills the gap and i stays put, so the moved entry is tested next.
            m_entries[i] = m_entries[--nEnd];
            continue;
        }
        const double dx = e.x - pt.x;
        const double dy = e.y - pt.y;
        const double d = dx * dx + dy * dy;
        if (!bFound || Before(d, e.nItem, e.nPoint, hit.dDist2, hit.nItem, hit.nPoint)) {
            hit = Hit{e.nItem, e.nPoint, d};
            bFound = true;
        }
        ++i;
    }
}

// Returns false, leaving hit untouched, when no live point remains or pt is not finite.
bool CNearestPointIndex::Nearest(const CPoint2D& pt, Hit& hit)
{
    if (m_nLive <= 0 || !std::isfinite(pt.x) || !std::isfinite(pt.y))
        return false;
    const int cx = CellOf(pt.x, m_dX0, m_dCell, m_nCols);
    const int cy = CellOf(pt.y, m_dY0, m_dCell, m_nRows);
    const int nMaxRing = std::max({cx, m_nCols - 1 - cx, cy, m_nRows - 1 - cy});
    bool bFound = false;
    // Every cell of ring r (Chebyshev distance r in cells from the query's cell, which is clamped
    // into the grid) lies at least (r - 1) cells away from the query point.
    for (int r = 0; r <= nMaxRing; ++r) {
        if (bFound && r >= 2) {
            const double dBound = (r - 1) * m_dCell;
            // With dCell = 5 and a best squared distance of 20, ring 2 has bound 25 and ends the
            // search. An equal distance does not, since a tie may still win on item number.
            if (dBound * dBound * kBoundMargin > hit.dDist2)
                break;
        }
        const int yLo = std::max(0, cy - r), yHi = std::min(m_nRows - 1, cy + r);
        for (int y = yLo; y <= yHi; ++y) {
            const bool bEdgeRow = y == cy - r || y == cy + r;
            // Rows between the ring's top and bottom contribute only their two end cells; the
            // inner ones belong to earlier rings.
            const int xStep = bEdgeRow ? 1 : 2 * r;
            for (int x = cx - r; x <= cx + r; x += std::max(1, xStep)) {
                if (x < 0 || x >= m_nCols)
                    continue;
                const int c = y * m_nCols + x;
                if (m_cellLive[c] > 0)
                    ScanCell(c, pt, hit, bFound);
            }
        }
    }
    return bFound;
}
