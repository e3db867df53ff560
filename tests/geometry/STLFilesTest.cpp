/*
 * Writes small ASCII and binary STL files into the fixture's folder and checks how CSTLModel
 * classifies, reads, counts and saves them. The helpers build file contents as byte strings, so a
 * test can cut, extend or damage them at a known offset before Write puts them on disk.
 * ReadSTLFile then gives 1 for an accepted file and 0 for a refused or stopped one, and the facets
 * are compared through FacetsOf or the facet count. A refused file must leave the mesh as it was,
 * while a stopped read keeps what it has added.
 */
#include "ModelFileFixture.h"

#include <thread>

namespace {

// A tetrahedron as ASCII STL, in the layout every exporter writes.
const char* const TETRA_FACETS[4][3] = {
    {"0 0 0", "0 1 0", "1 0 0"},
    {"0 0 0", "1 0 0", "0 0 1"},
    {"0 0 0", "0 0 1", "0 1 0"},
    {"1 0 0", "0 1 0", "0 0 1"},
};

// With "\n" line ends and corners such as "0 0 0" a facet takes 116 bytes: 21 for the normal line,
// 15 for "outer loop", 3 x 19 for the vertices, 12 and 11 for the closing lines. Tests that cut or
// erase text count on these lengths, so a change of indentation here shifts their cut points.
std::string AsciiFacet(const char* a, const char* b, const char* c, const char* eol = "\n")
{
    std::string s;
    s += std::string("  facet normal 0 0 0") + eol;
    s += std::string("    outer loop") + eol;
    for (const char* v : {a, b, c})
        s += std::string("      vertex ") + v + eol;
    s += std::string("    endloop") + eol;
    s += std::string("  endfacet") + eol;
    return s;
}

// The default tetrahedron is 491 bytes long: 12 for the first line, 4 x 116 for the facets and 15
// for the last line. That puts it well above the 80 bytes below which GetSTLType gives 0.
std::string AsciiTetra(const char* eol = "\n", const char* name = "tetra")
{
    std::string s = std::string("solid ") + name + eol;
    for (const auto& f : TETRA_FACETS)
        s += AsciiFacet(f[0], f[1], f[2], eol);
    return s + "endsolid " + name + eol;
}

// A binary STL of the given facets (corners only; normals 0) with the facet count given.
std::string BinarySTL(const std::vector<std::array<float, 9>>& facets, std::uint32_t nCount,
                      const std::string& header = "binary")
{
    std::string bytes = header;
    // Pads or cuts the header to exactly 80 bytes, so that the count starts at offset 80 and the
    // first record at 84. The whole string is 84 + 50 x n bytes for n facets.
    bytes.resize(80, '\0');
    // The count is written as given and not taken from the list, which lets a test declare more or
    // fewer facets than the records that follow.
    Put(bytes, nCount);
    for (const auto& f : facets) {
        for (int i = 0; i < 3; ++i)
            Put(bytes, 0.0f);
        for (float v : f)
            Put(bytes, v);
        // The two attribute bytes complete the record: 12 floats of 4 bytes and these 2 make 50.
        Put(bytes, std::uint16_t{0});
    }
    return bytes;
}

// The two facets differ and neither is degenerate, so the mesh drops none of them and its facet
// count equals the number of records read. As a binary file they take 184 bytes.
const std::vector<std::array<float, 9>> TWO_FACETS = {
    {0, 0, 0, 1, 0, 0, 0, 1, 0},
    {0, 0, 0, 0, 1, 0, 0, 0, 1},
};

// A mesh that already holds one facet, to show that a refused file changes nothing.
void Prefill(CSTLModel& model)
{
    // The corners lie far from those used in the damaged files, so this facet shares no vertex
    // with them and cannot hide one of theirs as a duplicate.
    AddTriangle(model, {10, 10, 10, 11, 10, 10, 10, 11, 10});
}

// A solid name of 120 UTF-8 characters, three bytes each: high-bit bytes from offset 6 on.
std::string Utf8Name()
{
    std::string name;
    // Two characters of three bytes in each of 60 rounds give 360 bytes. After "solid " they fill
    // offsets 6 to 365, which covers the four bytes at offset 80 where a binary file keeps its
    // count.
    for (int i = 0; i < 60; ++i)
        name += "\xE6\xA8\xA1\xE5\x9E\x8B";
    return name;
}

} // namespace

