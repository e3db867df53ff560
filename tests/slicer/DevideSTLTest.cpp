/*
 * Cuts meshes at a height with DevideSTL and checks that both halves are properly capped. The
 * tests build a box, a square tube or a sphere, cut it through Divide, which takes ownership of
 * the two new meshes, and pick out the caps with CapFacets. Areas and signed volumes are then
 * compared with values computed by hand or taken from the input mesh. The input must come through
 * unchanged, and a height that does not cut the mesh must leave the output array untouched.
 */
#include "RepairFixtures.h"
#include "SliceFixtures.h"

#include "slicer/DevideSTL.h"

#include "geometry/CFacet.h"
#include "geometry/CSTLModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace fixtures;

namespace {

// The cap facets of a result mesh: every corner at height z.
std::vector<const CFacet*> CapFacets(const CSTLModel& mesh, double z)
{
    // All three corners have to lie on the plane, so wall facets that touch it with one or two
    // corners are left out.
    std::vector<const CFacet*> caps;
    for (const CFacet* f : AllFacets(mesh)) {
        if (std::fabs(f->pVertex[0]->z - z) < 1e-9 && std::fabs(f->pVertex[1]->z - z) < 1e-9 &&
            std::fabs(f->pVertex[2]->z - z) < 1e-9)
            caps.push_back(f);
    }
    return caps;
}

double ProjectedArea(const std::vector<const CFacet*>& facets)
{
    double sum = 0;
    for (const CFacet* f : facets)
        sum += f->ProjectArea();
    return sum;
}

struct Halves {
    std::unique_ptr<CSTLModel> upper;
    std::unique_ptr<CSTLModel> lower;
};

Halves Divide(CSTLModel& mesh, double z)
{
    // The nulls make a failed cut return two empty pointers instead of stray ones. Slot 0 is the
    // upper half and slot 1 the lower.
    CSTLModel* out[2] = {nullptr, nullptr};
    EXPECT_EQ(DevideSTL(&mesh, z, out), 1);
    return {std::unique_ptr<CSTLModel>(out[0]), std::unique_ptr<CSTLModel>(out[1])};
}

// A square tube: outer wall and inner wall (facing into the hole), no top or bottom.
void AddSquareTube(CSTLModel& mesh, double z0, double z1)
{
    AddWalls(mesh, Rect(0, 0, 20, 20), z0, z1);
    AddWalls(mesh, Rect(5, 5, 15, 15, true), z0, z1);
    // Ring-shaped bottom (facing down) and top (facing up).
    for (const double z : {z0, z1}) {
        // Decides the winding: a, b, c runs counter-clockwise seen from above and faces up, a, c,
        // b faces down, so that both ends face outward.
        const bool bUp = z == z1;
        auto quad = [&](double x0, double y0, double x1, double y1) {
            const CPoint3D a(x0, y0, z), b(x1, y0, z), c(x1, y1, z), d(x0, y1, z);
            if (bUp) {
                AddTriangle(mesh, a, b, c);
                AddTriangle(mesh, a, c, d);
            } else {
                AddTriangle(mesh, a, c, b);
                AddTriangle(mesh, a, d, c);
            }
        };
        // Four rectangles tile the ring without overlap: 100 + 100 + 50 + 50 = 300, which is 400
        // less the hole's 100.
        quad(0, 0, 20, 5);
        quad(0, 15, 20, 20);
        quad(0, 5, 5, 15);
        quad(15, 5, 20, 15);
    }
}

} // namespace

