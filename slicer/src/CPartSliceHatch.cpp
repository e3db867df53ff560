#include "slicer/CPartSlice.h"

#include "slicer/CHatchOffseter.h"
#include "slicer/LinkNextSegment.h"

#include "RotationMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace {

using PieceList = KS_CList<CEdge2D, CEdge2D&>;
// One piece list per scanline, in one allocation.
using PieceLines = std::span<PieceList>;

// Chord tolerance of the scanned region and of the contours.
constexpr double kHatchTolerance = 0.1;
// The contour is traced on a grid this much finer than the line spacing.
constexpr double kContourGridDivisor = 4.0;

bool IsMarked(const CEdge2D& piece)
{
    return piece.pt1.y > kHatchMarkedAbove;
}

void DeleteLoops(CLayer* pLayer)
{
    for (KS__POSITION pos = pLayer->m_RootLoopList.GetHeadPosition(); pos != nullptr;)
        delete pLayer->m_RootLoopList.GetNext(pos);
    pLayer->m_RootLoopList.RemoveAll();
    pLayer->m_LoopList.RemoveAll();
}

// The scanline index that y lies on for lines dSpacing apart, counted from y = 0.
std::int64_t AbsoluteLineIndex(double y, double dSpacing)
{
    const double q = y / dSpacing;
    return static_cast<std::int64_t>(std::trunc(y > 0.0 ? q + 0.1 : q - 0.1));
}

// The scanlines that still hold pieces, as a doubly linked list over their indexes: a scanline
// found empty when stepped over is unlinked, so neighbours are always the nearest scanlines
// with pieces left.
class ScanlineChain {
public:
    explicit ScanlineChain(PieceLines lines)
        : m_Lines(lines), m_Prev(lines.size()), m_Next(lines.size())
    {
        const int n = static_cast<int>(lines.size());
        for (int k = 0; k < n; ++k) {
            m_Prev[static_cast<std::size_t>(k)] = k - 1;
            m_Next[static_cast<std::size_t>(k)] = k + 1 < n ? k + 1 : -1;
        }
        m_nHead = n > 0 ? 0 : -1;
    }

    // The first scanline that holds pieces, or -1.
    int First()
    {
        while (m_nHead >= 0 && IsEmpty(m_nHead))
            Unlink(m_nHead);
        return m_nHead;
    }

    // The nearest scanline with pieces after (nDir 1) or before (nDir -1) scanline k, or -1.
    int Neighbour(int k, int nDir)
    {
        int j = Step(k, nDir);
        while (j >= 0 && IsEmpty(j)) {
            const int nAfter = Step(j, nDir);
            Unlink(j);
            j = nAfter;
        }
        return j;
    }

    PieceList& Pieces(int k) { return m_Lines[static_cast<std::size_t>(k)]; }

private:
    bool IsEmpty(int k) const { return m_Lines[static_cast<std::size_t>(k)].IsEmpty() != 0; }
    int Step(int k, int nDir) const
    {
        return nDir > 0 ? m_Next[static_cast<std::size_t>(k)] : m_Prev[static_cast<std::size_t>(k)];
    }
    void Unlink(int k)
    {
        const int p = m_Prev[static_cast<std::size_t>(k)];
        const int n = m_Next[static_cast<std::size_t>(k)];
        if (p >= 0)
            m_Next[static_cast<std::size_t>(p)] = n;
        else
            m_nHead = n;
        if (n >= 0)
            m_Prev[static_cast<std::size_t>(n)] = p;
    }

    PieceLines m_Lines;
    std::vector<int> m_Prev;
    std::vector<int> m_Next;
    int m_nHead = -1;
};

// One piece list per scanline of the region, one piece per interval from its start to its end;
// the pieces of scanlines whose absolute index is not a multiple of nEvery are marked.
std::unique_ptr<PieceList[]> CollectPieces(const CHatchOffseter& region, double dSpacing, int nEvery)
{
    auto pLines = std::make_unique<PieceList[]>(static_cast<std::size_t>(region.GetCount()));
    for (int k = 0; k < region.GetCount(); ++k) {
        PieceList& pieces = pLines[static_cast<std::size_t>(k)];
        const double y = region.GetScanlineY(k);
        const double dRowY = AbsoluteLineIndex(y, dSpacing) % nEvery != 0 ? y + kHatchMark : y;
        const std::span<const IntervalBound> bounds = region.GetScanline(k);
        pieces.Reserve(static_cast<int>(bounds.size() / 2));
        for (std::size_t n = 0; n + 1 < bounds.size(); n += 2) {
            CEdge2D piece(CPoint2D(bounds[n].x, dRowY), CPoint2D(bounds[n + 1].x, dRowY));
            pieces.AddTail(piece);
        }
    }
    return pLines;
}