class STLFiles : public ModelFileTest {};

// Pins down the type codes: 0 for a file that cannot be used, 1 for ASCII and 2 for binary. The
// limit is 80 bytes, as 79 letters give 0 and 80 letters give 1, even though they hold no STL
// keyword.
TEST_F(STLFiles, TypeTest)
{
    std::string eightyAscii(80, 'a');
    std::string binaryHigh = BinarySTL({{-1, 0, 0, 1, 0, 0, 0, 1, 0}}, 1);
    // Coordinates 0 and 2.0 have no byte with the high bit set; the exact length or the NUL
    // bytes tell.
    std::string binarySolid = BinarySTL({{0, 0, 0, 2, 0, 0, 0, 2, 0}}, 1, "solid looks like text");
    // Keeps 120 of the 134 bytes. The length no longer fits one record, so the NUL bytes are what
    // remains to tell this file from text that also begins with "solid".
    std::string binarySolidCut = binarySolid.substr(0, 120);
    struct Case {
        const char* name;
        std::string bytes;
        int type;
    };
    const Case cases[] = {
        {"empty.stl", "", 0},
        {"short.stl", std::string(79, 'a'), 0},
        {"eighty.stl", eightyAscii, 1},
        {"ascii.stl", AsciiTetra(), 1},
        {"binary.stl", binaryHigh, 2},
        {"solid-binary.stl", binarySolid, 2},
        {"solid-binary-cut.stl", binarySolidCut, 2},
        // Text with high-bit bytes in its name: the count at offset 80 cannot fit the file.
        {"utf8-name.stl", AsciiTetra("\n", Utf8Name().c_str()), 1},
        {"utf8-name-crlf.stl", AsciiTetra("\r\n", Utf8Name().c_str()), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSTLModel::GetSTLType(Write(c.name, c.bytes).c_str()), c.type) << c.name;
    // A path that cannot be opened and a path that names a folder both count as no STL file,
    // without an error of another kind.
    EXPECT_EQ(CSTLModel::GetSTLType(Path("missing.stl").c_str()), 0);
    EXPECT_EQ(CSTLModel::GetSTLType(m_folder.c_str()), 0);
}

// CRLF adds one byte to each line, which must reach neither the coordinates nor the header text:
// both headers end at "tetra", with no carriage return left behind.
TEST_F(STLFiles, AsciiReadsTheSameWithLfAndCrlf)
{
    CSTLModel lf, crlf;
    const std::string lfPath = Write("lf.stl", AsciiTetra("\n"));
    // The second argument 0 asks for a real read; with 1 the call only estimates the number of
    // facets. ASSERT is used because the later comparisons mean nothing after a failed read.
    ASSERT_EQ(lf.ReadSTLFile(lfPath.c_str(), 0), 1);
    ASSERT_EQ(crlf.ReadSTLFile(Write("crlf.stl", AsciiTetra("\r\n")).c_str(), 0), 1);
    EXPECT_EQ(lf.GetFacetsNum(), 4);
    EXPECT_EQ(FacetsOf(lf), FacetsOf(crlf));
    EXPECT_EQ(lf.m_Status.nFileType, 1);
    EXPECT_EQ(lf.m_Status.szFileName, lfPath);
    EXPECT_STREQ(lf.m_Status.szHeader, "solid tetra");
    EXPECT_STREQ(crlf.m_Status.szHeader, "solid tetra");
}

TEST_F(STLFiles, AsciiLayoutsThatRead)
{
    struct Case {
        const char* name;
        std::string text;
        int facets;
    };
    // The 80 letters in the file without facets lift it over the minimum length, so it is accepted
    // with 0 facets. The cut at 93 keeps 21 + 15 + 3 x 19 bytes, just past the third vertex line:
    // a facet counts once its corners are complete. A normal that is no finite number is
    // tolerated, unlike such a corner.
    const Case cases[] = {
        // The solid's name holds the word facet: it is not taken for a facet line.
        {"named-facet.stl", AsciiTetra("\n", "facet_model"), 4},
        {"upper-case.stl",
         "SOLID X\n FACET NORMAL 0 0 1\n OUTER LOOP\n VERTEX 0 0 0\n VERTEX 1 0 0\n"
         " VERTEX 0 1 0\n ENDLOOP\n ENDFACET\nENDSOLID X\n",
         1},
        {"no-facets.stl", "solid " + std::string(80, 'e') + "\nendsolid\n", 0},
        {"blank-lines.stl",
         "solid b\n\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 0") + "\n\n" +
             AsciiFacet("0 0 0", "0 1 0", "0 0 1") + "endsolid b\n",
         2},
        {"two-solids.stl",
         AsciiTetra("\n", "first") + "solid second\n" + AsciiFacet("5 5 5", "6 5 5", "5 6 5") +
             "endsolid second\n",
         5},
        {"no-endsolid.stl", "solid x\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 0"), 1},
        {"last-lines-missing.stl", "solid x\n" + AsciiFacet("0 0 0", "1 0 0", "0 1 0").substr(0, 93), 1},
        {"nan-normal.stl",
         "solid x\n facet normal nan -nan inf\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n"
         " vertex 0 1 0\n endloop\n endfacet\n",
         1},
        // Older Windows exporters print these for the normals of degenerate facets.
        {"ind-normal.stl",
         "solid x\n facet normal -1.#IND00e+000 -1.#IND00e+000 -1.#IND00e+000\n outer loop\n"
         " vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\n",
         1},
        {"qnan-normal.stl",
         "solid x\n facet normal 1.#QNAN0 1.#QNAN0 1.#QNAN0\n outer loop\n vertex 0 0 0\n"
         " vertex 1 0 0\n vertex 0 1 0\n endloop\n endfacet\n",
         1},
        {"utf8-name.stl", AsciiTetra("\n", Utf8Name().c_str()), 4},
        {"exponents.stl",
         "solid x\n" + AsciiFacet("0e0 0 0", "+1.0E+000 0 0", "0 1000e-3 -0.0") + "endsolid\n", 1},
    };
    for (const Case& c : cases) {
        // A new model for each case keeps the facet count of one file out of the next.
        CSTLModel model;
        EXPECT_EQ(model.ReadSTLFile(Write(c.name, c.text).c_str(), 0), 1) << c.name;
        EXPECT_EQ(model.GetFacetsNum(), c.facets) << c.name;
    }
}

