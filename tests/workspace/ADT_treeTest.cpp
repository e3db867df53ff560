/*
 * Builds a tree over a triangle table, shoots rays at it and compares the hit index and distance
 * with known answers. The early tests use rays whose results can be worked out by hand, then
 * empty, zero-area and identical input. The last two take a random scene from a fixture, where the
 * yardstick is first a search through every triangle and then the same tree searched by one
 * thread. Rays go through one small helper that turns the tree's output arguments into a value,
 * and a miss is index -1 with distance -1.
 */
#include "workspace/ADT_tree.h"

#include "TriangleTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

// Corners follow one another as x, y, z: (0, 0, 0), (1, 0, 0) and (0, 1, 0), so the triangle lies
// in the plane z = 0.
constexpr std::array<float, 9> kUnitTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

struct Answer {
    // Position of the triangle in the order of adding, or -1 for a miss.
    std::int32_t nIndex;
    // Counted in lengths of the direction, not in units of space: the hit lies at origin + fT *
    // dir.
    float fT;
};

Answer Pick(const ADT_tree& tree, const std::array<float, 3>& origin, const std::array<float, 3>& dir)
{
    Answer a{};
    tree.FindNearestHit(origin.data(), dir.data(), a.nIndex, a.fT);
    return a;
}

struct RayCase {
    const char* what;
    std::array<float, 3> origin;
    std::array<float, 3> dir;
    // -1 for a miss.
    float fT;
};

TEST(ADT_tree, RaysAgainstOneTriangle)
{
    // A point of the plane is inside when x >= 0, y >= 0 and x + y <= 1. The first ray meets it at
    // (0.75, 0.75), where the sum is 1.5, so a test of each coordinate alone would wrongly accept
    // it. The slanted ray reaches (0.5 - 0.25, -0.5 + 0.75, -1 + 1) = (0.25, 0.25, 0) at t = 1.
    const RayCase cases[] = {
        {"through the parallelogram outside the triangle", {0.75f, 0.75f, 1}, {0, 0, -1}, -1},
        {"through the triangle", {0.25f, 0.25f, 1}, {0, 0, -1}, 1},
        {"starting on the triangle", {0.25f, 0.25f, 0}, {0, 0, -1}, 0},
        {"pointing away from the triangle", {0.25f, 0.25f, 1}, {0, 0, 1}, -1},
        {"in the triangle's plane", {-1, 0.25f, 0}, {1, 0, 0}, -1},
        {"direction twice as long", {0.25f, 0.25f, 1}, {0, 0, -2}, 0.5f},
        {"slanted from below", {0.5f, -0.5f, -1}, {-0.25f, 0.75f, 1}, 1},
    };
    TriangleTable triangles;
    triangles.Add(kUnitTriangle);
    const ADT_tree tree(triangles.Table(), triangles.Count());
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Pick(tree, c.origin, c.dir);
        // The expected index follows from the sign of the distance. Zero counts as a hit, which
        // the ray starting on the triangle needs.
        EXPECT_EQ(a.nIndex, c.fT < 0 ? -1 : 0);
        EXPECT_FLOAT_EQ(a.fT, c.fT);
    }
}

TEST(ADT_tree, DegenerateTrianglesAreNeverHit)
{
    const std::array<float, 9> degenerate[] = {
        {0, 0, 0, 1, 0, 0, 2, 0, 0},                   // three corners on a line
        {0, 0, 0, 0, 0, 0, 1, 1, 0},                   // two corners the same
        {0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0}, // one point
    };
    // These rays do touch the shapes: the second passes through (0.5, 0.5, 0), which is on the
    // diagonal and is also the single point. The misses therefore come from the missing area and
    // not from the aim.
    const RayCase rays[] = {
        {"onto the line", {0.5f, 0, 1}, {0, 0, -1}, -1},
        {"onto the diagonal", {0.5f, 0.5f, 1}, {0, 0, -1}, -1},
        {"along the line", {-1, 0, 0}, {1, 0, 0}, -1},
    };
    TriangleTable triangles;
    for (const auto& t : degenerate)
        triangles.Add(t);
    const ADT_tree tree(triangles.Table(), triangles.Count());
    for (const RayCase& r : rays) {
        SCOPED_TRACE(r.what);
        const Answer a = Pick(tree, r.origin, r.dir);
        EXPECT_EQ(a.nIndex, -1);
        EXPECT_EQ(a.fT, -1.0f);
    }
}