// Links the pieces into chains, each appended to the layer as a hatch of id nID.
void LinkChains(PieceLines lines, CLayer* pLayer, double dSpacing,
                double dLinkDistance, int nID, int bReverse)
{
    ScanlineChain scanlines(lines);
    for (int s = scanlines.First(); s >= 0; s = scanlines.First()) {
        CEdge2D end = scanlines.Pieces(s).RemoveHead();
        if (IsMarked(end))
            continue;
        if (bReverse != 0)
            end = CEdge2D(end.pt2, end.pt1);
        auto* pHatch = new CHatch(nID);
        pLayer->m_HatchList.AddTail(pHatch);
        pHatch->AddTail(end);

        int nCurrent = s;
        int nDir = 1;
        int nTrailingConnectors = 0;
        for (;;) {
            CEdge2D next;
            int j = scanlines.Neighbour(nCurrent, nDir);
            if (j < 0 || LinkNextSegment(end, scanlines.Pieces(j), next, dLinkDistance, dSpacing) == 0) {
                nDir = -nDir;
                j = scanlines.Neighbour(nCurrent, nDir);
                if (j < 0 || LinkNextSegment(end, scanlines.Pieces(j), next, dLinkDistance, dSpacing) == 0)
                    break;
            }
            if (IsMarked(next)) {
                // A connector adds only the point where the chain enters it; the search goes on
                // from there over the connector's whole extent.
                const CPoint2D entry(next.pt1.x, next.pt1.y - kHatchMark);
                const CPoint2D far(next.pt2.x, next.pt2.y - kHatchMark);
                CEdge2D point(entry, entry);
                pHatch->AddTail(point);
                end = CEdge2D(far, entry);
                ++nTrailingConnectors;
            } else {
                pHatch->AddTail(next);
                end = next;
                nTrailingConnectors = 0;
            }
            nCurrent = j;
        }
        for (; nTrailingConnectors > 0; --nTrailingConnectors)
            pHatch->RemoveTail();
    }
}

// Appends to the layer one hatch of id nID per loop of the contour region.
void AddContours(CLayer* pLayer, double dOffset, double dSpacing, int nID, int nContours)
{
    CHatchOffseter contour;
    if (!contour.Init(0.0, 0, dSpacing / kContourGridDivisor))
        return;
    contour.m_pSource = pLayer;
    contour.m_dCornerLimit = -0.5;
    if (dOffset > 0.0) {
        contour.m_dOffset = static_cast<double>(nContours) * dOffset;
        contour.m_nSide = CHatchOffseter::SIDE_INWARD;
    } else {
        contour.m_dOffset = std::fabs((nContours + 2.0) * dOffset);
        contour.m_nSide = CHatchOffseter::SIDE_OUTWARD;
    }
    std::unique_ptr<CLayer> pLoops(contour.Offset(pLayer->m_dZ, kHatchTolerance, CHatchOffseter::MODE_LOOPS));
    if (!pLoops)
        return;
    std::unique_ptr<CLayer> pPaths(pLoops->ConvertLoopToHatch(static_cast<unsigned int>(nID)));
    for (KS__POSITION pos = pPaths->m_HatchList.GetHeadPosition(); pos != nullptr;) {
        CHatch* pHatch = pPaths->m_HatchList.GetNext(pos);
        pHatch->m_nID = nID;
        pLayer->m_HatchList.AddTail(pHatch);
    }
    pPaths->m_HatchList.RemoveAll();
}

} // namespace

void CPartSlice::GenerateHatch(CLayer* pLayer, double dAngle, double dOffset, double dSpacing, int nEvery,
                               double dLinkDistance, int nID, int nContours, int bReverse) const
{
    if (pLayer == nullptr)
        return;
    const bool bUsable = std::isfinite(dAngle) && std::isfinite(dOffset) && std::isfinite(dLinkDistance) &&
                         std::isfinite(dSpacing) && dSpacing >= CHatchOffseter::MIN_STEP;
    if (!bUsable) {
        DeleteLoops(pLayer);
        return;
    }
    // Every scanline index is a multiple of 1; 0 or less would divide by zero.
    nEvery = std::max(nEvery, 1);

    double m[3][3];
    RotationMatrixDegrees(dAngle, m);
    pLayer->Transform(m, 0);

    CHatchOffseter region;
    region.Init(0.0, 0, dSpacing);
    region.m_pSource = pLayer;
    region.m_dCornerLimit = -0.5;
    if (nContours > 0)
        region.m_dOffset =
            std::fabs((dOffset > 0.0 ? nContours + 2.0 : static_cast<double>(nContours)) * dOffset);
    else
        region.m_dOffset = std::fabs(dOffset);
    region.m_nSide = dOffset > 0.0 ? CHatchOffseter::SIDE_INWARD : CHatchOffseter::SIDE_OUTWARD;
    region.Offset(pLayer->m_dZ, kHatchTolerance, CHatchOffseter::MODE_REGION);

    const auto nLines = static_cast<std::size_t>(region.GetCount());
    const std::unique_ptr<PieceList[]> pLines = CollectPieces(region, dSpacing, nEvery);
    region.Clear();
    LinkChains(PieceLines(pLines.get(), nLines), pLayer, dSpacing, dLinkDistance, nID, bReverse);
    if (nContours > 0)
        AddContours(pLayer, dOffset, dSpacing, nID, nContours);

    DeleteLoops(pLayer);
    RotationMatrixDegrees(-dAngle, m);
    pLayer->Transform(m, 0);
}