TEST_F(STLFiles, DamagedAsciiIsRefusedAndChangesNothing)
{
    const std::string good = AsciiFacet("0 0 0", "1 0 0", "0 1 0");
    std::string noOuterLoop = good;
    // The erased lengths are whole lines with their line end: 4 + 10 + 1 = 15 here, and 6 + 12 + 1
    // = 19 for the vertex line below. No empty line is left in their place.
    noOuterLoop.erase(noOuterLoop.find("    outer loop\n"), 15);
    std::string noVertex = good;
    noVertex.erase(noVertex.find("      vertex 1 0 0\n"), 19);
    struct Case {
        const char* name;
        std::string body;
    };
    // Good facets stand before or after the damaged one, so a reader that kept the good part would
    // fail. In the last case 70 bytes are 21 + 15 + 19 and 15 more, which ends after "vertex 1 ";
    // the closing line then follows where the second number should be.
    const Case cases[] = {
        {"no-outer-loop", noOuterLoop + good},
        {"no-vertex", good + noVertex},
        {"word", AsciiFacet("0 0 0", "1 zero 0", "0 1 0")},
        {"comma", AsciiFacet("0 0 0", "1,5 0 0", "0 1 0")},
        {"trailing-junk", AsciiFacet("0 0 0", "1.5mm 0 0", "0 1 0")},
        {"nan-corner", AsciiFacet("0 0 0", "nan 0 0", "0 1 0")},
        {"inf-corner", AsciiFacet("0 0 0", "1 -inf 0", "0 1 0")},
        {"two-numbers", AsciiFacet("0 0 0", "1 0", "0 1 0")},
        {"no-normal", "facet\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n vertex 0 1 0\n"},
        {"truncated", good + good.substr(0, 70)},
    };
    for (const Case& c : cases) {
        CSTLModel model;
        Prefill(model);
        // Taken after Prefill and before the read, so the comparison covers the facet that was
        // there first and shows that those read before the damage are taken back.
        const std::vector<Corners> before = FacetsOf(model);
        const std::string path =
            Write(std::string(c.name) + ".stl", "solid bad\n" + c.body + "endsolid bad\n");
        EXPECT_EQ(model.ReadSTLFile(path.c_str(), 0), 0) << c.name;
        EXPECT_EQ(FacetsOf(model), before) << c.name;
    }
}

