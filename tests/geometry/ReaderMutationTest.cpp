// Every file reader of the kernel is fed a few thousand damaged copies of valid files: bytes
// changed, counts made huge, pieces cut out, repeated or inserted, the file cut short. A reader
// may accept a copy or refuse it, but it must neither crash nor read or write outside its memory
// (the sanitizer build checks that), and a mesh reader that refuses a file adds nothing.
#include "LegacyMeshFileAccess.h"
#include "LoopBuilders.h"
#include "ModelFileFixture.h"

#include "geometry/CLayerModel.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A deterministic generator of damaged copies of one file.
class CMutator {
public:
    // The seed fixes the whole sequence of mutants, so a failing one can be made again.
    explicit CMutator(std::uint32_t nSeed) : m_random(nSeed) {}

    // Works on a copy and stacks one to four changes, each drawn for the bytes the previous one
    // left. The result can be empty.
    std::string Mutate(const std::string& original)
    {
        std::string bytes = original;
        const int nChanges = Below(4) + 1;
        for (int i = 0; i < nChanges; ++i)
            Change(bytes);
        return bytes;
    }

private:
    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would otherwise divide by zero. Plain
    // modulo also gives the same numbers with every standard library, which
    // std::uniform_int_distribution does not promise.
    int Below(std::size_t n) { return static_cast<int>(m_random() % (n == 0 ? 1 : n)); }
    std::size_t Position(const std::string& bytes) { return static_cast<std::size_t>(Below(bytes.size())); }

    void Change(std::string& bytes)
    {
        // A brace list has no terminating null, so sizeof counts exactly the bytes listed.
        static const char INTERESTING_BYTES[] = {'\0', '\x01', '\x7F', '\x80', '\xFF', '\n', '\r',
                                                 ' ',  '/',    ',',    '-',    '.',    'e',  '"'};
        static const std::uint32_t INTERESTING_WORDS[] = {
            0, 1, 2, 0x7F, 0xFFFF, 0x00FFFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x7FC00000u /* NaN */};
        // An earlier change may have cut or erased everything. There is then no byte to overwrite,
        // so one is added instead.
        if (bytes.empty()) {
            bytes.push_back(INTERESTING_BYTES[Below(sizeof(INTERESTING_BYTES))]);
            return;
        }
        switch (Below(8)) {
        case 0:
            bytes[Position(bytes)] = static_cast<char>(m_random());
            break;
        case 1:
            bytes[Position(bytes)] = INTERESTING_BYTES[Below(sizeof(INTERESTING_BYTES))];
            break;
        case 2: {
            const std::uint32_t nWord = INTERESTING_WORDS[Below(std::size(INTERESTING_WORDS))];
            const std::size_t nAt = Position(bytes);
            // Written low byte first and clipped at the end of the data: 0x7FC00000 becomes 00 00
            // C0 7F, and with two bytes left only 00 00 is written.
            for (std::size_t k = 0; k < 4 && nAt + k < bytes.size(); ++k)
                bytes[nAt + k] = static_cast<char>(nWord >> (8 * k));
            break;
        }
        case 3:
            // The position is below the size, so at least one byte goes, and position 0 leaves
            // nothing.
            bytes.resize(Position(bytes));
            break;
        case 4: {
            const std::size_t nAt = Position(bytes);
            // Removes 1 to 64 bytes; erase stops at the end of the string when fewer remain.
            bytes.erase(nAt, static_cast<std::size_t>(Below(64) + 1));
            break;
        }
        case 5: {
            const std::size_t nAt = Position(bytes);
            // The piece is copied before the insertion and goes to a position drawn separately, so
            // a record can turn up twice or inside another one.
            const std::string piece = bytes.substr(nAt, static_cast<std::size_t>(Below(64) + 1));
            bytes.insert(Position(bytes), piece);
            break;
        }
        // Inserts 1 to 16 random bytes, which shifts all later fields away from their expected
        // offsets.
        case 6: {
            std::string piece(static_cast<std::size_t>(Below(16) + 1), '\0');
            for (char& c : piece)
                c = static_cast<char>(m_random());
            bytes.insert(Position(bytes), piece);
            break;
        }
        default: {
            // A digit changed: numbers in text stay numbers but change their size.
            const std::size_t nAt = Position(bytes);
            // A digit may be replaced by itself. A 9 in place of a separator joins two numbers: "1
            // 2" becomes "192".
            if (bytes[nAt] >= '0' && bytes[nAt] <= '9')
                bytes[nAt] = static_cast<char>('0' + Below(10));
            else
                bytes[nAt] = '9';
            break;
        }
        }
    }

    std::mt19937 m_random;
};

constexpr int MUTANTS_PER_FIXTURE = 400;

