/*
 * Checks how the mesh writes and reads three file forms: the compressed CSM2.0 form, the plain
 * indexed form and the XML of 3MF. CSM2.0 has no reader in the model, so the tests bring their
 * own: ExpectCsm2Decodes saves a mesh, rebuilds its facets with DecodeCsm2, puts the mesh's own
 * facets on the same grid with QuantisedFacets and compares the two after UnorderedFacets has
 * removed differences of order. The other two forms go through the model's readers: intact files
 * are compared with meshes built by hand, and damaged ones must return 0 and leave the facet count
 * as it was.
 */
#include "LegacyMeshFileAccess.h"
#include "ModelFileFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

// Corners of the fixtures: a 3 x 3 square at height 5 from (1, 2), so the largest extent is 3 and
// a CSM2.0 step is exactly 2^-22.
constexpr Corners FACET_ABC = {1, 2, 5, 4, 2, 5, 1, 5, 5};
// Runs along the shared edge from C to B where FACET_ABC runs from B to C, so both facets are
// wound the same way.
constexpr Corners FACET_CBD = {1, 5, 5, 4, 2, 5, 4, 5, 5};

// The fixed 80-byte text field that opens both binary forms, padded with zero bytes. The text must
// not exceed 80 characters, or the string would grow and shift every offset after it.
std::string Header(const char* szText)
{
    std::string header(80, '\0');
    header.replace(0, std::strlen(szText), szText);
    return header;
}

// One CSM2.0 vertex of the fixtures: its offsets from the origin in steps of 2^-22, 3 bytes each.
std::string Csm2Vertex(double dx, double dy, double dz)
{
    // Whole offsets up to 3 are exact here and fit in 24 bits: 3 x 2^22 = 12582912, below 2^24 =
    // 16777216. An offset of 4 would no longer fit.
    std::string bytes;
    for (double d : {dx, dy, dz})
        PutU24(bytes, static_cast<std::uint32_t>(d * 4194304.0));
    return bytes;
}

// The 112 bytes before the first group: 80 of header and four doubles.
std::string Csm2Head()
{
    std::string bytes = Header("Kestrune Ziped Model -- CSM2.0");
    for (double d : {1.0, 5.0, 2.0, 4.0 / 16777216.0}) // origin x, z, y, then the step
        Put<double>(bytes, d);
    return bytes;
}

// One front operation as two bytes. DecodeCsm2 takes p as signed, so a negative p survives the
// cast, and q as unsigned but at most 127.
std::string Pair(int p, int q)
{
    return std::string{static_cast<char>(p), static_cast<char>(q)};
}

// Every facet as its three corners sorted: the CSM2.0 form keeps which vertices make a facet,
// not where each facet starts.
std::vector<Corners> UnorderedFacets(std::vector<Corners> facets)
{
    // Sorting the corners and then the facets makes two lists equal exactly when they hold the
    // same facets the same number of times. The winding is lost too, so this comparison says
    // nothing about the direction of a facet.
    for (Corners& c : facets) {
        std::array<std::array<double, 3>, 3> p = {
            {{c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}}};
        std::sort(p.begin(), p.end());
        for (int k = 0; k < 9; ++k)
            c[static_cast<std::size_t>(k)] =
                p[static_cast<std::size_t>(k / 3)][static_cast<std::size_t>(k % 3)];
    }
    std::sort(facets.begin(), facets.end());
    return facets;
}

