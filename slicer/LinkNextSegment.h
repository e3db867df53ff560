#pragma once

#include "geometry/CEdge2D.h"
#include "geometry/KS_CList.h"

// Line pieces of the hatch generator (CPartSlice::GenerateHatch) are segments on one scanline.
// The pieces of scanlines that carry no line are kept as connectors; their y is marked by adding
// kHatchMark, and any y above kHatchMarkedAbove counts as marked.
inline constexpr double kHatchMark = 100000.0;
inline constexpr double kHatchMarkedAbove = 10000.0;

// Picks from pieces (one scanline's pieces, in x order) the one a hatch chain continues with.
// chainEnd is the chain's last piece ordered so that pt2 is where the chain stands (its exit
// end); its x extent is the overlap range. Fails when the two scanlines lie more than 1.5 x
// dSpacing apart (marks removed) or no piece qualifies. A piece qualifies when it reaches to
// within dLinkDistance of the range and its nearer end lies at most 10 x dSpacing from the chain
// end in x; among those the nearest end wins, a marked piece counting dLinkDistance farther, and
// on equal distances the first one. The winner is removed from pieces and written to out with
// its entry end (the one nearer the chain end) first; its marks stay. Returns 1 when a piece was
// taken, else 0.
int LinkNextSegment(const CEdge2D& chainEnd, KS_CList<CEdge2D, CEdge2D&>& pieces, CEdge2D& out,
                    double dLinkDistance, double dSpacing);