// Feed does the writing and looping for any kind of file; FeedMeshReader wraps it with the checks
// that hold for all mesh readers.
class ReaderMutation : public ModelFileTest {
protected:
    // Feeds the fixture and its mutants to read (which gets the path of each) under one name.
    void Feed(const std::string& fixture, std::uint32_t nSeed,
              const std::function<void(const std::string&)>& read)
    {
        const std::string path = Path("mutant");
        // The undamaged fixture goes first, under the same checks as its mutants.
        read(Write("mutant", fixture));
        CMutator mutator(nSeed);
        for (int i = 0; i < MUTANTS_PER_FIXTURE; ++i) {
            Write("mutant", mutator.Mutate(fixture));
            read(path);
            // Stops before the next Write replaces the failing mutant, and keeps one fault from
            // being reported hundreds of times. HasFailure covers the whole test, so a failure in
            // an earlier Feed also ends later ones after their first mutant.
            if (HasFailure())
                return;
        }
    }

    // A mesh reader either reads or refuses and adds nothing.
    void FeedMeshReader(const std::string& fixture, std::uint32_t nSeed,
                        const std::function<int(CSTLModel&, const std::string&)>& read)
    {
        Feed(fixture, nSeed, [&](const std::string& path) {
            // A new model for each file starts without facets, so a count of 0 after a refusal
            // means nothing was added. The save below must succeed for that empty model too.
            CSTLModel model;
            const int nResult = read(model, path);
            if (nResult == 0) {
                EXPECT_EQ(model.GetFacetsNum(), 0);
            }
            // Whatever was read must be usable: the writers walk every facet of it.
            EXPECT_EQ(model.SaveSTLFile(Path("back.stl").c_str(), 2), 1);
        });
    }

    // A closed box of 20 facets.
    static void BuildMesh(CSTLModel& model) { AddGridBox(model, 0.5, 2, 1, 1, -1.25, 3, 0.75); }
};

// Writes the facets as ASCII STL with CRLF line ends. The normal is 0 0 1 for every facet,
// whatever its corners are.
std::string AsciiSTL(const CSTLModel& model)
{
    std::string text = "solid box\r\n";
    auto number = [&text](double d) {
        char buffer[32];
        // to_chars gives the shortest text that reads back as the same double, at most 24
        // characters, independent of the locale. It writes no terminator, so the text ends at
        // r.ptr.
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), d);
        text += ' ';
        text.append(buffer, r.ptr);
    };
    for (const Corners& c : FacetsOf(model)) {
        text += " facet normal 0 0 1\r\n  outer loop\r\n";
        for (int k = 0; k < 3; ++k) {
            text += "   vertex";
            for (int i = 0; i < 3; ++i)
                number(c[3 * k + i]);
            text += "\r\n";
        }
        text += "  endloop\r\n endfacet\r\n";
    }
    return text + "endsolid box\r\n";
}

// Corners are not shared: each facet writes three vertices of its own, and triangle f refers to
// 3f, 3f + 1 and 3f + 2, counted from 0. Facet 2 thus uses vertices 6, 7 and 8.
std::string ThreeMfText(const CSTLModel& model)
{
    const std::vector<Corners> facets = FacetsOf(model);
    std::string text = "<?xml version=\"1.0\"?>\n<model>\n<mesh>\n<vertices>\n";
    for (const Corners& c : facets)
        for (int k = 0; k < 3; ++k)
            text += "<vertex x=\"" + std::to_string(c[3 * k]) + "\" y=\"" + std::to_string(c[3 * k + 1]) +
                    "\" z=\"" + std::to_string(c[3 * k + 2]) + "\" />\n";
    text += "</vertices>\n<triangles>\n";
    for (std::size_t f = 0; f < facets.size(); ++f)
        text += "<triangle v1=\"" + std::to_string(3 * f) + "\" v2=\"" + std::to_string(3 * f + 1) +
                "\" v3=\"" + std::to_string(3 * f + 2) + "\" />\n";
    return text + "</triangles>\n</mesh>\n</model>\n";
}

// Two layers of a square with a hole, an open path and hatches.
void BuildLayers(CLayerModel& model)
{
    for (int k = 0; k < 2; ++k) {
        auto* pLayer = new CLayer;
        pLayer->m_dZ = 0.25 * (k + 1);
        pLayer->AddRawLoop(MakeSquare(0, 0, 20, 20));
        pLayer->AddRawLoop(MakeSquare(5, 5, 10, 10));
        // Called before the open path is added, so it works on the two closed squares only.
        pLayer->MakeTopology(1);
        pLayer->AddRawLoop(MakeLoop({{30, 0.5}, {31.375, 2}, {33, -1.5}}, 0));
        // The two hatch edges run in opposite directions, and the next hatch has negative
        // coordinates, so signed values reach the file as well.
        pLayer->m_HatchList.AddTail(MakeHatch(5, {CEdge2D({1, 1}, {19, 1}), CEdge2D({19, 1.5}, {1, 1.5})}));
        pLayer->m_HatchList.AddTail(MakeHatch(1000, {CEdge2D({-2.5, -2}, {22.5, -2})}));
        pLayer->GetBoundBox();
        // The layer is handed to the model and not deleted here.
        model.AddTailLayer(pLayer);
    }
}

} // namespace

