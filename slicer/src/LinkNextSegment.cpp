/*
 * Picks the hatch piece that best continues a chain, removes it from the list and returns it with
 * its nearer end first.
 */
#include "slicer/LinkNextSegment.h"

#include <algorithm>
#include <cmath>

namespace {

double Unmarked(double y)
{
    return y > kHatchMarkedAbove ? y - kHatchMark : y;
}

} // namespace

int LinkNextSegment(const CEdge2D& chainEnd, KS_CList<CEdge2D, CEdge2D&>& pieces, CEdge2D& out,
                    double dLinkDistance, double dSpacing)
{
    if (pieces.IsEmpty() != 0)
        return 0;
    const double dRow = Unmarked(pieces.GetHead().pt1.y);
    // The row comes from the head piece alone, so all pieces are expected to lie on one row.
    if (std::fabs(Unmarked(chainEnd.pt2.y) - dRow) > 1.5 * dSpacing)
        return 0;

    const double e = chainEnd.pt2.x;
    const double lo = std::min(chainEnd.pt1.x, chainEnd.pt2.x);
    const double hi = std::max(chainEnd.pt1.x, chainEnd.pt2.x);
    const double dReach = 10.0 * dSpacing;
    KS__POSITION best = nullptr;
    double dBest = 0.0;
    for (KS__POSITION pos = pieces.GetHeadPosition(); pos != nullptr;) {
        const KS__POSITION here = pos;
        const CEdge2D& piece = pieces.GetNext(pos);
        const double p = std::min(piece.pt1.x, piece.pt2.x);
        const double q = std::max(piece.pt1.x, piece.pt2.x);
        // The piece must overlap the chain's last segment in x, widened by dLinkDistance on both
        // sides.
        if (q < lo - dLinkDistance || p > hi + dLinkDistance)
            continue;
        double d = std::min(std::fabs(piece.pt1.x - e), std::fabs(piece.pt2.x - e));
        if (d > dReach)
            continue;
        // A marked piece is handicapped, not excluded: with a link distance of 2, one at distance
        // 1 ranks as 3 and loses to an unmarked one at 2.5.
        if (piece.pt1.y > kHatchMarkedAbove)
            d += dLinkDistance;
        if (best == nullptr || d < dBest) {
            best = here;
            dBest = d;
        }
    }
    if (best == nullptr)
        return 0;

    // Copied out first, because RemoveAt takes the element away.
    const CEdge2D winner = pieces.GetAt(best);
    pieces.RemoveAt(best);
    if (std::fabs(winner.pt2.x - e) < std::fabs(winner.pt1.x - e))
        out = CEdge2D(winner.pt2, winner.pt1);
    else
        out = winner;
    return 1;
}
