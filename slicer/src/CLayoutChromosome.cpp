/*
 * Decodes a string of genes into positions for box-shaped parts and scores the result, where a
 * smaller fitness is better. Two decoders share the genes, the part sizes and the stored positions
 * and extents. The strip decoder drops footprints onto a skyline, in turn finding a resting place
 * and raising the outline there; the layered decoder stacks boxes at a level that never sinks. The
 * plate data and the genes must be set before either one runs.
 */
#include "CLayoutChromosome.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Fitness of a layered packing that could not place every part.
constexpr double kUnplacedFitness = 1e10;
// Height of a skyline scan that has found no place yet.
constexpr double kNoPlaceHeight = 1e10;

// An extent beyond the limit counts a hundredfold beyond it, so candidates that overrun the
// plate lose against every candidate that does not.
double PenalisedExtent(int nExtent, int nLimit)
{
    if (nExtent <= nLimit)
        return nExtent;
    // With a limit of 300, an extent of 310 gives 10 * 100 + 300 = 1300. Converting before
    // subtracting keeps the difference out of int arithmetic, where it could overflow.
    return (static_cast<double>(nExtent) - nLimit) * 100.0 + nLimit;
}

// Bounds of a set of boxes; empty while min > max.
struct Extents {
    double dMin[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    double dMax[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                      std::numeric_limits<double>::lowest()};

    void Add(const CPoint3D& centre, const CPoint3D& size)
    {
        const double c[3] = {centre.x, centre.y, centre.z};
        const double s[3] = {size.x, size.y, size.z};
        for (int i = 0; i < 3; ++i) {
            dMin[i] = std::min(dMin[i], c[i] - s[i] / 2);
            dMax[i] = std::max(dMax[i], c[i] + s[i] / 2);
        }
    }
    int Extent(int nAxis) const
    {
        return dMax[nAxis] < dMin[nAxis] ? 0 : CLayoutChromosome::Truncate(dMax[nAxis] - dMin[nAxis]);
    }
};

// A part placed by the layered packing.
struct PlacedBox {
    double x0, y0, z0, x1, y1, z1;
};

// Lowest, then leftmost place at level dLevel for a footprint of size.x by size.y within
// nWidth by nLength, clear of every part that reaches above the level. Candidate corners are
// the origin and the right and back sides of those parts.
bool FindLevelPlace(const std::vector<PlacedBox>& placed, const CPoint3D& size, double dLevel, int nWidth,
                    int nLength, double& rX, double& rY)
{
    std::vector<const PlacedBox*> blocking;
    std::vector<double> xs{0.0};
    std::vector<double> ys{0.0};
    for (const PlacedBox& box : placed) {
        // The caller never lowers the level, so a part whose top is above it also starts at or
        // below it and crosses it. Parts that end exactly at the level do not block, so a new part
        // can stand at that height.
        if (box.z1 > dLevel) {
            blocking.push_back(&box);
            xs.push_back(box.x1);
            ys.push_back(box.y1);
        }
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (double y : ys) {
        if (!(y + size.y <= nLength))
            break;
        for (double x : xs) {
            if (!(x + size.x <= nWidth))
                break;
            const bool bFree = std::none_of(blocking.begin(), blocking.end(), [&](const PlacedBox* pBox) {
                // Strict comparisons let parts touch: beside a box from 0 to 40, a part at x = 40
                // is free because 40 < 40 is false.
                return x < pBox->x1 && pBox->x0 < x + size.x && y < pBox->y1 && pBox->y0 < y + size.y;
            });
            if (bFree) {
                rX = x;
                rY = y;
                return true;
            }
        }
    }
    return false;
}

} // namespace

CLayoutChromosome::CLayoutChromosome()
    : m_pPartSize(nullptr), m_nStripWidth(0), m_nStripLength(0), m_nPlateHeight(0), m_nExtentX(0),
      m_nExtentY(0), m_nExtentZ(0), m_nRotationAllowed(0)
{
}

CLayoutChromosome::~CLayoutChromosome() = default;

void CLayoutChromosome::SetPlate(const CPoint3D* pPartSize, int nStripWidth, int nStripLength,
                                 int nPlateHeight, int nRotationAllowed)
{
    m_pPartSize = pPartSize;
    m_nStripWidth = nStripWidth;
    m_nStripLength = nStripLength;
    m_nPlateHeight = nPlateHeight;
    m_nRotationAllowed = nRotationAllowed;
}

void CLayoutChromosome::SetGeneCount(int nGeneCount)
{
    m_nGeneCount = nGeneCount;
    m_aGenes.SetSize(2 * nGeneCount);
    m_aPosition.assign(static_cast<std::size_t>(nGeneCount), CPoint3D());
}

void CLayoutChromosome::RandomInit()
{
    const int n = m_nGeneCount;
    std::vector<int> remaining;
    for (int nPart = 1; nPart <= n; ++nPart)
        remaining.push_back(nPart);
    for (int i = 0; i < n; ++i) {
        const int nPick = std::rand() % (n - i);
        m_aGenes[2 * i] = remaining[static_cast<std::size_t>(nPick)];
        remaining.erase(remaining.begin() + nPick);
        // This is the flag of part i + 1, since flags are looked up by part number, and not of the
        // number just drawn.
        m_aGenes[2 * i + 1] = std::rand() % 2;
    }
}

void CLayoutChromosome::Mutate()
{
    MutateWithFlags(2);
}

void CLayoutChromosome::MutateOrientation()
{
    MutateWithFlags(6);
}

void CLayoutChromosome::MutateWithFlags(int nFlagChoices)
{
    const int n = m_nGeneCount;
    if (n <= 0)
        return;
    // Doubling the draws gives even indices, so the run starts and lands on whole pairs and part
    // numbers stay on even places.
    const int nFrom = std::rand() % n * 2;
    const int nTo = std::rand() % n * 2;
    int nCount = 0;
    // Below three parts n / 3 is 0 and cannot be a divisor. With n = 9 the run is 0, 2 or 4 genes
    // long; with 3 to 5 parts it is always 0.
    if (n > 2)
        nCount = std::rand() % (n / 3) * 2;
    nCount = std::min(nCount, 2 * n - nFrom);
    nCount = std::min(nCount, 2 * n - nTo);
    MoveRun(nFrom, nTo, nCount);
    for (int i = 0; i < n / 3 + 1; ++i) {
        const int nGene = std::rand() % n * 2 + 1;
        m_aGenes[nGene] = std::rand() % nFlagChoices;
    }
}

CPoint3D CLayoutChromosome::Footprint(int nPart) const
{
    const CPoint3D& size = m_pPartSize[nPart];
    if (m_nRotationAllowed != 0 && GetFlag(nPart) != 0)
        return CPoint3D(size.y, size.x, size.z);
    return CPoint3D(size.x, size.y, size.z);
}

double CLayoutChromosome::Evaluate()
{
    const int n = m_nGeneCount;
    m_aPosition.assign(static_cast<std::size_t>(n), CPoint3D());
    Skyline skyline;
    skyline.AddTail(CEdge2D(CPoint2D(0.0, 0.0), CPoint2D(m_nStripWidth, 0.0)));

    for (int i = 0; i < n; ++i) {
        const int nPart = GetPart(i) - 1;
        const CPoint3D footprint = Footprint(nPart);
        double w = footprint.x;
        double d = footprint.y;
        if (w > m_nStripWidth) {
            if (d >= m_nStripWidth)
                break;
            // The turn is stored in the genes, so later copies keep it, and with rotation allowed
            // Footprint returns the turned size in the extent loop below.
            int& rFlag = m_aGenes[2 * nPart + 1];
            rFlag = rFlag == 0 ? 1 : 0;
            std::swap(w, d);
        }
        double x = 0.0;
        double y = 0.0;
        // w is at most the strip width here, so the segment that starts at x = 0 can take the part
        // unless it already reaches the scan's starting height.
        FindRestingPlace(skyline, w, m_nStripWidth, x, y);
        m_aPosition[static_cast<std::size_t>(nPart)] = CPoint3D(x + w / 2, y + d / 2, 0.0);
        UpdateSkyline(skyline, x, w, y + d);
    }

    Extents box;
    // Unplaced parts are counted too, as boxes centred on the origin. All centres have z = 0, so
    // the z extent is the truncated height of the tallest part.
    for (int nPart = 0; nPart < n; ++nPart)
        box.Add(m_aPosition[static_cast<std::size_t>(nPart)], Footprint(nPart));
    m_nExtentX = box.Extent(0);
    m_nExtentY = box.Extent(1);
    m_nExtentZ = box.Extent(2);
    m_dFitness = std::max(static_cast<double>(m_nExtentX), PenalisedExtent(m_nExtentY, m_nStripLength));
    return m_dFitness;
}

double CLayoutChromosome::EvaluateLayers()
{
    const int n = m_nGeneCount;
    m_aPosition.assign(static_cast<std::size_t>(n), CPoint3D());
    std::vector<PlacedBox> placed;
    double dLevel = 0.0;
    bool bComplete = true;

    for (int i = 0; i < n && bComplete; ++i) {
        const int nPart = GetPart(i) - 1;
        const CPoint3D size = OrientedSize(m_pPartSize[nPart], GetFlag(nPart));
        double x = 0.0;
        double y = 0.0;
        // Each failed search raises the level to the next top, which stops at least one part from
        // blocking, so the loop ends at the latest when no part is left above. The level stays
        // raised for the parts that follow, even if a smaller one would have fitted lower down.
        while (!FindLevelPlace(placed, size, dLevel, m_nStripWidth, m_nStripLength, x, y)) {
            double dNext = std::numeric_limits<double>::infinity();
            for (const PlacedBox& box : placed)
                if (box.z1 > dLevel)
                    dNext = std::min(dNext, box.z1);
            if (dNext == std::numeric_limits<double>::infinity()) {
                // Nothing stands above the level, so the part does not fit the plate at all.
                bComplete = false;
                break;
            }
            dLevel = dNext;
        }
        if (!bComplete)
            break;
        placed.push_back({x, y, dLevel, x + size.x, y + size.y, dLevel + size.z});
        m_aPosition[static_cast<std::size_t>(nPart)] =
            CPoint3D(x + size.x / 2, y + size.y / 2, dLevel + size.z / 2);
    }

    Extents box;
    for (const PlacedBox& placedBox : placed)
        box.Add(
            CPoint3D((placedBox.x0 + placedBox.x1) / 2, (placedBox.y0 + placedBox.y1) / 2,
                     (placedBox.z0 + placedBox.z1) / 2),
            CPoint3D(placedBox.x1 - placedBox.x0, placedBox.y1 - placedBox.y0, placedBox.z1 - placedBox.z0));
    m_nExtentX = box.Extent(0);
    m_nExtentY = box.Extent(1);
    m_nExtentZ = box.Extent(2);
    // A y extent of 100 and a z extent of 70 under a plate height of 60 give 100 + 4 * (10 * 100 +
    // 60) = 4340.
    m_dFitness =
        bComplete ? m_nExtentY + 4.0 * PenalisedExtent(m_nExtentZ, m_nPlateHeight) : kUnplacedFitness;
    return m_dFitness;
}

int CLayoutChromosome::Truncate(double d)
{
    if (std::isnan(d))
        return 0;
    if (d <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (d >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(d);
}

CPoint3D CLayoutChromosome::OrientedSize(const CPoint3D& size, int nOrientation)
{
    switch (nOrientation) {
    case 1:
        return CPoint3D(size.y, size.x, size.z);
    case 2:
        return CPoint3D(size.x, size.z, size.y);
    case 3:
        return CPoint3D(size.z, size.x, size.y);
    case 4:
        return CPoint3D(size.y, size.z, size.x);
    case 5:
        return CPoint3D(size.z, size.y, size.x);
    default:
        return CPoint3D(size.x, size.y, size.z);
    }
}

void CLayoutChromosome::FindRestingPlace(const Skyline& skyline, double dWidth, int nStripWidth, double& rX,
                                         double& rY)
{
    rX = 0.0;
    rY = kNoPlaceHeight;
    KS__POSITION position = skyline.GetHeadPosition();
    while (position != nullptr) {
        const CEdge2D& segment = skyline.GetNext(position);
        const double dHeight = segment.pt1.y;
        // An equal height does not replace an earlier find, so the leftmost of equally low places
        // wins. Skipping loses nothing, because a part starting here rests at dHeight or higher.
        if (!(dHeight < rY))
            continue;
        if (segment.pt1.x + dWidth > nStripWidth)
            break;
        if (segment.pt2.x - segment.pt1.x >= dWidth) {
            rX = segment.pt1.x;
            rY = dHeight;
            continue;
        }
        // The part spans this segment and the following ones that start under it, and rests
        // on the highest of them.
        double dRest = dHeight;
        // GetNext has already advanced position, so the walk starts at the right-hand neighbour.
        // With segments 0 to 30 at height 10 and 30 to 60 at 25, a part 50 wide starting at 0
        // rests on 25.
        KS__POSITION spanned = position;
        while (spanned != nullptr) {
            const CEdge2D& next = skyline.GetNext(spanned);
            if (!(next.pt1.x < segment.pt1.x + dWidth))
                break;
            dRest = std::max(dRest, next.pt1.y);
        }
        if (dRest < rY) {
            rX = segment.pt1.x;
            rY = dRest;
        }
    }
}

void CLayoutChromosome::UpdateSkyline(Skyline& skyline, double dX, double dWidth, double dTop)
{
    const double dRight = dX + dWidth;
    const CEdge2D top(CPoint2D(dX, dTop), CPoint2D(dRight, dTop));
    KS__POSITION position = skyline.GetHeadPosition();
    while (position != nullptr) {
        // Kept before GetNext moves on, so that removing or inserting at current leaves the walk
        // intact and an inserted top is not visited.
        const KS__POSITION current = position;
        CEdge2D& segment = skyline.GetNext(position);
        if (segment.pt1.x >= dRight)
            break;
        if (segment.pt2.x <= dX)
            continue;
        if (segment.pt1.x > dX) {
            if (segment.pt2.x <= dRight)
                skyline.RemoveAt(current);
            else
                segment.pt1.x = dRight;
            continue;
        }
        // Reached only by a segment that contains dX or starts there. It is cut to end at dX, the
        // top follows, and what remains to the right of the part returns at the old height. A part
        // 30 wide and 20 deep at the left of an empty strip of 100 leaves 0 to 30 at 20 and 30 to
        // 100 at 0.
        const double dOldRight = segment.pt2.x;
        const double dHeight = segment.pt1.y;
        segment.pt2.x = dX;
        const KS__POSITION topPosition = skyline.InsertAfter(current, top);
        if (dOldRight > dRight) {
            skyline.InsertAfter(topPosition,
                                CEdge2D(CPoint2D(dRight, dHeight), CPoint2D(dOldRight, dHeight)));
            break;
        }
    }

    position = skyline.GetHeadPosition();
    while (position != nullptr) {
        const KS__POSITION current = position;
        const CEdge2D& segment = skyline.GetNext(position);
        // A segment that began exactly at dX was cut to zero length above and is dropped here.
        if (!(segment.pt2.x > segment.pt1.x))
            skyline.RemoveAt(current);
    }
}