// Decodes a CSM2.0 file the way its advancing front was built: a group starts with one facet
// whose edges are the front; a pair (p, q) rotates the front by p and closes the first q edges
// around the vertex that follows it. False for a file that does not decode to its end.
bool DecodeCsm2(const std::string& bytes, std::vector<Corners>& facets)
{
    std::size_t at = 80;
    // Copies the next field and moves on, or returns false without moving when fewer bytes are
    // left than the field needs. memcpy is used because fields may start at unaligned offsets.
    auto take = [&](auto& value) {
        if (at + sizeof(value) > bytes.size())
            return false;
        std::memcpy(&value, bytes.data() + at, sizeof(value));
        at += sizeof(value);
        return true;
    };
    double origin[3]; // x, z, y
    double dStep;
    // The file holds the origin's z before its y, so index 2 is filled before index 1. In memory
    // the array is in x, y, z order, which is also the order of the offsets in each vertex.
    if (!take(origin[0]) || !take(origin[2]) || !take(origin[1]) || !take(dStep))
        return false;
    using Point = std::array<double, 3>;
    auto vertex = [&](Point& p) {
        if (at + 9 > bytes.size())
            return false;
        for (int k = 0; k < 3; ++k) {
            std::uint32_t n = 0;
            // Least significant byte first. The cast to unsigned char keeps a byte of 0x80 or more
            // from being sign-extended over the higher bits.
            for (int b = 0; b < 3; ++b)
                n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at++])) << (8 * b);
            p[static_cast<std::size_t>(k)] = n * dStep + origin[k];
        }
        return true;
    };
    auto facet = [&](const Point& a, const Point& b, const Point& c) {
        facets.push_back({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
    };
    // One pass for each group of connected facets. A file that ends right after the step has no
    // groups and decodes to no facets, which is the form of an empty mesh.
    while (at < bytes.size()) {
        std::int32_t nPairs;
        Point a, b, c;
        if (!take(nPairs) || !vertex(a) || !vertex(b) || !vertex(c))
            return false;
        facet(a, b, c);
        std::deque<std::pair<Point, Point>> front = {{a, b}, {b, c}, {c, a}};
        // A count of zero or less skips the loop and leaves the three starting edges in the front,
        // so the check after it refuses the group.
        for (std::int32_t i = 0; i < nPairs; ++i) {
            std::int8_t p;
            std::uint8_t q;
            if (!take(p) || !take(q) || q > 127)
                return false;
            // p = 0 drops q edges from the head of the front without a new vertex: these edges
            // have no further facet to close. No vertex bytes follow such a pair.
            if (p == 0) {
                if (q > front.size())
                    return false;
                front.erase(front.begin(), front.begin() + q);
                continue;
            }
            if (front.empty())
                return false;
            // A positive p counts from 1: p = 1 works on the head as it stands, p = 3 first moves
            // two edges to the back.
            for (int k = 1; k < p; ++k) {
                front.push_back(front.front());
                front.pop_front();
            }
            // A negative p turns the other way and counts from 0: p = -2 brings the last two edges
            // to the head.
            for (int k = 0; k < -p; ++k) {
                front.push_front(front.back());
                front.pop_back();
            }
            // After a rotation, q = 0 drops just the edge that is now at the head, again with no
            // vertex in the file.
            if (q == 0) {
                front.pop_front();
                continue;
            }
            Point x;
            if (!vertex(x) || q > front.size())
                return false;
            // The q edges at the head are replaced by two that run through x: from the start of
            // the first to the end of the last. Both ends must be saved before the edges are
            // popped.
            const Point start = front.front().first;
            Point end = start;
            for (int k = 0; k < q; ++k) {
                // Corners follow the direction of the front edge, so the facet added as C, B, D
                // comes back as B, C, D. UnorderedFacets makes the two equal.
                facet(front.front().first, front.front().second, x);
                end = front.front().second;
                front.pop_front();
            }
            // Pushed in reverse, so that the head is start-x and the next edge is x-end, and the
            // front stays a connected run.
            front.push_front({x, end});
            front.push_front({start, x});
        }
        // Each group must use up its front. An edge left over means that operations are lacking or
        // were misread.
        if (!front.empty())
            return false;
    }
    return true;
}

// Every facet of the mesh with its corners on the CSM2.0 grid, as a reader would get them.
std::vector<Corners> QuantisedFacets(const CSTLModel& model)
{
    const CBoundBox3D& box = model.m_VertexTree.box;
    const CPoint3D size = box.Size();
    const double dExtent = std::max({size.x, size.y, size.z});
    // The added 1 keeps the step above zero for a mesh without extent, and keeps the largest
    // offset, E x 2^24 / (E + 1), below 2^24 so that it fits in 3 bytes.
    const double dStep = (dExtent + 1.0) / 16777216.0;
    const double origin[3] = {box.ptMin.x, box.ptMin.y, box.ptMin.z};
    std::vector<Corners> facets;
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s)
        for (int i = 0; i < model.m_SurfaceArray[s]->GetSize(); ++i) {
            const CFacet* pFacet = (*model.m_SurfaceArray[s])[i];
            Corners c;
            for (std::size_t k = 0; k < 3; ++k) {
                const double xyz[3] = {pFacet->pVertex[k]->x, pFacet->pVertex[k]->y, pFacet->pVertex[k]->z};
                for (std::size_t a = 0; a < 3; ++a) {
                    // The cast cuts the fraction off instead of rounding, and the product comes
                    // before the division. Either change could move a coordinate by one step and
                    // break the exact comparison.
                    const auto n =
                        static_cast<std::int64_t>((xyz[a] - origin[a]) * 16777216.0 / (dExtent + 1.0));
                    // The same expression as in DecodeCsm2, so equal step counts give identical
                    // doubles and the facets can be compared without a tolerance.
                    c[3 * k + a] = static_cast<double>(n & 0xFFFFFF) * dStep + origin[a];
                }
            }
            facets.push_back(c);
        }
    return facets;
}