TEST(ADT_tree, EmptyTreeAnswersNoHit)
{
    // With a count of zero there is no table to read, so null is accepted here. The dimension
    // stays 6, three minima and three maxima of a box, even without points.
    const ADT_tree tree(nullptr, 0);
    EXPECT_EQ(tree.Dimension(), 6);
    EXPECT_EQ(tree.PointCount(), 0);
    EXPECT_EQ(tree.Points(), nullptr);
    const Answer a = Pick(tree, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(a.nIndex, -1);
    EXPECT_EQ(a.fT, -1.0f);
}

TEST(ADT_tree, PointsAreTheTrianglesBoxes)
{
    TriangleTable triangles;
    triangles.Add({3, -1, 2, 0, 4, 2, 1, 1, -5});
    triangles.Add(kUnitTriangle);
    const ADT_tree tree(triangles.Table(), triangles.Count());
    ASSERT_EQ(tree.PointCount(), 2);
    // Two points of six floats, each the box's minimum corner followed by its maximum corner, in
    // table order. The first triangle's x values 3, 0, 1 give 0 and 3, its y values -1, 4, 1 give
    // -1 and 4, and its z values 2, 2, -5 give -5 and 2.
    const std::vector<float> points(tree.Points(), tree.Points() + 12);
    EXPECT_EQ(points, (std::vector<float>{0, -1, -5, 3, 4, 2, 0, 0, 0, 1, 1, 0}));
}

// Identical triangles put every point on every cut; the build must still halve them, and of the
// equal hits the first one found is kept.
TEST(ADT_tree, ManyIdenticalTrianglesGiveTheFirstExactHit)
{
    TriangleTable triangles;
    for (int i = 0; i < 10000; ++i)
        triangles.Add(kUnitTriangle);
    const ADT_tree tree(triangles.Table(), triangles.Count());
    const Answer a = Pick(tree, {0.25f, 0.25f, 3}, {0, 0, -1});
    EXPECT_EQ(a.nIndex, 0);
    EXPECT_EQ(a.fT, 3.0f);
}

// The nearest hit by testing every triangle, in double; t2 is the second-nearest hit's t.
struct Reference {
    std::int32_t nIndex = -1;
    double t = -1;
    // Infinity makes a lone hit count as far ahead of any rival, so its index is still compared.
    double t2 = std::numeric_limits<double>::infinity();
};

// Solves o + t * d = v0 + u * e1 + w * e2 for each triangle by Cramer's rule, with no tree
// involved, so that an error in the tree's build or search cannot also be in the reference.
Reference BruteForce(const TriangleTable& triangles, const std::array<float, 3>& o,
                     const std::array<float, 3>& d)
{
    Reference best;
    for (int i = 0; i < triangles.Count(); ++i) {
        const float* v = triangles.Triangle(static_cast<std::size_t>(i));
        double e1[3], e2[3], s[3];
        for (int k = 0; k < 3; ++k) {
            // Widened before the subtraction, so the difference is not rounded to float.
            e1[k] = double(v[3 + k]) - v[k];
            e2[k] = double(v[6 + k]) - v[k];
            s[k] = double(o[k]) - v[k];
        }
        const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                             d[0] * e2[1] - d[1] * e2[0]};
        const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A determinant near zero means that the ray runs parallel to the plane or the triangle
        // has almost no area. Skipping it also keeps the divisions below finite.
        if (std::fabs(det) < 1e-6)
            continue;
        const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                             s[0] * e1[1] - s[1] * e1[0]};
        const double w = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (u < 0 || u > 1 || w < 0 || u + w > 1 || t < 0)
            continue;
        // A new nearest hit pushes the old one down to second place. Hits at t = 3, 1, 2 leave t =
        // 1, with t2 going from infinity to 3 and then to 2.
        if (best.nIndex < 0 || t < best.t) {
            best.t2 = best.nIndex < 0 ? best.t2 : best.t;
            best.nIndex = i;
            best.t = t;
        } else {
            best.t2 = std::min(best.t2, t);
        }
    }
    return best;
}