TEST_F(STLFiles, AsciiNumbersIgnoreADecimalCommaLocale)
{
    // The GTK side runs under the user's locale; German and French ones write "1,5".
    CommaDecimalLocale commaLocale;

    CSTLModel model;
    // Both results are stored and checked only after Restore, so the reads are the part that runs
    // under the changed locale. The coordinates are exact in binary, which allows an exact
    // comparison.
    const int nRead = model.ReadSTLFile(
        Write("comma-locale.stl", "solid x\n" + AsciiFacet("0.25 0 0", "1.5 0 0", "0.25 1.75 0.5")).c_str(),
        0);
    // Even where the locale makes the comma a decimal sign, "1,5" in the file must stay an error.
    CSTLModel comma;
    const int nComma = comma.ReadSTLFile(
        Write("comma-text.stl", "solid x\n" + AsciiFacet("0 0 0", "1,5 0 0", "0 1 0")).c_str(), 0);

    commaLocale.Restore();
    if (!commaLocale.HasCLocale())
        std::printf("note: no decimal-comma C locale is installed; only the C++ global locale was changed\n");

    ASSERT_EQ(nRead, 1);
    const std::vector<Corners> facets = FacetsOf(model);
    ASSERT_EQ(facets.size(), 1u);
    const Corners expected = {0.25, 0, 0, 1.5, 0, 0, 0.25, 1.75, 0.5};
    EXPECT_EQ(facets[0], expected);
    EXPECT_EQ(nComma, 0);
}

TEST_F(STLFiles, BinaryWriteLayoutAndReadBack)
{
    CSTLModel model;
    AddTriangle(model, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    AddTriangle(model, {0, 0, 0, 0, 0, 1, 1, 0, 0});
    const std::string path = Path("out.stl");
    ASSERT_EQ(model.SaveSTLFile(path.c_str(), 2), 1);
    EXPECT_EQ(model.m_Status.nFacetNum, 2);

    const std::string bytes = Read(path);
    ASSERT_EQ(bytes.size(), 84u + 2 * 50);
    // The length is passed explicitly because the expected text ends in a NUL, which the
    // constructor from a plain literal would drop. These 10 bytes and the 70 zero bytes below make
    // up the 80 of the header.
    EXPECT_EQ(std::string(bytes.data(), 10), std::string("RO Dazoza\0", 10));
    EXPECT_EQ(bytes.substr(10, 70), std::string(70, '\0'));
    std::uint32_t nCount;
    std::memcpy(&nCount, bytes.data() + 80, 4);
    EXPECT_EQ(nCount, 2u);
    // First record: the normal (0, 0, 1), corners in stored order, a zero attribute.
    float record[12];
    // Copies 48 bytes: three floats for the normal and nine for the corners. The normal comes from
    // the edges (1, 0, 0) and (0, 1, 0), whose cross product is (0, 0, 1).
    std::memcpy(record, bytes.data() + 84, sizeof(record));
    const float expected[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(record[i], expected[i]) << i;
    EXPECT_EQ(bytes.substr(84 + 48, 2), std::string(2, '\0'));

    CSTLModel back;
    ASSERT_EQ(back.ReadSTLFile(path.c_str(), 0), 1);
    EXPECT_EQ(back.m_Status.nFileType, 2);
    EXPECT_EQ(FacetsOf(back), FacetsOf(model));
    EXPECT_EQ(std::string(back.m_Status.szHeader), "RO Dazoza");
}

TEST_F(STLFiles, BinaryCountsAgainstTheFileLength)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int facets;
    };
    // The 184-byte file has room for (184 - 84) / 50 = 2 records. A count of 3 would need 234
    // bytes and is refused; a smaller count is obeyed and the rest ignored. The largest count
    // times 50 does not fit in 32 bits, so the length check must not wrap. The cut at 159 leaves
    // one and a half records.
    const Case cases[] = {
        {"exact", BinarySTL(TWO_FACETS, 2), 1, 2},
        {"count-zero", BinarySTL(TWO_FACETS, 0), 1, 0},
        {"fewer-counted", BinarySTL(TWO_FACETS, 1), 1, 1},
        {"trailing-bytes", BinarySTL(TWO_FACETS, 2) + "\x80 tail", 1, 2},
        {"count-beyond-file", BinarySTL(TWO_FACETS, 3), 0, 0},
        {"huge-count", BinarySTL(TWO_FACETS, 0xFFFFFFFFu), 0, 0},
        {"cut-record", BinarySTL(TWO_FACETS, 2).substr(0, 84 + 75), 0, 0},
        {"no-count", BinarySTL({}, 0).substr(0, 81) + "\x80", 0, 0},
        {"nan-corner", BinarySTL({{0, 0, 0, 1, 0, 0, 0, NAN, 0}}, 1), 0, 0},
        {"inf-corner", BinarySTL({{0, 0, 0, INFINITY, 0, 0, 0, 1, 0}}, 1), 0, 0},
    };
    for (const Case& c : cases) {
        CSTLModel model;
        // This line also writes the file that the next one reads, so it has to come first. The
        // type check makes sure that the results below come from the binary reader.
        ASSERT_EQ(CSTLModel::GetSTLType(Write(c.name, c.bytes).c_str()), 2) << c.name;
        EXPECT_EQ(model.ReadSTLFile(Path(c.name).c_str(), 0), c.result) << c.name;
        EXPECT_EQ(model.GetFacetsNum(), c.facets) << c.name;
    }
}