// Adds the decoding check to the shared file fixture. A failed ASSERT inside the helper ends only
// the helper, and the test that called it runs on.
class LegacyMeshFiles : public ModelFileTest {
protected:
    // Decoding the front operations gives every facet back exactly once.
    void ExpectCsm2Decodes(CSTLModel& model)
    {
        const std::string path = Path("decoded.csm");
        ASSERT_EQ(model.SaveCSMFile1(path.c_str()), 1);
        std::vector<Corners> decoded;
        ASSERT_TRUE(DecodeCsm2(Read(path), decoded));
        const std::vector<Corners> expected = QuantisedFacets(model);
        // Compared first because a difference in count is easier to read than two long lists of
        // facets.
        EXPECT_EQ(decoded.size(), expected.size());
        EXPECT_EQ(UnorderedFacets(decoded), UnorderedFacets(expected));
        // Saving must also leave the mark of every facet at 0, so that nothing remains of it in
        // the mesh.
        for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s)
            for (int i = 0; i < model.m_SurfaceArray[s]->GetSize(); ++i)
                EXPECT_EQ((*model.m_SurfaceArray[s])[i]->nMark, 0);
    }
};

// With no neighbour to close, the single pair (0, 3) drops all three edges. The size is 112 + 4
// for the pair count + 27 for three vertices + 2 = 145.
TEST_F(LegacyMeshFiles, Csm2OneFacetIsOneGroupOfOnePair)
{
    CSTLModel model;
    AddTriangle(model, FACET_ABC);
    const std::string path = Path("one.csm");
    ASSERT_EQ(model.SaveCSMFile1(path.c_str()), 1);

    std::string expected = Csm2Head();
    Put<std::int32_t>(expected, 1);
    expected += Csm2Vertex(0, 0, 0) + Csm2Vertex(3, 0, 0) + Csm2Vertex(0, 3, 0);
    expected += Pair(0, 3);
    ASSERT_EQ(expected.size(), 145u);
    EXPECT_EQ(Read(path), expected);
}

// A coordinate is (c - origin) x 2^24 / (E + 1), multiplied before it is divided: with E = 106
// this x gives 14527395, while a factor 2^24 / 107 rounded first would give 14527394.
TEST_F(LegacyMeshFiles, Csm2CoordinatesAreMultipliedBeforeTheyAreDivided)
{
    constexpr double X = 92.65132337808609;
    // Guards the choice of X: if the other order of operations gave the same number, the test
    // could not tell them apart.
    ASSERT_EQ(static_cast<std::int64_t>(X * (16777216.0 / 107.0)), 14527394);
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 106, 0, 0, X, 1, 0});
    const std::string path = Path("steps.csm");
    ASSERT_EQ(model.SaveCSMFile1(path.c_str()), 1);
    const std::string bytes = Read(path);
    ASSERT_EQ(bytes.size(), 145u);
    std::vector<std::uint32_t> xs;
    // The first vertex starts at byte 116, after the header, the four doubles and the pair count.
    // Vertices are 9 bytes apart and x is the first 3 bytes of each.
    for (std::size_t at = 80 + 32 + 4; at < 80 + 32 + 4 + 27; at += 9) {
        std::uint32_t n = 0;
        for (std::size_t b = 0; b < 3; ++b)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
        xs.push_back(n);
    }
    // Sorted because the order of the corners in the file is not what is tested here. The largest
    // value is 106 x 2^24 / 107 = 16620419.59, cut to 16620419.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<std::uint32_t>{0, 14527395, 16620419}));
}