TEST(DevideSTL, HeightsOutsideTheOpenRangeCreateNothing)
{
    CSTLModel cube;
    AddBoxFlipped(cube, CPoint3D(0, 0, 0), CPoint3D(10, 10, 10), {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The bottom and top heights themselves count as outside. NaN is listed because it fails every
    // ordered comparison and would slip past a test such as z < min || z > max.
    for (const double z : {0.0, 10.0, -1.0, 11.0, nan}) {
        SCOPED_TRACE(z);
        // Preset to a known address, so that any write to the array on refusal would show.
        CSTLModel* out[2] = {&cube, &cube};
        EXPECT_EQ(DevideSTL(&cube, z, out), 0);
        EXPECT_EQ(out[0], &cube);
        EXPECT_EQ(out[1], &cube);
    }
    CSTLModel empty;
    CSTLModel* out[2] = {nullptr, nullptr};
    EXPECT_EQ(DevideSTL(&empty, 0.0, out), 0);
    EXPECT_EQ(DevideSTL(nullptr, 5.0, out), 0);
    EXPECT_EQ(DevideSTL(&cube, 5.0, nullptr), 0);
    EXPECT_EQ(out[0], nullptr);
}

TEST(DevideSTL, CubeCutGivesTwoClosedBoxesWithTwoTriangleCaps)
{
    struct Case {
        CPoint3D lo, hi;
        double z;
    };
    // All corners are multiples of 0.01 in X and Y and so fall on the section grid, which allows
    // the tight 1e-6 tolerance for areas and volumes.
    const Case cases[] = {
        {{0, 0, 0}, {10, 10, 10}, 5.0},
        {{-140, 3, 0}, {-120.5, 17.25, 7}, 2.37},
        {{-7.3, -9.1, -4}, {2.2, -1.05, 3}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo.x);
        CSTLModel cube;
        AddBoxFlipped(cube, c.lo, c.hi, {});
        // Taken before the cut, to compare the facets with afterwards.
        const auto before = OrientedFacets(cube);
        const double dVolume = SignedVolume(cube);

        const Halves halves = Divide(cube, c.z);
        ASSERT_TRUE(halves.upper && halves.lower);

        EXPECT_EQ(halves.upper->m_Status.szFileName, "Up.QV3");
        EXPECT_EQ(halves.lower->m_Status.szFileName, "Down.QV3");
        EXPECT_EQ(halves.upper->m_Status.nFileType, 2);
        EXPECT_EQ(halves.lower->m_Status.nFileType, 2);

        for (const CSTLModel* pHalf : {halves.upper.get(), halves.lower.get()}) {
            EXPECT_TRUE(IsClosedSurface(*pHalf));
            const std::vector<const CFacet*> caps = CapFacets(*pHalf, c.z);
            ASSERT_EQ(caps.size(), 2u);
            // The cap is the bottom of the upper half and faces down, and it is the top of the
            // lower half and faces up.
            for (const CFacet* f : caps)
                EXPECT_EQ(f->fNormal[2], pHalf == halves.upper.get() ? -1.0f : 1.0f);
            EXPECT_NEAR(ProjectedArea(caps), (c.hi.x - c.lo.x) * (c.hi.y - c.lo.y), 1e-6);
        }
        const double dUpper = SignedVolume(*halves.upper);
        const double dLower = SignedVolume(*halves.lower);
        // The first box gives 10 * 10 * 5 = 500 for the upper half. Checking the sum as well ties
        // the lower half to the input's volume.
        EXPECT_NEAR(dUpper, (c.hi.x - c.lo.x) * (c.hi.y - c.lo.y) * (c.hi.z - c.z), 1e-6);
        EXPECT_NEAR(dUpper + dLower, dVolume, 1e-6);

        // The input keeps its geometry.
        EXPECT_EQ(OrientedFacets(cube), before);
        EXPECT_EQ(FacetCount(cube), 12);
    }
}

TEST(DevideSTL, TubeCutGivesRingCapsThatLeaveTheHoleOpen)
{
    // The caps follow the section on the 0.01 mm grid: the hole's outline may come a step
    // short, so areas and volumes hold within a step along the hole's rim.
    CSTLModel tube;
    AddSquareTube(tube, 0.0, 8.0);
    ASSERT_NEAR(SignedVolume(tube), 300.0 * 8.0, 1e-6);
    const Halves halves = Divide(tube, 3.0);
    // One grid step of 0.01 along the hole's 40 mm outline amounts to 0.4 of area.
    const double dRim = 0.01 * 40.0 + 1e-6;
    for (const CSTLModel* pHalf : {halves.upper.get(), halves.lower.get()}) {
        const std::vector<const CFacet*> caps = CapFacets(*pHalf, 3.0);
        EXPECT_NEAR(ProjectedArea(caps), 300.0, dRim);
        for (const CFacet* f : caps) {
            const double cx = (f->pVertex[0]->x + f->pVertex[1]->x + f->pVertex[2]->x) / 3.0;
            const double cy = (f->pVertex[0]->y + f->pVertex[1]->y + f->pVertex[2]->y) / 3.0;
            // The window is one step smaller than the hole on each side, since a cap may reach
            // that far into it.
            EXPECT_FALSE(cx > 5.01 && cx < 14.99 && cy > 5.01 && cy < 14.99) << cx << " " << cy;
            for (int i = 0; i < 3; ++i) {
                const double x = f->pVertex[i]->x, y = f->pVertex[i]->y;
                // Distance to the nearest outline. The last term handles the hole and is negative
                // inside it: (5.01, 7) gives 4.99 - 5 = -0.01, hence the absolute value below. A
                // corner in the middle of the hole would give -5 and fail.
                const double dWall =
                    std::min({std::fabs(x), std::fabs(x - 20), std::fabs(y), std::fabs(y - 20),
                              std::max(std::fabs(x - 10), std::fabs(y - 10)) - 5});
                EXPECT_LE(std::fabs(dWall), 0.0101) << x << " " << y;
            }
        }
    }
    EXPECT_NEAR(SignedVolume(*halves.upper), 300.0 * 5.0, dRim);
    EXPECT_NEAR(SignedVolume(*halves.lower), 300.0 * 3.0, dRim);
    EXPECT_NEAR(SignedVolume(tube), 300.0 * 8.0, 1e-6);
}

TEST(DevideSTL, RoundSectionCapsFollowTheWallsWithinTheGrid)
{
    CSTLModel sphere;
    AddSphere(sphere, CPoint3D(-30, 20, 10), 10.0, 24, 48);
    const double dVolume = SignedVolume(sphere);
    const Halves halves = Divide(sphere, 13.0);
    // The plane lies 3 above the centre of a sphere of radius 10, so the section circle has a
    // squared radius of 91.
    const double dRadius2 = 100.0 - 9.0;
    for (const CSTLModel* pHalf : {halves.upper.get(), halves.lower.get()}) {
        const std::vector<const CFacet*> caps = CapFacets(*pHalf, 13.0);
        EXPECT_GT(caps.size(), 40u);
        for (const CFacet* f : caps) {
            for (int i = 0; i < 3; ++i) {
                const double dx = f->pVertex[i]->x + 30, dy = f->pVertex[i]->y - 20;
                // Checked on one side only, because flat facets between points on the sphere run
                // inside it. The extra 0.1 on the square is about 0.005 on the radius of 9.54.
                EXPECT_LT(dx * dx + dy * dy, dRadius2 + 0.1);
            }
        }
        // The section polygon of the sphere's facets, within the grid's tolerance.
        EXPECT_NEAR(ProjectedArea(caps), 3.141592653589793 * dRadius2, 0.02 * 3.141592653589793 * dRadius2);
    }
    EXPECT_NEAR(SignedVolume(*halves.upper) + SignedVolume(*halves.lower), dVolume, 0.5);
    // The sum alone would also hold if one half were inside out and the other too large, so each
    // volume must be positive by itself.
    EXPECT_GT(SignedVolume(*halves.upper), 0.0);
    EXPECT_GT(SignedVolume(*halves.lower), 0.0);
}