TEST_F(STLFiles, CountOnlyReadsAddNothing)
{
    CSTLModel model;
    // 491 bytes of tetrahedron and 1000 spaces are 1491 bytes, and 1491 / 256 gives 5 although the
    // file holds 4 facets. For ASCII the count is an estimate from the length; for binary it is
    // the count in the file.
    const std::string ascii = AsciiTetra() + std::string(1000, ' ');
    EXPECT_EQ(model.ReadSTLFile(Write("a.stl", ascii).c_str(), 1), static_cast<int>(ascii.size() / 256));
    EXPECT_EQ(model.ReadSTLFile(Write("b.stl", BinarySTL(TWO_FACETS, 2)).c_str(), 1), 2);
    EXPECT_EQ(model.m_nFacetEstimate, 2);
    // A count the file cannot hold is no estimate: the read would be refused.
    EXPECT_EQ(model.ReadSTLFile(Write("c.stl", BinarySTL(TWO_FACETS, 3)).c_str(), 1), 0);
    EXPECT_EQ(model.GetFacetsNum(), 0);
}

TEST_F(STLFiles, StopFlagEndsTheRead)
{
    CSTLModel model;
    // Set before any read starts. The reads do not clear the flag, so the second one is stopped as
    // well.
    model.StopReadModel();
    EXPECT_EQ(model.ReadSTLFile(Write("a.stl", AsciiTetra()).c_str(), 0), 0);
    EXPECT_EQ(model.ReadSTLFile(Write("b.stl", BinarySTL(TWO_FACETS, 2)).c_str(), 0), 0);
    EXPECT_EQ(model.GetFacetsNum(), 0);
}

// A load monitor polls the facet count while the read runs and stops it half-way: the read
// gives 0 and keeps what it added. Run under ThreadSanitizer this shows the poll is no race.
TEST_F(STLFiles, StopFromAnotherThreadKeepsTheFacetsReadSoFar)
{
    CSTLModel source;
    AddGridBox(source, 1.0, 100, 100, 100, 0.0, 0.0, 0.0);
    const int nTotal = source.GetFacetsNum();
    const std::string path = Path("large.stl");
    ASSERT_EQ(source.SaveSTLFile(path.c_str(), 2), 1);

    CSTLModel model;
    // The loop ends only when 1000 facets have been added, so the source mesh must hold more than
    // that, or the join below would wait forever.
    std::thread monitor([&model] {
        while (model.GetFacetsNum() < 1000)
            std::this_thread::yield();
        model.StopReadModel();
    });
    const int nResult = model.ReadSTLFile(path.c_str(), 0);
    monitor.join();
    EXPECT_EQ(nResult, 0);
    EXPECT_GE(model.GetFacetsNum(), 1000);
    // Fewer facets than the source shows that the stop arrived before the end. The next check
    // compares the counter that the monitor polls with a count over the surfaces, which must agree
    // after an early end too.
    EXPECT_LT(model.GetFacetsNum(), nTotal);
    EXPECT_EQ(model.GetFacetsNum(), model.CountSurfaceFacets());
}