// The front goes from AB, BC, CA to BC, CA, then to BD, DC, CA around the new vertex, and is
// emptied by the last pair. Only D is written for the second facet: 145 + 2 + 9 + 2 = 158 bytes.
TEST_F(LegacyMeshFiles, Csm2TwoFacetsCloseTheSharedEdgeWithOneNewVertex)
{
    CSTLModel model;
    AddTriangle(model, FACET_ABC);
    AddTriangle(model, FACET_CBD);
    const std::string path = Path("two.csm");
    ASSERT_EQ(model.SaveCSMFile1(path.c_str()), 1);

    // Drop the open edge A-B, close B-C around D (the new vertex), drop the three edges left.
    std::string expected = Csm2Head();
    Put<std::int32_t>(expected, 3);
    expected += Csm2Vertex(0, 0, 0) + Csm2Vertex(3, 0, 0) + Csm2Vertex(0, 3, 0);
    expected += Pair(0, 1) + Pair(1, 1) + Csm2Vertex(3, 3, 0) + Pair(0, 3);
    ASSERT_EQ(expected.size(), 158u);
    EXPECT_EQ(Read(path), expected);
}

// Closed boxes with every corner on the 2^-21 grid of the largest extent (7), in three parts.
TEST_F(LegacyMeshFiles, Csm2FrontOperationsRebuildEveryFacetOnce)
{
    CSTLModel model;
    AddGridBox(model, 1, 3, 3, 3, 0, 0, 0);
    AddGridBox(model, 1, 3, 2, 1, 4, 1, 2);
    AddGridBox(model, 0.5, 2, 2, 2, 5, 5, 5);
    // Two facets for each grid cell: 6 x 9 x 2 = 108, 2 x (6 + 3 + 2) x 2 = 44 and 6 x 4 x 2 = 48.
    EXPECT_EQ(model.GetFacetsNum(), 108 + 44 + 48);
    ExpectCsm2Decodes(model);
}

