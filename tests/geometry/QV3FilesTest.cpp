#include "ModelFileFixture.h"

#include <cmath>

namespace {

const char QUANTISED_TEXT[] = "RO Dazoza -- CSM3.0 Compressed data";

std::string Header(const std::string& text, std::size_t nLength = 80)
{
    std::string h = text;
    h.resize(nLength, '\0');
    return h;
}

std::string Fields(double x, double y, double z, double scale, std::int32_t nVertices)
{
    std::string bytes;
    Put(bytes, x);
    Put(bytes, y);
    Put(bytes, z);
    Put(bytes, scale);
    Put(bytes, nVertices);
    return bytes;
}

std::string Quantised(std::uint16_t x, std::uint16_t y, std::uint16_t z)
{
    std::string bytes;
    Put(bytes, x);
    Put(bytes, y);
    Put(bytes, z);
    return bytes;
}

// The unit triangle (0,0,0), (1,0,0), (0,1,0): box extent 1, so the scale is 65536 / 2.
const std::string ONE_FACET = Header(QUANTISED_TEXT) + Fields(0, 0, 0, 32768, 3) + "\x07" +
                              Quantised(0, 0, 0) + Quantised(32768, 0, 0) + Quantised(0, 32768, 0) +
                              std::string(1, '\0');

// The unit square split along its diagonal into A B C and A C D: one strip, the head written in
// stored order (edge 3 = C-A is shared), then D as a continuation with S = 0 and coordinates.
const std::string TWO_FACETS = Header(QUANTISED_TEXT) + Fields(0, 0, 0, 32768, 4) + "\x07" +
                               Quantised(0, 0, 0) + Quantised(32768, 0, 0) + Quantised(32768, 32768, 0) +
                               "\x05" + Quantised(0, 32768, 0) + std::string(1, '\0');

void AddSquare(CSTLModel& model)
{
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    AddTriangle(model, {0, 0, 0, 1, 1, 0, 0, 1, 0});
}

} // namespace

class QV3Files : public ModelFileTest {};

TEST_F(QV3Files, OneFacetIsOneStrip)
{
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string path = Path("one.qv3");
    ASSERT_EQ(model.ExtractFacetForCSM(1, path.c_str(), 1, nullptr, 0), 1);
    EXPECT_EQ(Read(path), ONE_FACET);

    CSTLModel back;
    ASSERT_EQ(back.ReadCSMFile1(Write("fixture.qv3", ONE_FACET).c_str(), 0), 1);
    EXPECT_EQ(FacetsOf(back), FacetsOf(model));
    EXPECT_STREQ(back.m_Status.szHeader, QUANTISED_TEXT);
}

TEST_F(QV3Files, TwoFacetsSharingAnEdgeMakeOneStrip)
{
    CSTLModel model;
    AddSquare(model);
    const std::string path = Path("two.qv3");
    ASSERT_EQ(model.ExtractFacetForCSM(1, path.c_str(), 1, nullptr, 0), 1);
    EXPECT_EQ(Read(path), TWO_FACETS);

    CSTLModel back;
    ASSERT_EQ(back.ReadCSMFile1(Write("fixture.qv3", TWO_FACETS).c_str(), 0), 1);
    EXPECT_EQ(FacetsOf(back), FacetsOf(model));
    // Every facet is marked written after the call.
    EXPECT_EQ(model.m_SurfaceArray[0]->GetAt(0)->nMark, 0);
}

TEST_F(QV3Files, NumberedVerticesAndBothEdgeSelectors)
{
    // Strip 1: head A B C, continuation D across C-A (S = 0) -> (D, A, C).
    // Strip 2: head (numbers 2, 3, new E) = B C E, continuation number 1 across S = 1 -> (A, C, B)
    // which repeats the first facet and is dropped by the mesh.
    std::string bytes = Header(QUANTISED_TEXT) + Fields(0, 0, 0, 32768, 5) + "\x07" + Quantised(0, 0, 0) +
                        Quantised(32768, 0, 0) + Quantised(32768, 32768, 0) + "\x05" +
                        Quantised(0, 32768, 0) + std::string(1, '\0') + "\x04";
    PutU24(bytes, 2);
    PutU24(bytes, 3);
    bytes += Quantised(65535, 0, 0);
    PutU24(bytes, 1 * 8 + 2 + 1);
    bytes.push_back('\0');
    CSTLModel model;
    ASSERT_EQ(model.ReadCSMFile1(Write("strips.qv3", bytes).c_str(), 0), 1);
    EXPECT_EQ(model.GetFacetsNum(), 3);
    CSTLModel expected;
    AddSquare(expected);
    AddTriangle(expected, {1, 0, 0, 1, 1, 0, 65535.0 / 32768, 0, 0});
    EXPECT_EQ(FacetsOf(model), FacetsOf(expected));
}