TEST_F(STLFiles, LongFileNamesAreKeptWhole)
{
    CSTLModel model;
    Write("tetra.stl", AsciiTetra());
    // Each "/." names the same folder again, so the path grows by two characters a round without
    // needing deep folders. It ends up over 300 characters long and still leads to the file
    // written above.
    std::string longPath = m_folder;
    while (longPath.size() < 300)
        longPath += "/.";
    longPath += "/tetra.stl";
    ASSERT_EQ(model.ReadSTLFile(longPath.c_str(), 0), 1);
    EXPECT_EQ(model.m_Status.szFileName, longPath);
    EXPECT_EQ(model.GetFacetsNum(), 4);
}

TEST_F(STLFiles, SaveModesAndPaths)
{
    CSTLModel model;
    const std::string path = Write("tetra.stl", AsciiTetra());
    ASSERT_EQ(model.ReadSTLFile(path.c_str(), 0), 1);
    // Mode 1 is refused before a file is created; mode 2 writes binary. A folder that does not
    // exist also gives 0.
    EXPECT_EQ(model.SaveSTLFile(Path("ascii.stl").c_str(), 1), 0);
    EXPECT_FALSE(Exists(Path("ascii.stl")));
    EXPECT_EQ(model.SaveSTLFile(Path("no/such/folder.stl").c_str(), 2), 0);
    // An empty path writes back to the file the model came from, now as binary.
    ASSERT_EQ(model.SaveSTLFile("", 2), 1);
    EXPECT_EQ(CSTLModel::GetSTLType(path.c_str()), 2);
    CSTLModel back;
    ASSERT_EQ(back.ReadSTLFile(path.c_str(), 0), 1);
    EXPECT_EQ(FacetsOf(back), FacetsOf(model));
}

TEST_F(STLFiles, HeaderOfAnyFile)
{
    CSTLModel model;
    std::string bytes(100, 'h');
    bytes.replace(0, 5, "hello");
    ASSERT_EQ(model.ReadSTLHeader(Write("h.stl", bytes).c_str()), 1);
    // The header is the first 80 of the 100 bytes: "hello" and 75 letters h. The file is no valid
    // STL, which ReadSTLHeader does not mind.
    EXPECT_EQ(std::string(model.m_Status.szHeader), std::string(80, 'h').replace(0, 5, "hello"));
    EXPECT_EQ(model.ReadSTLHeader(Path("missing").c_str()), 0);
}

TEST_F(STLFiles, EveryTruncationIsHandled)
{
    // An ASCII file cut inside a facet's first five lines is refused; cut after them, the facets
    // up to there are read. A binary file cut anywhere past its count is refused, also where no
    // byte with the high bit is left in it.
    const std::string ascii = AsciiTetra();
    const std::string binary = BinarySTL(TWO_FACETS, 2);
    // The ASCII cuts start at 80, the shortest length that has a type, and the binary ones at 84,
    // right behind the count. That makes 411 and 100 files, each read into a new model.
    for (const std::string* pFile : {&ascii, &binary})
        for (std::size_t n = pFile == &binary ? 84 : 80; n < pFile->size(); ++n) {
            CSTLModel model;
            const int nResult = model.ReadSTLFile(Write("cut.stl", pFile->substr(0, n)).c_str(), 0);
            // Holds for both formats: a read either succeeds or adds nothing. With ASCII the
            // result depends on where the cut falls, so only binary gets the stricter check below.
            EXPECT_TRUE(nResult == 1 || model.GetFacetsNum() == 0) << n;
            if (pFile == &binary) {
                EXPECT_EQ(nResult, 0) << n;
            }
        }
}