TEST_F(LegacyMeshFiles, Csm2OfSpheresOpenSurfacesAndFans)
{
    for (int nLat : {3, 8, 17}) {
        for (int nSkip : {0, 2, 5, 7}) {
            // Names the failing mesh in one number: 802 is nLat 8 with nSkip 2.
            SCOPED_TRACE(nLat * 100 + nSkip);
            CSTLModel model;
            const double pi = 3.141592653589793;
            const int nLon = nLat + 3;
            // The remainder makes the column after the last reuse the exact coordinates of column
            // 0, which closes the seam. The poles are given directly because 10 x sin(pi) is not
            // quite 0 in floating point and would give a slightly different point for each j.
            auto at = [&](int i, int j) {
                const double theta = pi * i / nLat;
                const double phi = 2 * pi * (j % nLon) / nLon;
                if (i == 0 || i == nLat)
                    return CPoint3D(0, 0, i == 0 ? 10 : -10);
                return CPoint3D(10 * std::sin(theta) * std::cos(phi), 10 * std::sin(theta) * std::sin(phi),
                                10 * std::cos(theta));
            };
            int n = 0;
            auto add = [&](const CPoint3D& a, const CPoint3D& b, const CPoint3D& c) {
                // nSkip = 0 keeps all facets; otherwise every nSkip-th one is left out, which
                // opens holes and splits the surface.
                if (nSkip == 0 || ++n % nSkip != 0)
                    AddTriangle(model, {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
            };
            for (int j = 0; j < nLon; ++j) {
                add(at(0, 0), at(1, j), at(1, j + 1));
                add(at(nLat - 1, j), at(nLat, 0), at(nLat - 1, j + 1));
                for (int i = 1; i < nLat - 1; ++i) {
                    add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                    add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
                }
            }
            // A fan of three facets on one edge of the sphere.
            add(at(1, 0), at(1, 1), CPoint3D(20, 20, 20));
            // With nSkip 0 the edge between at(1, 0) and at(1, 1) already has a cap facet and a
            // band facet, so this one and the one before it bring it to four. Both pass through
            // add and can be skipped like the others.
            add(at(1, 1), at(1, 0), CPoint3D(-20, 20, 20));
            ExpectCsm2Decodes(model);
        }
    }
}

// An empty mesh gets a zero origin, the step (0 + 1) / 2^24 and no groups, so the file is the 112
// leading bytes alone.
TEST_F(LegacyMeshFiles, Csm2OfAnEmptyMeshAndUnwritablePaths)
{
    CSTLModel model;
    ASSERT_EQ(model.SaveCSMFile1(Path("empty.csm").c_str()), 1);
    std::string expected = Header("Kestrune Ziped Model -- CSM2.0");
    for (double d : {0.0, 0.0, 0.0, 1.0 / 16777216.0})
        Put<double>(expected, d);
    EXPECT_EQ(Read(Path("empty.csm")), expected);
    EXPECT_EQ(model.SaveCSMFile1(Path("missing/x.csm").c_str()), 0);
    EXPECT_EQ(LegacyMeshFileAccess::Save(model, Path("missing/x.csm")), 0);
}

// Vertices go out in the vertex tree's order, numbered from 0 in that order: B, A, C, D for
// corners added as A, B, C, D.
TEST_F(LegacyMeshFiles, PlainIndexedFormBytes)
{
    auto vertex = [](float x, float y, float z) {
        std::string bytes;
        for (float f : {x, y, z})
            Put<float>(bytes, f);
        return bytes;
    };
    auto indexes = [](std::int32_t a, std::int32_t b, std::int32_t c) {
        std::string bytes;
        for (std::int32_t n : {a, b, c})
            Put<std::int32_t>(bytes, n);
        return bytes;
    };
    CSTLModel one;
    AddTriangle(one, FACET_ABC);
    ASSERT_EQ(LegacyMeshFileAccess::Save(one, Path("one.ksm")), 1);
    std::string expected = Header("Kestrune Ziped Model");
    Put<std::uint32_t>(expected, 3);
    expected += vertex(4, 2, 5) + vertex(1, 2, 5) + vertex(1, 5, 5);
    Put<std::uint32_t>(expected, 1);
    // A is vertex 1, B is 0 and C is 2, so facet ABC is written as 1, 0, 2. Unlike CSM2.0, this
    // form keeps the order of the corners.
    expected += indexes(1, 0, 2);
    EXPECT_EQ(Read(Path("one.ksm")), expected);

    CSTLModel two;
    AddTriangle(two, FACET_ABC);
    AddTriangle(two, FACET_CBD);
    ASSERT_EQ(LegacyMeshFileAccess::Save(two, Path("two.ksm")), 1);
    EXPECT_EQ(two.m_Status.nFacetNum, 2);
    expected = Header("Kestrune Ziped Model");
    Put<std::uint32_t>(expected, 4);
    expected += vertex(4, 2, 5) + vertex(1, 2, 5) + vertex(1, 5, 5) + vertex(4, 5, 5);
    Put<std::uint32_t>(expected, 2);
    expected += indexes(1, 0, 2) + indexes(2, 0, 3);
    ASSERT_EQ(expected.size(), 160u);
    EXPECT_EQ(Read(Path("two.ksm")), expected);

    CSTLModel back;
    ASSERT_EQ(LegacyMeshFileAccess::Read(back, Path("two.ksm")), 1);
    EXPECT_EQ(FacetsOf(back), FacetsOf(two));
    EXPECT_EQ(back.m_Status.szFileName, Path("two.ksm"));
}

// Coordinates are stored as floats. All of these are multiples of 0.25 and small enough to be
// exact, so the facets can be compared without a tolerance.
TEST_F(LegacyMeshFiles, PlainIndexedRoundTripOfAClosedMesh)
{
    CSTLModel model;
    AddGridBox(model, 0.25, 4, 3, 5, -3, 2, 7);
    ASSERT_EQ(LegacyMeshFileAccess::Save(model, Path("box.ksm")), 1);
    CSTLModel back;
    ASSERT_EQ(LegacyMeshFileAccess::Read(back, Path("box.ksm")), 1);
    EXPECT_EQ(back.GetFacetsNum(), model.GetFacetsNum());
    EXPECT_EQ(FacetsOf(back), FacetsOf(model));
}

TEST_F(LegacyMeshFiles, PlainIndexedReaderRefusesDamage)
{
    CSTLModel two;
    AddTriangle(two, FACET_ABC);
    AddTriangle(two, FACET_CBD);
    ASSERT_EQ(LegacyMeshFileAccess::Save(two, Path("two.ksm")), 1);
    const std::string bytes = Read(Path("two.ksm"));

    // Cuts the file at every length from 0 to 159 bytes, which covers an end inside each field and
    // between fields.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CSTLModel model;
        EXPECT_EQ(LegacyMeshFileAccess::Read(model, Write("cut.ksm", bytes.substr(0, n))), 0) << n;
        EXPECT_EQ(model.GetFacetsNum(), 0) << n;
    }
    auto changed = [&](std::size_t at, std::uint32_t value) {
        std::string b = bytes;
        std::memcpy(b.data() + at, &value, sizeof(value));
        return b;
    };
    // 132: the header, the vertex count and four vertices of three floats. The indexes start 4
    // bytes later.
    const std::size_t nFacetsAt = 80 + 4 + 4 * 12;
    // With a count of 5 the reader takes bytes 132 to 143 as a vertex and then reads 2 as the
    // facet count, with only 12 of 24 bytes left. 0x40000000 facets x 12 bytes is 3 x 2^32, which
    // is 0 in 32 bits, so a size check needs a wider product.
    const std::pair<const char*, std::string> cases[] = {
        {"vertex count beyond the file", changed(80, 0xFFFFFFFFu)},
        {"vertex count one too many", changed(80, 5)},
        {"facet count beyond the file", changed(nFacetsAt, 0x40000000u)},
        {"index past the vertices", changed(nFacetsAt + 4 + 12 + 8, 4)},
        {"negative index", changed(nFacetsAt + 4, 0xFFFFFFFFu)},
    };
    for (const auto& [szName, damaged] : cases) {
        CSTLModel model;
        // A facet is already there, so the count of 1 below shows that a refused file neither
        // clears the mesh nor adds to it.
        AddTriangle(model, FACET_ABC);
        EXPECT_EQ(LegacyMeshFileAccess::Read(model, Write("damaged.ksm", damaged)), 0) << szName;
        EXPECT_EQ(model.GetFacetsNum(), 1) << szName;
    }

    // The CSM2.0 form has no reader: it is handed on and refused there.
    ASSERT_EQ(two.SaveCSMFile1(Path("two.csm").c_str()), 1);
    CSTLModel model;
    EXPECT_EQ(LegacyMeshFileAccess::Read(model, Path("two.csm")), 0);
    EXPECT_EQ(model.GetFacetsNum(), 0);
    EXPECT_EQ(LegacyMeshFileAccess::Read(model, Path("missing.ksm")), 0);
}

const char TETRAHEDRON[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
 <resources>
  <object id="1" type="model">
   <mesh>
    <vertices>
     <vertex x="0" y="0" z="0" />
     <vertex x="10" y="0" z="0" />
     <vertex x="0" y="10.0" z="0" />
     <vertex x="0" y="0" z="1.05e1" />
    </vertices>
    <triangles>
     <triangle v1="0" v2="2" v3="1" />
     <triangle v1="0" v2="1" v3="3" />
     <triangle v1="0" v2="3" v3="2" />
     <triangle v1="1" v2="2" v3="3" />
    </triangles>
   </mesh>
  </object>
 </resources>
 <build>
  <item objectid="1" />
 </build>
</model>
)";

// Changes the first match only. If the piece is not found, std::string::replace throws, so a case
// whose pattern no longer fits cannot pass unnoticed as undamaged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_F(LegacyMeshFiles, ThreeMfTetrahedron)
{
    CSTLModel model;
    const std::string path = Write("tetra.model", TETRAHEDRON);
    ASSERT_EQ(model.Read3DMFModel(path.c_str()), 1);
    EXPECT_EQ(model.m_Status.szFileName, path);
    CSTLModel expected;
    AddTriangle(expected, {0, 0, 0, 0, 10, 0, 10, 0, 0});
    AddTriangle(expected, {0, 0, 0, 10, 0, 0, 0, 0, 10.5});
    AddTriangle(expected, {0, 0, 0, 0, 0, 10.5, 0, 10, 0});
    AddTriangle(expected, {10, 0, 0, 0, 10, 0, 0, 0, 10.5});
    EXPECT_EQ(FacetsOf(model), FacetsOf(expected));
    // 10 x 10 x 10.5 / 6 = 175. A positive volume also depends on the triangles keeping their
    // winding.
    EXPECT_NEAR(model.Volume(), 175.0, 1e-9);

    // Windows line ends read the same.
    std::string crlf;
    for (char c : std::string(TETRAHEDRON)) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    CSTLModel fromCrlf;
    ASSERT_EQ(fromCrlf.Read3DMFModel(Write("crlf.model", crlf).c_str()), 1);
    EXPECT_EQ(FacetsOf(fromCrlf), FacetsOf(expected));
}

// Short lines hold more vertices than one per 60 bytes of file: the table grows with them.
TEST_F(LegacyMeshFiles, ThreeMfWithMoreVerticesThanItsLengthSuggests)
{
    // Only the two sections are written, without the model and mesh elements around them. A vertex
    // line is at most 34 bytes, so 120 of them stay well below 60 bytes each.
    std::string text = "<vertices>\n";
    for (int i = 0; i < 120; ++i)
        text += "<vertex x=\"" + std::to_string(i) + "\" y=\"" + std::to_string(i * i) + "\" z=\"3\"/>\n";
    // Uses the last three vertices, which would be missing if the table stopped at the size
    // guessed from the file length.
    text += "</vertices>\n<triangles>\n<triangle v1=\"117\" v2=\"118\" v3=\"119\"/>\n</triangles>\n";
    ASSERT_LT(text.size() / 60, 120u);
    CSTLModel model;
    ASSERT_EQ(model.Read3DMFModel(Write("many.model", text).c_str()), 1);
    CSTLModel expected;
    AddTriangle(expected, {117, 13689, 3, 118, 13924, 3, 119, 14161, 3});
    EXPECT_EQ(FacetsOf(model), FacetsOf(expected));
}

TEST_F(LegacyMeshFiles, ThreeMfDamageIsRefusedAndChangesNothing)
{
    const std::string tetra = TETRAHEDRON;
    // The second triangle also has v3="3", so the first pattern includes the closing tag to reach
    // the last triangle. With four vertices, 4 is the first index out of range.
    const std::pair<const char*, std::string> cases[] = {
        {"index past the vertices", Replaced(tetra, "v3=\"3\" />\n    </tri", "v3=\"4\" />\n    </tri")},
        {"negative index", Replaced(tetra, "v1=\"1\" v2=\"2\"", "v1=\"-1\" v2=\"2\"")},
        {"index not a number", Replaced(tetra, "v1=\"1\" v2=\"2\"", "v1=\"one\" v2=\"2\"")},
        {"coordinate not a number", Replaced(tetra, "x=\"10\"", "x=\"ten\"")},
        {"coordinate with a decimal comma", Replaced(tetra, "y=\"10.0\"", "y=\",5\"")},
        {"vertex with two coordinates", Replaced(tetra, " z=\"1.05e1\"", "")},
        {"no end of the triangles", tetra.substr(0, tetra.find("    </triangles>"))},
        {"no end of the vertices", tetra.substr(0, tetra.find("    </vertices>"))},
        {"empty", ""},
    };
    for (const auto& [szName, text] : cases) {
        CSTLModel model;
        AddTriangle(model, FACET_ABC);
        EXPECT_EQ(model.Read3DMFModel(Write("damaged.model", text).c_str()), 0) << szName;
        EXPECT_EQ(model.GetFacetsNum(), 1) << szName;
    }
    CSTLModel model;
    EXPECT_EQ(model.Read3DMFModel(Path("missing.model").c_str()), 0);
}

TEST_F(LegacyMeshFiles, ThreeMfNumbersIgnoreADecimalCommaLocale)
{
    CommaDecimalLocale comma;
    CSTLModel model;
    const int nRead = model.Read3DMFModel(Write("tetra.model", TETRAHEDRON).c_str());
    const double dVolume = model.Volume();
    // The file is read and measured under the comma locale, and the checks run after it is
    // restored. A parser that stopped at the point would take 1.05e1 as 1 and give a volume of 100
    // / 6.
    comma.Restore();
    EXPECT_EQ(nRead, 1);
    EXPECT_NEAR(dVolume, 175.0, 1e-9);
}

} // namespace