// 2,000 small random triangles in a 10 mm cube and 1,000 rays from around the cube towards
// random points inside it.
class RandomScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed seed gives each test that uses this fixture the same scene, so a failure can
        // be repeated.
        std::mt19937 random(20240611);
        std::uniform_real_distribution<float> inside(0, 10);
        std::uniform_real_distribution<float> around(-3, 13);
        std::uniform_real_distribution<float> offset(-1, 1);
        for (int i = 0; i < 2000; ++i) {
            const float c[3] = {inside(random), inside(random), inside(random)};
            std::array<float, 9> corners;
            for (int k = 0; k < 9; ++k)
                corners[static_cast<std::size_t>(k)] = c[k % 3] + offset(random);
            triangles.Add(corners);
        }
        for (int i = 0; i < 1000; ++i) {
            const std::array<float, 3> o = {around(random), around(random), around(random)};
            const std::array<float, 3> target = {inside(random), inside(random), inside(random)};
            origins.push_back(o);
            // Left unnormalised, so t = 1 is the target point itself.
            dirs.push_back({target[0] - o[0], target[1] - o[1], target[2] - o[2]});
        }
    }

    // Answers stand in the order of the rays, which lets two runs be compared index by index.
    std::vector<Answer> PickAll(const ADT_tree& tree) const
    {
        std::vector<Answer> answers;
        for (std::size_t i = 0; i < origins.size(); ++i)
            answers.push_back(Pick(tree, origins[i], dirs[i]));
        return answers;
    }

    TriangleTable triangles;
    std::vector<std::array<float, 3>> origins;
    std::vector<std::array<float, 3>> dirs;
};

TEST_F(RandomScene, NearestHitIsTheBruteForceOne)
{
    const ADT_tree tree(triangles.Table(), triangles.Count());
    int nHits = 0;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        SCOPED_TRACE(i);
        const Answer a = Pick(tree, origins[i], dirs[i]);
        const Reference r = BruteForce(triangles, origins[i], dirs[i]);
        ASSERT_EQ(a.nIndex < 0, r.nIndex < 0);
        if (r.nIndex < 0) {
            EXPECT_EQ(a.fT, -1.0f);
            continue;
        }
        ++nHits;
        EXPECT_NEAR(a.fT, r.t, 1e-5);
        // When two hits are closer than the tolerance, float rounding may choose either, so the
        // index is compared only if the nearest is clearly ahead.
        if (r.t2 - r.t > 1e-5) {
            EXPECT_EQ(a.nIndex, r.nIndex);
        }
    }
    // Guards against a scene in which both sides agree merely because nearly all rays miss.
    EXPECT_GT(nHits, 500);
}

TEST_F(RandomScene, TwoThreadsSearchingOneTreeAgreeWithOne)
{
    const ADT_tree tree(triangles.Table(), triangles.Count());
    // Searched before the threads start, as the answer both must reproduce.
    const std::vector<Answer> alone = PickAll(tree);
    std::vector<Answer> first;
    std::vector<Answer> second;
    // The threads share the tree and the rays for reading, and each writes to its own vector. Both
    // are joined before the results are read.
    std::thread a([&] { first = PickAll(tree); });
    std::thread b([&] { second = PickAll(tree); });
    a.join();
    b.join();
    for (const std::vector<Answer>* answers : {&first, &second}) {
        ASSERT_EQ(answers->size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ((*answers)[i].nIndex, alone[i].nIndex) << i;
            // Compared exactly: the same search over the same tree has to give the same float,
            // whichever thread runs it.
            EXPECT_EQ((*answers)[i].fT, alone[i].fT) << i;
        }
    }
}

} // namespace