TEST_F(QV3Files, LongHeaderOfCsm50)
{
    // "CSM5.0" wins over "CSM3.0" in the same text: the data starts at 4096.
    const std::string header = Header("RO Dazoza -- CSM5.0 CSM3.0 Compressed data", 4096);
    const std::string body = ONE_FACET.substr(80);
    CSTLModel model;
    ASSERT_EQ(model.ReadCSMFile1(Write("long.qv3", header + body).c_str(), 0), 1);
    EXPECT_EQ(model.GetFacetsNum(), 1);
    EXPECT_EQ(std::string(model.m_Status.szHeader, 4096), header);

    // Written with the caller's 4096 bytes, it reads back the same.
    CSTLModel again;
    AddTriangle(again, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    ASSERT_EQ(again.ExtractFacetForCSM(1, Path("again.qv3").c_str(), 1, header.data(), 4096), 1);
    EXPECT_EQ(Read(Path("again.qv3")), header + body);
}

TEST_F(QV3Files, HeaderFormsThatCannotBeReadBackAreRefused)
{
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string own = Header("RO Dazoza -- CSM4.0 mine");
    const std::string csm5 = Header("CSM5.0", 4096);
    const std::string noVersion = Header("just a header");
    struct Case {
        const char* name;
        const char* bytes;
        int length;
        int result;
    };
    const Case cases[] = {
        {"own80", own.data(), 0, 1},
        {"own-length", own.data(), 80, 1},
        {"built80", nullptr, 80, 1},
        // The built text names CSM3.0, whose data a reader takes from 80: any other length is lost.
        {"built4096", nullptr, 4096, 0},
        {"csm5-at-80", csm5.data(), 0, 0},
        {"no-version", noVersion.data(), 0, 0},
        {"too-long", nullptr, 4097, 0},
        {"negative", nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        EXPECT_EQ(model.ExtractFacetForCSM(1, path.c_str(), 1, c.bytes, c.length), c.result) << c.name;
        EXPECT_EQ(Exists(path), c.result == 1) << c.name;
        if (c.result == 1) {
            CSTLModel back;
            EXPECT_EQ(back.ReadCSMFile1(path.c_str(), 0), 1) << c.name;
            EXPECT_EQ(back.GetFacetsNum(), 1) << c.name;
        }
    }
}

TEST_F(QV3Files, FloatFormKeepsSinglePrecisionCoordinates)
{
    CSTLModel model;
    AddTriangle(model, {0.1, 0.2, 0.3, 100.7, 0.2, 0.3, 0.1, 50.5, 0.3});
    const std::string path = Path("float.qv3");
    ASSERT_EQ(model.ExtractFacetForCSM(1, path.c_str(), 0, nullptr, 0), 1);
    const std::string bytes = Read(path);
    ASSERT_EQ(bytes.size(), 80u + 36 + 1 + 3 * 12 + 1);
    EXPECT_EQ(bytes.substr(0, 80), Header("RO Dazoza -- CSM3.0"));
    double scale;
    std::memcpy(&scale, bytes.data() + 80 + 24, 8);
    EXPECT_EQ(scale, 0.0);

    CSTLModel back;
    ASSERT_EQ(back.ReadCSMFile1(path.c_str(), 0), 1);
    const std::vector<Corners> facets = FacetsOf(back);
    const std::vector<Corners> original = FacetsOf(model);
    ASSERT_EQ(facets.size(), 1u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(facets[0][i], static_cast<double>(static_cast<float>(original[0][i]))) << i;
}

TEST_F(QV3Files, RoundTripFromStlGivesIdenticalFacets)
{
    // A closed box of 1/2 mm steps with an extent of 63 mm: the scale is 1024 per mm, so every
    // corner is exact after quantising and the facets come back identical.
    CSTLModel source;
    AddGridBox(source, 0.5, 126, 4, 6, 3.0, -7.0, 1.0);
    const std::string stl = Path("box.stl");
    ASSERT_EQ(source.SaveSTLFile(stl.c_str(), 2), 1);
    CSTLModel fromStl;
    ASSERT_EQ(fromStl.ReadSTLFile(stl.c_str(), 0), 1);
    ASSERT_EQ(FacetsOf(fromStl), FacetsOf(source));

    struct Case {
        int anchor, quantise;
    };
    for (const Case c : {Case{1, 1}, Case{1, 0}, Case{0, 1}}) {
        const std::string path = Path("box" + std::to_string(c.anchor) + std::to_string(c.quantise) + ".qv3");
        ASSERT_EQ(fromStl.ExtractFacetForCSM(c.anchor, path.c_str(), c.quantise, nullptr, 0), 1);
        CSTLModel back;
        ASSERT_EQ(back.ReadCSMFile1(path.c_str(), 0), 1);
        EXPECT_EQ(FacetsOf(back), FacetsOf(source)) << c.anchor << c.quantise;
        if (c.anchor == 1 && c.quantise == 1) {
            // Strips follow the shared edges: one record of 3 or 7 bytes per facet and few strips (a
            // facet of its own costs at least 11 bytes).
            const double bytesPerFacet = static_cast<double>(Read(path).size()) / source.GetFacetsNum();
            EXPECT_LT(bytesPerFacet, 7.0);
        }
    }
}

// A 100 mm box quantises in steps of about 1/650 mm. A facet whose corners lie closer than that,
// or a sliver that one step flattens, would not come back: such meshes are written with floats
// and every facet returns; a mesh without them stays quantised.
TEST_F(QV3Files, QuantisingThatWouldLoseFacetsWritesFloatsInstead)
{
    struct Case {
        const char* szName;
        std::vector<Corners> extra;
        bool bQuantised;
    };
    const Case cases[] = {
        {"box alone", {}, true},
        {"tiny facet", {{50, 50, 50, 50.0005, 50, 50, 50, 50.0005, 50}}, false},
        {"sliver", {{10, 10, 10, 30, 10, 10, 20, 10.0003, 10}}, false},
        {"close vertices",
         {{60, 60, 60, 61, 60, 60, 60, 61, 60}, {60.0002, 60, 60, 61, 60, 60, 60, 61, 61}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CSTLModel source;
        AddGridBox(source, 25.0, 4, 4, 4, 0.0, 0.0, 0.0);
        for (const Corners& extra : c.extra)
            AddTriangle(source, extra);
        const std::string path = Path("saved.qv3");
        ASSERT_EQ(source.ExtractFacetForCSM(1, path.c_str(), 1, nullptr, 0), 1);
        const std::string bytes = Read(path);
        EXPECT_EQ(bytes.substr(0, 80), Header(c.bQuantised ? QUANTISED_TEXT : "RO Dazoza -- CSM3.0"));
        CSTLModel back;
        ASSERT_EQ(back.ReadCSMFile1(path.c_str(), 0), 1);
        EXPECT_EQ(back.GetFacetsNum(), source.GetFacetsNum());
        EXPECT_EQ(back.m_VertexTree.nCounter, source.m_VertexTree.nCounter);
    }
}

TEST_F(QV3Files, CoordinatesBelowTheOriginDoNotWrapAround)
{
    // At a million millimetres single precision has steps of 1/16 mm, so 1000000.03 rounds down
    // below the box's minimum; with 1/32768 mm steps that is 983 steps below the origin, which
    // used to wrap to the far end of the box.
    CSTLModel model;
    AddTriangle(model, {1000000.03, 0, 0, 1000000.9, 0, 0, 1000000.03, 1, 0});
    const std::string path = Path("far.qv3");
    ASSERT_EQ(model.ExtractFacetForCSM(1, path.c_str(), 1, nullptr, 0), 1);
    CSTLModel back;
    ASSERT_EQ(back.ReadCSMFile1(path.c_str(), 0), 1);
    const std::vector<Corners> facets = FacetsOf(back);
    ASSERT_EQ(facets.size(), 1u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(facets[0][3 * k], 1000000.5, 0.5) << k;
}

TEST_F(QV3Files, DamagedFilesAreRefusedAndChangeNothing)
{
    const std::string head = Header(QUANTISED_TEXT);
    const std::string corners = Quantised(0, 0, 0) + Quantised(32768, 0, 0) + Quantised(0, 32768, 0);
    auto numbered = [&](std::uint32_t n) {
        std::string s = head + Fields(0, 0, 0, 32768, 4) + "\x07" + corners + "\x05" + Quantised(1, 1, 1) +
                        std::string(1, '\0') + std::string(1, '\0');
        PutU24(s, 1);
        PutU24(s, 2);
        PutU24(s, n);
        return s + std::string(1, '\0');
    };
    std::string continuationNumber = head + Fields(0, 0, 0, 32768, 3) + "\x07" + corners;
    PutU24(continuationNumber, 4 * 8 + 1);
    continuationNumber.push_back('\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"no-version", Header("RO Dazoza -- compressed") + ONE_FACET.substr(80)},
        {"header-only", head},
        {"cut-fields", head + Fields(0, 0, 0, 32768, 3).substr(0, 30)},
        {"negative-count", head + Fields(0, 0, 0, 32768, -1)},
        {"nan-origin", head + Fields(NAN, 0, 0, 32768, 3) + ONE_FACET.substr(116)},
        {"negative-scale", head + Fields(0, 0, 0, -1, 3) + ONE_FACET.substr(116)},
        {"more-vertices-than-count", head + Fields(0, 0, 0, 32768, 2) + ONE_FACET.substr(116)},
        {"number-zero", numbered(0)},
        {"number-not-yet-read", numbered(5)},
        {"continuation-number-not-read", continuationNumber},
        {"cut-coordinates", ONE_FACET.substr(0, ONE_FACET.size() - 4)},
        {"no-end-byte", ONE_FACET.substr(0, ONE_FACET.size() - 1)},
        {"head-flag-bits", head + Fields(0, 0, 0, 32768, 3) + "\x0F" + corners + std::string(1, '\0')},
        {"even-continuation", head + Fields(0, 0, 0, 32768, 4) + "\x07" + corners + "\x06" +
                                  Quantised(1, 1, 1) + std::string(1, '\0')},
        {"nan-float-vertex", Header("RO Dazoza -- CSM3.0") + Fields(0, 0, 0, 0, 3) + "\x07" +
                                 std::string(12, '\0') + std::string("\x00\x00\xC0\x7F", 4) +
                                 std::string(20, '\0') + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        CSTLModel model;
        AddTriangle(model, {10, 10, 10, 11, 10, 10, 10, 11, 10});
        const std::vector<Corners> before = FacetsOf(model);
        EXPECT_EQ(model.ReadCSMFile1(Write(std::string(c.name) + ".qv3", c.bytes).c_str(), 0), 0) << c.name;
        EXPECT_EQ(FacetsOf(model), before) << c.name;
    }
}

TEST_F(QV3Files, VertexLimitAndUnwritableFiles)
{
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    EXPECT_EQ(model.ExtractFacetForCSM(1, Path("no/such/folder.qv3").c_str(), 1, nullptr, 0), 0);
    // Vertex numbers have 21 bits.
    model.m_VertexTree.nCounter = 1 << 21;
    EXPECT_EQ(model.ExtractFacetForCSM(1, Path("big.qv3").c_str(), 1, nullptr, 0), 0);
    EXPECT_FALSE(Exists(Path("big.qv3")));
}

TEST_F(QV3Files, HeadAndContinuationRecords)
{
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    CFacet* pFacet = model.m_SurfaceArray[0]->GetAt(0);
    const CPoint3D origin(0, 0, 0);
    std::FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    model.m_nVertexNumber = 0;
    for (tagVertexNode* pVertex : pFacet->pVertex)
        pVertex->nFileID = 0;
    // Mode 2 writes second, third, first.
    model.WriteCSMHeadFacet(pFacet, 2, fp, 32768, origin);
    EXPECT_EQ(pFacet->pVertex[1]->nFileID, 1);
    EXPECT_EQ(pFacet->pVertex[2]->nFileID, 2);
    EXPECT_EQ(pFacet->pVertex[0]->nFileID, 3);
    // Known vertices: numbers as u24; continuation of corner 3 (number 2) across edge 1 and 3.
    model.WriteCSMHeadFacet(pFacet, 0, fp, 32768, origin);
    model.WriteCSMFacet(pFacet, 1, 3, fp, 32768, origin);
    model.WriteCSMFacet(pFacet, 3, 3, fp, 32768, origin);
    std::rewind(fp);
    char buf[64];
    const std::size_t n = std::fread(buf, 1, sizeof(buf), fp);
    std::fclose(fp);
    std::string expected = "\x07" + Quantised(32768, 0, 0) + Quantised(0, 32768, 0) + Quantised(0, 0, 0);
    expected += std::string(1, '\0');
    PutU24(expected, 3);
    PutU24(expected, 1);
    PutU24(expected, 2);
    PutU24(expected, 2 * 8 + 2 + 1);
    PutU24(expected, 2 * 8 + 1);
    EXPECT_EQ(std::string(buf, n), expected);
}

TEST_F(QV3Files, CountOnlyStopFlagAndFacetCounts)
{
    const std::string path = Write("two.qv3", TWO_FACETS);
    CSTLModel model;
    EXPECT_EQ(model.ReadCSMFile1(path.c_str(), 1), 8);
    EXPECT_EQ(model.m_nFacetEstimate, 8);
    EXPECT_EQ(model.GetFacetsNum(), 0);
    EXPECT_EQ(model.m_Status.szFileName, path);

    ASSERT_EQ(model.ReadCSMFile1(path.c_str(), 0), 1);
    EXPECT_EQ(model.GetFacetsNum(), 2);
    EXPECT_EQ(model.GetCharacterFacetsNum(), 1);

    CSTLModel stopped;
    stopped.StopReadModel();
    EXPECT_EQ(stopped.ReadCSMFile1(path.c_str(), 0), 0);
    EXPECT_EQ(stopped.GetFacetsNum(), 0);
}

TEST_F(QV3Files, EveryTruncationAndByteChangeIsHandled)
{
    // Cut after the fields the file is a valid empty mesh; cut anywhere else it is damaged.
    for (std::size_t n = 0; n < TWO_FACETS.size(); ++n) {
        CSTLModel model;
        const int nExpected = n == 80 + 36 ? 1 : 0;
        EXPECT_EQ(model.ReadCSMFile1(Write("cut.qv3", TWO_FACETS.substr(0, n)).c_str(), 0), nExpected) << n;
        EXPECT_EQ(model.GetFacetsNum(), 0) << n;
    }
    // Any one byte changed reads or is refused, and a refused file adds nothing.
    for (std::size_t i = 0; i < TWO_FACETS.size(); ++i)
        for (const int value : {0x00, 0xFF, 0x80, 0x01, TWO_FACETS[i] ^ 0x04}) {
            std::string bytes = TWO_FACETS;
            bytes[i] = static_cast<char>(value);
            CSTLModel model;
            const int nResult = model.ReadCSMFile1(Write("changed.qv3", bytes).c_str(), 0);
            EXPECT_TRUE(nResult == 1 || model.GetFacetsNum() == 0) << i << " " << value;
        }
}

TEST_F(QV3Files, WritersWalkEverySurface)
{
    // An extent of 3 mm gives a scale of 16384 per mm: whole millimetres quantise exactly.
    CSTLModel model;
    AddGridBox(model, 1.0, 2, 3, 3, 0, 0, 0);
    const int nFacets = model.GetFacetsNum();
    model.ClassifySurf(&CSTLModel::EightClassifyFun, 0.5);
    ASSERT_GT(model.GetCharacterFacetsNum(), 1);
    EXPECT_EQ(model.GetCharacterFacetsNum(), model.m_SurfaceArray.GetSize());
    EXPECT_EQ(model.GetFacetsNum(), nFacets);

    ASSERT_EQ(model.SaveSTLFile(Path("parts.stl").c_str(), 2), 1);
    ASSERT_EQ(model.ExtractFacetForCSM(1, Path("parts.qv3").c_str(), 1, nullptr, 0), 1);
    CSTLModel fromStl, fromQv3;
    ASSERT_EQ(fromStl.ReadSTLFile(Path("parts.stl").c_str(), 0), 1);
    ASSERT_EQ(fromQv3.ReadCSMFile1(Path("parts.qv3").c_str(), 0), 1);
    EXPECT_EQ(FacetsOf(fromStl), FacetsOf(model));
    EXPECT_EQ(FacetsOf(fromQv3), FacetsOf(model));
}