TEST_F(ReaderMutation, BinaryAndAsciiSTL)
{
    CSTLModel mesh;
    BuildMesh(mesh);
    ASSERT_EQ(mesh.SaveSTLFile(Path("box.stl").c_str(), 2), 1);
    auto read = [](CSTLModel& model, const std::string& path) { return model.ReadSTLFile(path.c_str(), 0); };
    // The fixture is read into memory once; mutants go to a file of their own, so box.stl stays as
    // saved.
    FeedMeshReader(Read(Path("box.stl")), 1, read);
    FeedMeshReader(AsciiSTL(mesh), 2, read);
}

TEST_F(ReaderMutation, CompressedMesh)
{
    CSTLModel mesh;
    BuildMesh(mesh);
    auto read = [](CSTLModel& model, const std::string& path) { return model.ReadCSMFile1(path.c_str(), 0); };
    // The third argument selects the coordinate form: 1 asks for quantised 16-bit values, 0 below
    // for floats. The two have different record sizes, so each gets its own mutants.
    ASSERT_EQ(mesh.ExtractFacetForCSM(1, Path("q.qv3").c_str(), 1, nullptr, 0), 1);
    FeedMeshReader(Read(Path("q.qv3")), 3, read);
    ASSERT_EQ(mesh.ExtractFacetForCSM(1, Path("f.qv3").c_str(), 0, nullptr, 0), 1);
    FeedMeshReader(Read(Path("f.qv3")), 4, read);
    // A CSM5.0 file: the mutants that matter change the bytes after its long header.
    std::string header(4096, '\0');
    // The version text makes the reader take the data from offset 4096, so the header must have
    // exactly that length.
    header.replace(0, 6, "CSM5.0");
    ASSERT_EQ(mesh.ExtractFacetForCSM(1, Path("l.qv3").c_str(), 1, header.data(), 4096), 1);
    const std::string body = Read(Path("l.qv3")).substr(4096);
    // Plain Feed is used because the mutated file holds only the body. The callback puts the
    // intact header back in front, in a second file, and checks a refusal itself.
    Feed(body, 5, [&](const std::string& path) {
        CSTLModel model;
        if (read(model, Write("long.qv3", header + Read(path))) == 0) {
            EXPECT_EQ(model.GetFacetsNum(), 0);
        }
    });
}

TEST_F(ReaderMutation, OlderMeshForms)
{
    CSTLModel mesh;
    BuildMesh(mesh);
    ASSERT_EQ(LegacyMeshFileAccess::Save(mesh, Path("plain.ksm")), 1);
    // The fixture comes from the matching Save, so the undamaged bytes are in the form this reader
    // expects.
    FeedMeshReader(Read(Path("plain.ksm")), 6, LegacyMeshFileAccess::Read);
    FeedMeshReader(ThreeMfText(mesh), 7, [](CSTLModel& model, const std::string& path) {
        return model.Read3DMFModel(path.c_str());
    });
}

TEST_F(ReaderMutation, CLILayerFiles)
{
    CLayerModel layers;
    BuildLayers(layers);
    // Each mode is written and then read with the same number, and seeds 11 to 13 give each its
    // own mutants.
    for (int nMode = 1; nMode <= 3; ++nMode) {
        const std::string file = Path("layers" + std::to_string(nMode) + ".cli");
        ASSERT_EQ(layers.SaveCLIFile(file.c_str(), nMode), 1);
        Feed(Read(file), 10 + static_cast<std::uint32_t>(nMode), [&](const std::string& path) {
            CLayerModel model;
            // A refused layer file must leave the model without layers, the same rule as for
            // meshes.
            if (model.ReadCLI(path.c_str(), nMode) == 0) {
                EXPECT_EQ(model.GetLayerCount(), 0);
                return;
            }
            // GetNextLayer moves pos on, and the loop ends when it becomes null. Building the loop
            // lists makes use of what was accepted, so damaged values that got through are
            // exercised too.
            for (KS__POSITION pos = model.GetHeadLayerPos(); pos;) {
                if (CLayer* pLayer = model.GetNextLayer(pos))
                    pLayer->BuildLoopList();
            }
        });
    }
}
