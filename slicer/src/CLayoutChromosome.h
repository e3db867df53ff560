#pragma once

#include "CChromosome.h"

#include "geometry/CEdge2D.h"
#include "geometry/CPoint3D.h"
#include "geometry/KS_CList.h"

#include <vector>

// One candidate placement of n parts. Its 2n genes are pairs: gene 2k is a part number (1..n;
// the even genes form a permutation and give the placement order), gene 2k + 1 is the rotation
// flag of the part whose number is k + 1. Flags are thus read by part number, not by the
// position of the pair in the order, so moving a pair changes the order but not the flags.
//
// The part sizes belong to the caller and must outlive the candidate.
class CLayoutChromosome : public CChromosome {
public:
    // Horizontal segments of the packed outline, left to right: x from pt1 to pt2 at height y.
    using Skyline = KS_CList<CEdge2D, CEdge2D&>;

    CLayoutChromosome();
    ~CLayoutChromosome() override;

    // pPartSize holds one size per part (x width, y depth, z height). nRotationAllowed 0 makes
    // the fitness box ignore the flags (the packing still honours them).
    void SetPlate(const CPoint3D* pPartSize, int nStripWidth, int nStripLength, int nPlateHeight,
                  int nRotationAllowed);
    void SetStripWidth(int nStripWidth) { m_nStripWidth = nStripWidth; }
    int GetStripWidth() const { return m_nStripWidth; }

    // Packs the parts in gene order bottom-left along a skyline in the strip and returns the
    // fitness: the larger of the x extent and the y extent, where a y extent beyond the strip
    // length L counts as (y - L) x 100 + L. A part wider than the strip is turned (its flag
    // inverted) when it then fits; a part that fits neither way ends the packing, and it and
    // the later parts stay at the origin.
    virtual double Evaluate();
    // n parts: 2n genes and n positions.
    void SetGeneCount(int nGeneCount) override;
    // A random order (each step takes the (rand() mod remaining)-th of the numbers not yet
    // drawn, in increasing order), each drawn number followed by a random flag 0 or 1.
    void RandomInit() override;
    // Moves a random run of pairs elsewhere, then sets n / 3 + 1 random flags to 0 or 1.
    void Mutate() override;
    // Packs the parts in gene order in levels within the strip width and length, each flag
    // choosing one of the six axis orders (OrientedSize). At the current level a part takes the
    // lowest, then leftmost free place; when there is none the level rises to the lowest top of
    // a part above it. Returns the y extent + 4 x the z extent, where a z extent beyond the
    // plate height H counts as (z - H) x 100 + H; a part that fits the plate in no level gives
    // 1e10.
    virtual double EvaluateLayers();
    // Mutate with flags drawn from the six axis orders (rand() mod 6).
    virtual void MutateOrientation();

    // Part number (1-based) at place nOrder of the order.
    int GetPart(int nOrder) const { return m_aGenes[2 * nOrder]; }
    // Flag of part nPart (0-based).
    int GetFlag(int nPart) const { return m_aGenes[2 * nPart + 1]; }
    // Decoded centre of part nPart (0-based) after the last evaluation.
    const CPoint3D& GetPosition(int nPart) const { return m_aPosition[static_cast<std::size_t>(nPart)]; }
    int GetExtentX() const { return m_nExtentX; }
    int GetExtentY() const { return m_nExtentY; }
    int GetExtentZ() const { return m_nExtentZ; }

    // Truncation toward zero that stays defined for any double: values beyond the int range
    // give its ends, NaN gives 0.
    static int Truncate(double d);
    // The part's extents along x, y and z for one of six axis orders: 0 (x, y, z), 1 (y, x, z)
    // (0 and 1 agree with the quarter-turn flag), 2 (x, z, y), 3 (z, x, y), 4 (y, z, x),
    // 5 (z, y, x).
    static CPoint3D OrientedSize(const CPoint3D& size, int nOrientation);
    // Lowest resting place of a part dWidth wide in a strip nStripWidth wide: the scan keeps
    // the lowest height found (1e10 at the start) and its x (0 at the start, so a part for
    // which no place is found lies at x 0).
    static void FindRestingPlace(const Skyline& skyline, double dWidth, int nStripWidth, double& rX,
                                 double& rY);
    // Lays the top segment from dX to dX + dWidth at height dTop over the skyline, cutting or
    // removing the segments it covers, then drops segments of zero length.
    static void UpdateSkyline(Skyline& skyline, double dX, double dWidth, double dTop);

private:
    void MutateWithFlags(int nFlagChoices);
    // The part's footprint (x, y) and height (z), turned when its flag is set and the rotation
    // is allowed.
    CPoint3D Footprint(int nPart) const;

    const CPoint3D* m_pPartSize;
    std::vector<CPoint3D> m_aPosition;
    int m_nStripWidth;
    int m_nStripLength;
    int m_nPlateHeight;
    int m_nExtentX;
    int m_nExtentY;
    int m_nExtentZ;
    int m_nRotationAllowed;
};
