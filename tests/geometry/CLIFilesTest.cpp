/*
 * Checks how layer models are written to and read from CLI files in three forms: ASCII (1), binary
 * (2) and COC (3). Models built from SampleLayer are saved, read back in file form, where layers
 * are fetched from the open file on demand, and compared as LayerView copies. The copies matter
 * because a model in file form hands out one scratch layer, which its next read overwrites. Other
 * tests compare exact bytes, or feed foreign, damaged and truncated files and demand that a
 * refusal changes neither the model nor the target file.
 */
#include "LoopBuilders.h"
#include "ModelFileFixture.h"

#include "geometry/CLayerModel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a layer holds, in the order a reader gives it back.
struct LoopView {
    int nID;
    // Uses the same numbers as the files: 1 for anticlockwise, 0 for clockwise, 2 for open.
    int nDirect;
    int bClosed;
    std::vector<CPoint2D> points;
};

struct HatchView {
    int nID;
    std::vector<CEdge2D> edges;
};

// Holds copies of the coordinates, so it stays valid after the layer it was taken from is
// overwritten or deleted.
struct LayerView {
    double z;
    std::vector<LoopView> loops;
    std::vector<HatchView> hatches;
};

// Copies a layer into a LayerView. BuildLoopList first turns the loop tree into the flat
// m_LoopList that the loops are taken from, which is why the layer cannot be const.
LayerView ViewOf(CLayer& layer)
{
    LayerView view{layer.m_dZ, {}, {}};
    layer.BuildLoopList();
    for (tagLoopTreeNode* pLoop : LoopsOf(layer.m_LoopList))
        view.loops.push_back({pLoop->nID, pLoop->nDirect, pLoop->bClosed, PointsOf(pLoop)});
    for (CHatch* pHatch : HatchesOf(layer))
        view.hatches.push_back({pHatch->m_nID, EdgesOf(pHatch)});
    return view;
}

// Coordinates are exact (multiples of 1/8), so every form gives them back unchanged.
void ExpectSameLayer(const LayerView& actual, const LayerView& expected)
{
    EXPECT_EQ(actual.z, expected.z);
    // Sizes are asserted, not just expected: a shorter list must end the function before the loop
    // below indexes past its end. The assertion leaves only this function, so the calling test
    // goes on.
    ASSERT_EQ(actual.loops.size(), expected.loops.size());
    for (std::size_t i = 0; i < expected.loops.size(); ++i) {
        const LoopView& a = actual.loops[i];
        const LoopView& e = expected.loops[i];
        EXPECT_EQ(a.nID, e.nID) << "loop " << i;
        EXPECT_EQ(a.nDirect, e.nDirect) << "loop " << i;
        EXPECT_EQ(a.bClosed, e.bClosed) << "loop " << i;
        ASSERT_EQ(a.points.size(), e.points.size()) << "loop " << i;
        for (std::size_t k = 0; k < e.points.size(); ++k) {
            EXPECT_EQ(a.points[k].x, e.points[k].x) << "loop " << i << " point " << k;
            EXPECT_EQ(a.points[k].y, e.points[k].y) << "loop " << i << " point " << k;
        }
    }
    ASSERT_EQ(actual.hatches.size(), expected.hatches.size());
    for (std::size_t i = 0; i < expected.hatches.size(); ++i) {
        EXPECT_EQ(actual.hatches[i].nID, expected.hatches[i].nID) << "hatch " << i;
        ASSERT_EQ(actual.hatches[i].edges.size(), expected.hatches[i].edges.size()) << "hatch " << i;
        for (std::size_t k = 0; k < expected.hatches[i].edges.size(); ++k) {
            const CEdge2D& a = actual.hatches[i].edges[k];
            const CEdge2D& e = expected.hatches[i].edges[k];
            EXPECT_EQ(a.pt1.x, e.pt1.x);
            EXPECT_EQ(a.pt1.y, e.pt1.y);
            EXPECT_EQ(a.pt2.x, e.pt2.x);
            EXPECT_EQ(a.pt2.y, e.pt2.y);
        }
    }
}

// Layer k of the sample model: a square with a hole (a tree of two loops), an open path whose
// direction was judged, part and support hatches and a hatch without segments.
CLayer* SampleLayer(int k)
{
    auto* pLayer = new CLayer;
    // Heights are multiples of 0.25, which the two decimals of an ASCII layer line hold exactly:
    // layer 0 lies at 0.25, layer 3 at 1.
    pLayer->m_dZ = 0.25 * (k + 1);
    // Shifts the squares by 1/8 per layer, so that layers differ in their loops as well as their
    // height and a mix-up shows. The three decimals of ASCII coordinates hold 0.125 exactly.
    const double d = 0.125 * k;
    pLayer->AddRawLoop(MakeSquare(d, 0, 20 + d, 20));
    pLayer->AddRawLoop(MakeSquare(5 + d, 5, 10 + d, 10));
    pLayer->MakeTopology(1);
    // Added after MakeTopology, so the ID and direction set by hand are the ones that stay.
    tagLoopTreeNode* pOpen = MakeLoop({{30, 0.5}, {31.375, 2}, {33, -1.5}}, 0);
    pOpen->nID = 3;
    pOpen->nDirect = LOOP_ANTICLOCKWISE;
    pLayer->AddRawLoop(pOpen);
    pLayer->m_HatchList.AddTail(MakeHatch(5, {CEdge2D({1, 1}, {19, 1}), CEdge2D({19, 1.5}, {1, 1.5})}));
    // This hatch tells the forms apart: ASCII drops it, while binary and COC bring it back with no
    // segments.
    pLayer->m_HatchList.AddTail(new CHatch(7));
    pLayer->m_HatchList.AddTail(MakeHatch(1000, {CEdge2D({-2.5, -2}, {22.5, -2})}));
    // Taken last, so that the hatches put straight into m_HatchList are covered too.
    pLayer->GetBoundBox();
    return pLayer;
}

void BuildSampleModel(CLayerModel& model, int nLayers)
{
    for (int k = 0; k < nLayers; ++k)
        model.AddTailLayer(SampleLayer(k));
}

// What a layer of the sample model reads back as in a mode: every loop flat, the tree's
// pre-order kept, open loops with direction 2; ASCII leaves out empty hatches.
LayerView ExpectedAfterReading(CLayer& layer, int nMode)
{
    LayerView view = ViewOf(layer);
    for (LoopView& loop : view.loops)
        if (!loop.bClosed)
            loop.nDirect = LOOP_OPEN;
    if (nMode == 1)
        std::erase_if(view.hatches, [](const HatchView& h) { return h.edges.empty(); });
    return view;
}

// Runs a writer on a temporary file and returns the bytes it wrote. The length is the file
// position after writing, so the writer has to leave the position at its end. Callers put an
// EXPECT on the writer's result inside the callback; compared with an empty string, the bytes then
// show that a call wrote nothing at all.
std::string WriteToString(const std::function<void(std::FILE*)>& write)
{
    std::FILE* fp = std::tmpfile();
    write(fp);
    std::fflush(fp);
    std::string bytes(static_cast<std::size_t>(std::ftell(fp)), '\0');
    std::rewind(fp);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    std::fclose(fp);
    return bytes;
}

class CLIFiles : public ModelFileTest {};

TEST_F(CLIFiles, AsciiHeaderLines)
{
    CLayerModel model;
    // The count of 3 is written as given, though the model is still empty. The calls with 0 below
    // take the model's own count, which is 2 by then.
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveCLIHead(fp, 1, 3), 1); }),
              "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/3\n$$HEADEREND\n$$GEOMETRYSTART\n");
    BuildSampleModel(model, 2);
    // Binary and COC headers end without a line feed, because the first record starts at the very
    // next byte. Only the ASCII header goes on to $$GEOMETRYSTART.
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveCLIHead(fp, 2, 0), 1); }),
              "$$HEADERSTART\n$$BINARY\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/2\n$$HEADEREND");
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveCLIHead(fp, 3, 0), 1); }),
              "$$HEADERSTART\n$$COC\n$$UNITS/1\n$$VERSION/200\n$$LAYERS/2\n$$HEADEREND");
    // An unknown form is refused before a single byte goes out.
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveCLIHead(fp, 4, 0), 0); }), "");
}

TEST_F(CLIFiles, AsciiLayerLines)
{
    CLayer layer;
    layer.m_dZ = 0.2;
    layer.AddRawLoop(MakeSquare(0, 0, 1, 1));
    layer.MakeTopology(1);
    tagLoopTreeNode* pOpen = MakeLoop({{2, 0.5}, {3.25, -1}}, 0);
    pOpen->nID = 4;
    pOpen->nDirect = LOOP_ANTICLOCKWISE;
    layer.AddRawLoop(pOpen);
    layer.m_HatchList.AddTail(new CHatch(8));
    layer.m_HatchList.AddTail(MakeHatch(1001, {CEdge2D({0, 0}, {1, 0.5}), CEdge2D({1, 1}, {0, 1})}));

    // Heights get two decimals and coordinates three, the square's first point is repeated as its
    // fifth, and the empty hatch 8 leaves no line.
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(layer.WriteCLIFile(fp, 1), 1); }),
              "$$LAYER/0.20 \n"
              "$$POLYLINE/1 1 5  0.000 0.000 1.000 0.000 1.000 1.000 0.000 1.000 0.000 0.000\n"
              "$$POLYLINE/4 2 2  2.000 0.500 3.250 -1.000\n"
              "$$HATCHES/1001 2     0.000 0.000 1.000 0.500 1.000 1.000 0.000 1.000\n");
}

TEST_F(CLIFiles, AsciiLoopsFollowTheTreeAndSkipLoopsWithoutPoints)
{
    CLayer layer;
    layer.m_dZ = 1;
    auto* pEmpty = new tagLoopTreeNode(0);
    // Hangs below a loop without points, so it is left out together with its parent: no line for
    // this square appears in the text.
    pEmpty->childList.AddTail(MakeSquare(0, 0, 1, 1));
    layer.AddRawLoop(pEmpty);
    tagLoopTreeNode* pOuter = MakeSquare(0, 0, 4, 4);
    pOuter->nID = 2;
    tagLoopTreeNode* pHole = MakeSquare(1, 1, 2, 2, true);
    pHole->nID = 3;
    pHole->nDirect = LOOP_CLOCKWISE;
    pOuter->nDirect = LOOP_ANTICLOCKWISE;
    // The hole follows its parent as a line of its own, with direction 0 against the parent's 1.
    // Nothing in the text says which loop it belongs to.
    pOuter->childList.AddTail(pHole);
    layer.AddRawLoop(pOuter);

    const std::string text = WriteToString([&](std::FILE* fp) { layer.WriteCLIFile(fp, 1); });
    EXPECT_EQ(text, "$$LAYER/1.00 \n"
                    "$$POLYLINE/2 1 5  0.000 0.000 4.000 0.000 4.000 4.000 0.000 4.000 0.000 0.000\n"
                    "$$POLYLINE/3 0 5  1.000 1.000 1.000 2.000 2.000 2.000 2.000 1.000 1.000 1.000\n");
    // With mode 2 a loop's own writer reports success but writes nothing.
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(pOuter->WriteCLILoop(fp, 2), 1); }), "");
}

TEST_F(CLIFiles, BinaryLayerRecords)
{
    CLayer layer;
    layer.m_dZ = 0.5;
    tagLoopTreeNode* pOpen = MakeLoop({{1, 2}, {3, 4}}, 0);
    pOpen->nID = 6;
    pOpen->nDirect = LOOP_ANTICLOCKWISE;
    layer.AddRawLoop(pOpen);
    layer.m_HatchList.AddTail(new CHatch(9));
    layer.m_HatchList.AddTail(MakeHatch(1000, {CEdge2D({0.5, 1}, {1.5, 2})}));

    // The expected bytes are built record by record: a 16-bit command, then 32-bit integers and
    // floats. 127 starts a layer and carries its height, 130 is a polyline with ID, direction and
    // point count, and 132 is a hatch with ID and segment count.
    std::string expected;
    Put<std::uint16_t>(expected, 127);
    Put<float>(expected, 0.5f);
    Put<std::uint16_t>(expected, 130);
    // The open polyline goes out with direction 2 whatever direction it was given.
    for (std::int32_t n : {6, 2, 2})
        Put<std::int32_t>(expected, n);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f})
        Put<float>(expected, f);
    // Unlike in ASCII, the empty hatch keeps its record, with a count of 0 and no coordinates
    // after it.
    Put<std::uint16_t>(expected, 132);
    Put<std::int32_t>(expected, 9);
    Put<std::int32_t>(expected, 0);
    Put<std::uint16_t>(expected, 132);
    Put<std::int32_t>(expected, 1000);
    Put<std::int32_t>(expected, 1);
    for (float f : {0.5f, 1.0f, 1.5f, 2.0f})
        Put<float>(expected, f);
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(layer.WriteCLIFile(fp, 2), 1); }), expected);

    CLayerModel model;
    // A call without layer and file fails, whereas the unknown mode 5 counts as success with
    // nothing written. A caller cannot tell from the result alone that a layer went out.
    EXPECT_EQ(model.SaveLayer(nullptr, nullptr, 2), 0);
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveLayer(&layer, fp, 5), 1); }), "");
    EXPECT_EQ(WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveLayer(&layer, fp, 2), 1); }), expected);
}

TEST_F(CLIFiles, CocRecordsCarryKindAndDrawInTheirWords)
{
    CLayer layer;
    layer.m_dZ = 0.5;
    layer.AddRawLoop(MakeSquare(0, 0, 1, 1));
    layer.m_HatchList.AddTail(MakeHatch(5, {CEdge2D({0, 0}, {1, 1})}));
    const std::string bytes = WriteToString([&](std::FILE* fp) { EXPECT_EQ(layer.WriteCLIFile(fp, 3), 1); });

    // Walk the records: a layer start with its filler, a polyline of 5 points, one hatch.
    std::size_t at = 0;
    // Both readers copy with memcpy, because filler of varying length lets values fall at any
    // offset. They move at onwards, so the calls below have to follow the order of the file.
    auto word = [&] {
        std::uint16_t w;
        std::memcpy(&w, bytes.data() + at, 2);
        at += 2;
        return w;
    };
    auto real = [&] {
        float f;
        std::memcpy(&f, bytes.data() + at, 4);
        at += 4;
        return f;
    };
    // A word holds draw * 7 + kind. The draw is also added to the height, and that many filler
    // bytes follow it. With a draw of 20 the word would be 141: 141 % 7 = 1 is the layer kind, 141
    // / 7 = 20 the draw, the height is stored as 20.5, and 20 bytes are skipped.
    const std::uint16_t w1 = word();
    ASSERT_EQ(w1 % 7, 1);
    const unsigned r1 = w1 / 7;
    EXPECT_EQ(real() - r1, 0.5f);
    at += r1;
    const std::uint16_t w2 = word();
    ASSERT_EQ(w2 % 7, 2);
    // Steps over ID, direction and point count, 4 bytes each.
    at += 12;
    EXPECT_EQ(real() - w2 / 7, 0.0f);
    // Five points make ten floats. The first was compared above and the other nine are stepped
    // over.
    at += 9 * 4;
    const std::uint16_t w3 = word();
    ASSERT_EQ(w3 % 7, 3);
    // A hatch has no direction, so only 8 bytes stand before its four floats, against 12 for a
    // polyline.
    at += 8;
    EXPECT_EQ(real() - w3 / 7, 0.0f);
    at += 3 * 4;
    // Landing exactly on the end shows that the records hold no bytes beyond those counted here,
    // and that only the layer start has filler.
    EXPECT_EQ(at, bytes.size());
}

// The parameter is the form in which the sample model is first saved.
class CLIRoundTrip : public CLIFiles, public ::testing::WithParamInterface<int> {};

TEST_P(CLIRoundTrip, EveryLayerComesBackThroughTheFileForm)
{
    const int nMode = GetParam();
    constexpr int N = 12;
    CLayerModel source;
    BuildSampleModel(source, N);
    const std::string path = Path("model.cli");
    ASSERT_EQ(source.SaveCLIFile(path.c_str(), nMode), 1);

    CLayerModel model;
    // The second argument stays 1 for all three forms. The form is found from the file's header,
    // as GetFileMode shows below.
    ASSERT_EQ(model.ReadCLI(path.c_str(), 1), 1);
    EXPECT_EQ(model.m_bInMemory, 0);
    EXPECT_EQ(model.GetFileMode(), static_cast<unsigned>(nMode));
    EXPECT_EQ(model.m_nVersion, 200);
    EXPECT_EQ(model.m_dUnits, 1.0);
    ASSERT_EQ(model.GetLayerCount(), N);
    EXPECT_EQ(model.m_Box.ptMin, source.m_Box.ptMin);
    EXPECT_EQ(model.m_Box.ptMax, source.m_Box.ptMax);

    // By index, forwards and backwards: always the one scratch layer, read afresh.
    EXPECT_EQ(model.GetLayerAt(0), nullptr);
    EXPECT_EQ(model.GetLayerAt(N + 1), nullptr);
    std::vector<LayerView> expected;
    for (int k = 1; k <= N; ++k)
        expected.push_back(ExpectedAfterReading(*source.GetLayerAt(k), nMode));
    // The address stays the same while the contents change with every read, so each comparison has
    // to finish before the next layer is fetched. The source model is in memory and keeps a
    // separate object for each layer.
    CLayer* pScratch = model.GetLayerAt(N);
    ASSERT_NE(pScratch, nullptr);
    ExpectSameLayer(ViewOf(*pScratch), expected[N - 1]);
    int k = 0;
    // GetNextLayer gives the layer at pos and moves pos on. After the last layer pos is null,
    // which ends the loop with k at 12.
    for (KS__POSITION pos = model.GetHeadLayerPos(); pos; ++k) {
        CLayer* pLayer = model.GetNextLayer(pos);
        ASSERT_EQ(pLayer, pScratch);
        ExpectSameLayer(ViewOf(*pLayer), expected[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(k, N);
    // k still stands at 12, so it is lowered before use: the first step compares the last layer
    // with expected[11].
    for (KS__POSITION pos = model.GetTailLayerPos(); pos;) {
        --k;
        ExpectSameLayer(ViewOf(*model.GetPrevLayer(pos)), expected[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(k, 0);
    KS_CList<void*, void*> support;
    EXPECT_EQ(model.GetSupportAtLayer(2, &support), 1);

    // From the file form into another file and form, and back.
    const std::string copy = Path("copy.cli");
    // Each form is turned into the next one: 1 into 2, 2 into 3 and 3 into 1. The model being
    // saved is itself in file form, so its layers are read from one file while the other is
    // written.
    ASSERT_EQ(model.SaveCLIFile(copy.c_str(), nMode % 3 + 1), 1);
    CLayerModel again;
    ASSERT_EQ(again.ReadCLI(copy.c_str(), 1), 1);
    ASSERT_EQ(again.GetLayerCount(), N);
    for (int i = 1; i <= N; ++i) {
        LayerView view = expected[static_cast<std::size_t>(i - 1)];
        // Holds only for COC into ASCII, where the empty hatches get lost on the second trip. When
        // ASCII was the first form, expected has already dropped them.
        if (nMode % 3 + 1 == 1)
            std::erase_if(view.hatches, [](const HatchView& h) { return h.edges.empty(); });
        ExpectSameLayer(ViewOf(*again.GetLayerAt(i)), view);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CLIRoundTrip, ::testing::Values(1, 2, 3), [](const ::testing::TestParamInfo<int>& info) {
        // Gives the instances readable names in place of GoogleTest's plain numbers 0, 1 and 2.
        return std::string(info.param == 1 ? "Ascii" : info.param == 2 ? "Binary" : "Coc");
    });

// The file form reads a file in blocks: with layers of very different sizes in a file many
// blocks long, layers start anywhere in a block and the big ones span several. Every layer reads
// back the same whichever order they are visited in.
TEST_F(CLIFiles, LayersAcrossReadBlocksReadBackInAnyOrder)
{
    constexpr int N = 24;
    CLayerModel source;
    for (int k = 0; k < N; ++k) {
        CLayer* pLayer = SampleLayer(k);
        // Every third layer, from k = 1 to k = 22, gets a hatch of 400 * k + 7 segments, so 407 up
        // to 8807. At 16 bytes a segment in binary the largest takes about 141 kB, while the
        // layers beside it take a few hundred bytes.
        if (k % 3 == 1) {
            auto* pHatch = new CHatch(9);
            for (int i = 0; i < 400 * k + 7; ++i)
                pHatch->AddTail(CEdge2D({0.125 * i, 1}, {0.125 * i, 2.5}));
            pLayer->m_HatchList.AddTail(pHatch);
            // The box taken in SampleLayer does not cover the new hatch, so it is taken again
            // before the layer joins the model, whose own box is compared further down.
            pLayer->GetBoundBox();
        }
        source.AddTailLayer(pLayer);
    }
    std::vector<int> order;
    for (int i = 1; i <= N; ++i)
        order.push_back(i);
    for (int i = N; i >= 1; --i)
        order.push_back(i);
    // 7 and 24 share no factor, so this jumps through every layer exactly once: 1, 8, 15, 22, 5
    // and so on.
    for (int i = 0; i < N; ++i)
        order.push_back(i * 7 % N + 1);

    for (int nMode : {1, 2, 3}) {
        SCOPED_TRACE(nMode);
        const std::string path = Path("large.cli");
        ASSERT_EQ(source.SaveCLIFile(path.c_str(), nMode), 1);
        // The added hatches come to 36,856 segments, about 590 kB in binary. The bound keeps the
        // test meaningful: a much smaller file might no longer be many read blocks long.
        ASSERT_GT(Read(path).size(), 300000u);
        CLayerModel model;
        ASSERT_EQ(model.ReadCLI(path.c_str(), 1), 1);
        ASSERT_EQ(model.GetLayerCount(), N);
        EXPECT_EQ(model.m_Box.ptMin, source.m_Box.ptMin);
        EXPECT_EQ(model.m_Box.ptMax, source.m_Box.ptMax);
        for (int i : order) {
            SCOPED_TRACE(i);
            CLayer* pLayer = model.GetLayerAt(i);
            ASSERT_NE(pLayer, nullptr);
            ExpectSameLayer(ViewOf(*pLayer), ExpectedAfterReading(*source.GetLayerAt(i), nMode));
        }
    }
}

TEST_F(CLIFiles, SavingIsRepeatableAndRefusesTheOpenFile)
{
    CLayerModel source;
    BuildSampleModel(source, 3);
    const std::string first = Path("a.cli");
    const std::string second = Path("b.cli");
    // COC mixes a drawn number into its words and coordinates, yet two saves of one model must
    // give the same bytes. The draws may therefore not depend on chance or time.
    ASSERT_EQ(source.SaveCLIFile(first.c_str(), 3), 1);
    ASSERT_EQ(source.SaveCLIFile(second.c_str(), 3), 1);
    EXPECT_EQ(Read(first), Read(second));

    CLayerModel model;
    ASSERT_EQ(model.ReadCLI(first.c_str(), 1), 1);
    const std::string before = Read(first);
    // The model still fetches its layers from this file, so writing there would destroy the data
    // it is reading. The save is refused even though another form is asked for, and the model
    // stays usable.
    EXPECT_EQ(model.SaveCLIFile(first.c_str(), 1), 0);
    EXPECT_EQ(Read(first), before);
    EXPECT_EQ(model.GetLayerCount(), 3);
    EXPECT_NE(model.GetLayerAt(3), nullptr);

    // A refused mode must not leave an empty file at the path.
    EXPECT_EQ(source.SaveCLIFile(Path("bad-mode.cli").c_str(), 0), 0);
    EXPECT_FALSE(Exists(Path("bad-mode.cli")));
    EXPECT_EQ(source.SaveCLIFile(Path("missing/x.cli").c_str(), 1), 0);
    EXPECT_EQ(source.SaveCLIFile(nullptr, 1), 0);
}

TEST_F(CLIFiles, AsciiLayerStopsAtTheNextLayerLine)
{
    const std::string first = "$$LAYER/0.10\n$$POLYLINE/1,1,3,0,0,1,0,0,0\n\n";
    const std::string second = "$$LAYER/0.20\n$$HATCHES/2,1,0,0,1,1\n";
    const std::string path = Write("two.cli", "$$GEOMETRYSTART\n" + first + second + "$$GEOMETRYEND\n");
    // Opened in binary mode so that ftell is a plain byte count, which the position checks below
    // rely on.
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    CLayer layer;
    // Units scale heights and coordinates alike: the height 0.10 becomes 0.2 and the point (1, 0)
    // becomes (2, 0).
    layer.m_dUnits = 2;
    EXPECT_EQ(layer.ReadCLIFile(fp, 1), 1);
    // 16 is the length of the $$GEOMETRYSTART line with its line feed. The reader passes over that
    // line, takes the polyline and the blank line after it, and stops in front of the second
    // $$LAYER, so that the next call can start there.
    EXPECT_EQ(std::ftell(fp), static_cast<long>(16 + first.size()));
    EXPECT_EQ(layer.m_dZ, 0.2);
    ASSERT_EQ(layer.m_RootLoopList.GetCount(), 1);
    const tagLoopTreeNode* pLoop = layer.m_RootLoopList.GetHead();
    EXPECT_EQ(pLoop->nDirect, LOOP_ANTICLOCKWISE);
    EXPECT_EQ(pLoop->bClosed, 1);
    EXPECT_EQ(pLoop->dZ, 0.2);
    EXPECT_EQ(PointsOf(pLoop).size(), 3u);
    EXPECT_PT(PointsOf(pLoop)[1], 2, 0);
    EXPECT_PT(layer.m_Box.ptMax, 2, 0);

    CLayer next;
    EXPECT_EQ(next.ReadCLIFile(fp, 1), 1);
    EXPECT_EQ(std::ftell(fp), static_cast<long>(16 + first.size() + second.size()));
    ASSERT_EQ(next.m_HatchList.GetCount(), 1);
    EXPECT_EQ(next.m_HatchList.GetHead()->m_nID, 2);
    CLayer none;
    // Only $$GEOMETRYEND is left, so there is no layer to read. An unknown mode fails as well.
    EXPECT_EQ(none.ReadCLIFile(fp, 1), 0);
    EXPECT_EQ(none.ReadCLIFile(fp, 4), 0);
    std::fclose(fp);
}

// A header as other programs write it (CRLF, extra keys, a unit of 5 micrometres) with the
// short binary commands, which this program reads but never writes.
TEST_F(CLIFiles, ForeignHeaderAndShortBinaryCommands)
{
    // The reader has to pass over the text before $$HEADERSTART, accept a version with something
    // after the number, and skip keys it has no use for. No line break follows $$HEADEREND, so the
    // first command begins at the next byte.
    std::string bytes = "junk before\r\n$$HEADERSTART\r\n$$BINARY\r\n$$UNITS/0.005\r\n$$VERSION/200,x\r\n"
                        "$$NOZZLE/2\r\n$$DATE/010203\r\n$$DIMENSION/0,0,0,1,1,1\r\n$$LAYERS/2\r\n$$HEADEREND";
    // 128 starts a layer with a 16-bit height in units: 40 * 0.005 = 0.2. The 127 further down
    // carries its height as a float: 80 * 0.005 = 0.4. Both kinds may stand in one file.
    Put<std::uint16_t>(bytes, 128);
    Put<std::uint16_t>(bytes, 40);
    Put<std::uint16_t>(bytes, 129);
    // ID 7, direction 0, two points. 0x0A0A is two line feed bytes, which a reader that treats the
    // data as lines of text would stumble over. As a number it is 2570, so x becomes 2570 * 0.005
    // = 12.85.
    for (std::uint16_t n : {7, 0, 2, 10, 20, 0x0A0A, 30})
        Put<std::uint16_t>(bytes, n);
    // 131 is the short hatch: ID 1001 and one segment from (0, 0) to (200, 400), whose end is (1,
    // 2) after scaling.
    Put<std::uint16_t>(bytes, 131);
    for (std::uint16_t n : {1001, 1, 0, 0, 200, 400})
        Put<std::uint16_t>(bytes, n);
    Put<std::uint16_t>(bytes, 127);
    Put<float>(bytes, 80.0f);
    CLayerModel model;
    ASSERT_EQ(model.ReadCLI(Write("foreign.cli", bytes).c_str(), 1), 1);
    EXPECT_EQ(model.GetFileMode(), 2u);
    EXPECT_EQ(model.m_dUnits, 0.005);
    EXPECT_EQ(model.m_nVersion, 200);
    EXPECT_EQ(model.m_nNozzle, 2);
    ASSERT_EQ(model.GetLayerCount(), 2);
    CLayer* pLayer = model.GetLayerAt(1);
    ASSERT_NE(pLayer, nullptr);
    EXPECT_DOUBLE_EQ(pLayer->m_dZ, 0.2);
    ASSERT_EQ(pLayer->m_LoopList.GetCount(), 1);
    const tagLoopTreeNode* pLoop = pLayer->m_LoopList.GetHead();
    EXPECT_EQ(pLoop->nID, 7);
    EXPECT_EQ(pLoop->nDirect, LOOP_CLOCKWISE);
    ASSERT_EQ(PointsOf(pLoop).size(), 2u);
    EXPECT_PT(PointsOf(pLoop)[1], 0x0A0A * 0.005, 0.15);
    ASSERT_EQ(pLayer->m_HatchList.GetCount(), 1);
    EXPECT_PT(EdgesOf(pLayer->m_HatchList.GetHead())[0].pt2, 1, 2);
    EXPECT_DOUBLE_EQ(model.GetLayerAt(2)->m_dZ, 0.4);

    CLayer layer;
    const std::int64_t nLength = static_cast<std::int64_t>(bytes.size());
    // The second argument is a byte offset into the open file. One past the end, a negative one
    // and a missing layer all fail.
    EXPECT_EQ(model.ReadLayer(&layer, nLength + 1), 0);
    EXPECT_EQ(model.ReadLayer(&layer, -1), 0);
    EXPECT_EQ(model.ReadLayer(nullptr, 0), 0);
    // Setting the mode by hand shows that it is looked at on each read: with 4 no layer is given
    // out, although the file is still open.
    model.m_nFileMode = 4;
    EXPECT_EQ(model.ReadLayer(&layer, nLength), 0);
    EXPECT_EQ(model.GetLayerAt(1), nullptr);
}

TEST_F(CLIFiles, NumbersIgnoreADecimalCommaLocale)
{
    // The C library's number functions follow the locale's decimal mark, so plain printf and
    // strtod would write 0,25 and stop reading at the point. Results are only collected while this
    // locale is in force, and checked after Restore.
    CommaDecimalLocale comma;

    CLayerModel source;
    BuildSampleModel(source, 2);
    const std::string path = Path("comma.cli");
    const int nSaved = source.SaveCLIFile(path.c_str(), 1);
    const std::string text = Read(path);
    CLayerModel model;
    // The height 1.5 times the units 0.5 gives 0.75. A parser that followed the locale would see 1
    // and 0 instead.
    const int nRead =
        model.ReadCLI(Write("units.cli", "$$HEADERSTART\n$$ASCII\n$$UNITS/0.5\n$$HEADEREND\n"
                                         "$$LAYER/1.5\n$$POLYLINE/1 1 2 2.5 1 1 1\n$$GEOMETRYEND\n")
                          .c_str(),
                      1);
    const double dUnits = model.m_dUnits;
    CLayer* pLayer = nRead ? model.GetLayerAt(1) : nullptr;
    const double z = pLayer ? pLayer->m_dZ : 0;

    comma.Restore();
    EXPECT_EQ(nSaved, 1);
    EXPECT_NE(text.find("$$LAYER/0.25 \n"), std::string::npos);
    EXPECT_NE(text.find(" 31.375 2.000 "), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
    EXPECT_EQ(nRead, 1);
    EXPECT_EQ(dUnits, 0.5);
    EXPECT_EQ(z, 0.75);
}

// A header for hand-made data in the forms without text. There is no line feed after $$HEADEREND,
// so a record can be appended directly.
std::string BinaryHeader(const char* szMode)
{
    return std::string("$$HEADERSTART\n") + szMode + "\n$$UNITS/1\n$$HEADEREND";
}

// A layer start for the binary form only. COC data begins a layer with CocWord instead, since its
// command and draw share one word.
std::string LayerStart(float z)
{
    std::string bytes;
    Put<std::uint16_t>(bytes, 127);
    Put<float>(bytes, z);
    return bytes;
}

// A binary polyline that may lie about its length: nCount is what the record claims, nPairs the
// number of points really put in. Every coordinate is x. Polyline(3, 3) is 2 + 12 + 24 = 38 bytes
// long.
std::string Polyline(std::int32_t nCount, int nPairs, float x = 1.0f)
{
    std::string bytes;
    Put<std::uint16_t>(bytes, 130);
    Put<std::int32_t>(bytes, 1);
    Put<std::int32_t>(bytes, 1);
    Put<std::int32_t>(bytes, nCount);
    for (int i = 0; i < 2 * nPairs; ++i)
        Put<float>(bytes, x);
    return bytes;
}

// Packs a draw r and a record kind the way COC does, so a draw of 20 with kind 1 gives 141.
// Nothing is checked, which lets the cases below use kinds and draws that are out of range.
std::string CocWord(unsigned r, unsigned nKind)
{
    std::string bytes;
    Put<std::uint16_t>(bytes, static_cast<std::uint16_t>(r * 7 + nKind));
    return bytes;
}

struct DamagedCase {
    const char* szName;
    std::string bytes;
};

TEST_F(CLIFiles, DamagedFilesAreRefusedAndLeaveTheModelUnchanged)
{
    const std::string ascii = "$$HEADERSTART\n$$ASCII\n$$HEADEREND\n$$GEOMETRYSTART\n";
    const std::string binary = BinaryHeader("$$BINARY");
    const std::string coc = BinaryHeader("$$COC");
    // Count and data agree here, so the NaN alone is the reason for the refusal.
    std::string badCoord = Polyline(1, 1, std::numeric_limits<float>::quiet_NaN());
    // The sizes decide which check is met. The cut polyline keeps 30 of its 38 bytes, so the third
    // point is missing. A draw of 53 comes with 100 bytes, more than the 4 + 53 it would use, so
    // only its range is wrong. A draw of 20 comes with 19 bytes of filler. In the last cases 1e300
    // * 1e10 passes the largest double and 1e30 * 1e10 the largest float.
    const DamagedCase cases[] = {
        {"empty", ""},
        {"no header start", "$$ASCII\n$$HEADEREND\n"},
        {"header without end", "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n"},
        {"units zero", "$$HEADERSTART\n$$UNITS/0\n$$HEADEREND\n"},
        {"units not a number", "$$HEADERSTART\n$$UNITS/one\n$$HEADEREND\n"},
        {"units with a decimal comma", "$$HEADERSTART\n$$UNITS/0,5\n$$HEADEREND\n"},
        {"version not a number", "$$HEADERSTART\n$$VERSION/\n$$HEADEREND\n"},
        {"unknown line between layers", ascii + "$$LAYER/1\n$$POLYGON/1 1 1 0 0\n$$LAYER/2\n$$GEOMETRYEND\n"},
        {"layer height not a number", ascii + "$$LAYER/high\n$$GEOMETRYEND\n"},
        {"polyline before any layer", ascii + "$$POLYLINE/1 1 1 0 0\n$$GEOMETRYEND\n"},
        {"ascii without its end", ascii + "$$LAYER/1\n$$POLYLINE/1 1 1 0 0\n"},
        {"cut polyline", binary + LayerStart(1) + Polyline(3, 3).substr(0, 30)},
        {"count beyond the file", binary + LayerStart(1) + Polyline(0x7FFFFFFF, 1)},
        {"negative count", binary + LayerStart(1) + Polyline(-1, 0)},
        {"unknown command", binary + LayerStart(1) + std::string("\xC8\x00", 2)},
        {"half a command", binary + LayerStart(1) + std::string("\x7F", 1)},
        {"coordinate not a number", binary + LayerStart(1) + badCoord},
        {"shape outside a layer", binary + Polyline(1, 1)},
        {"coc kind 0", coc + CocWord(3, 0) + std::string(4, '\0')},
        {"coc draw out of range", coc + CocWord(53, 1) + std::string(100, '\0')},
        {"coc filler cut short", coc + CocWord(20, 1) + std::string(4 + 19, '\0')},
        // Coordinates times the units must stay numbers, and in the binary forms floats.
        {"units times a layer height beyond any number",
         "$$HEADERSTART\n$$ASCII\n$$UNITS/1e300\n$$HEADEREND\n$$GEOMETRYSTART\n$$LAYER/"
         "1e10\n$$GEOMETRYEND\n"},
        {"units times a point beyond any number",
         "$$HEADERSTART\n$$UNITS/1e300\n$$HEADEREND\n$$LAYER/1\n$$POLYLINE/1 1 1 0 -1e10\n$$GEOMETRYEND\n"},
        {"units times a hatch beyond any number",
         "$$HEADERSTART\n$$UNITS/1e300\n$$HEADEREND\n$$LAYER/1\n$$HATCHES/1 1 0 0 1e10 0\n$$GEOMETRYEND\n"},
        {"binary layer height beyond a float",
         "$$HEADERSTART\n$$BINARY\n$$UNITS/1e30\n$$HEADEREND" + LayerStart(1e10f)},
        {"binary point beyond a float",
         "$$HEADERSTART\n$$BINARY\n$$UNITS/1e30\n$$HEADEREND" + LayerStart(1) + Polyline(1, 1, -1e10f)},
    };
    // The model starts with one layer in memory, and a refused read must leave it alone: the same
    // layer object, box, units and form, and no file kept open. A reader that filled the model
    // while still parsing would fail here.
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CLayerModel model;
        CLayer* pLayer = SampleLayer(0);
        model.AddTailLayer(pLayer);
        const CBoundBox3D box = model.m_Box;
        EXPECT_EQ(model.ReadCLI(Write("damaged.cli", c.bytes).c_str(), 1), 0);
        EXPECT_EQ(model.m_bInMemory, 1);
        EXPECT_EQ(model.m_pFile, nullptr);
        ASSERT_EQ(model.GetLayerCount(), 1);
        EXPECT_EQ(model.GetLayerAt(1), pLayer);
        EXPECT_EQ(model.m_Box.ptMin, box.ptMin);
        EXPECT_EQ(model.m_Box.ptMax, box.ptMax);
        EXPECT_EQ(model.m_dUnits, 1.0);
        EXPECT_EQ(model.GetFileMode(), 1u);
    }
    CLayerModel model;
    model.AddTailLayer(SampleLayer(0));
    EXPECT_EQ(model.ReadCLI(Path("missing.cli").c_str(), 1), 0);
    // A folder instead of a file. On Linux fopen may open one for reading, and only the first read
    // fails.
    EXPECT_EQ(model.ReadCLI(m_folder.c_str(), 1), 0);
    EXPECT_EQ(model.ReadCLI(nullptr, 1), 0);
    EXPECT_EQ(model.GetLayerCount(), 1);
    // There is no open file to take a header from while the model is in memory.
    EXPECT_EQ(model.ReadCLIHead(), 0);

    // A model reading from a file keeps that file when another one fails.
    CLayerModel source;
    BuildSampleModel(source, 3);
    const std::string good = Path("good.cli");
    ASSERT_EQ(source.SaveCLIFile(good.c_str(), 2), 1);
    CLayerModel reading;
    ASSERT_EQ(reading.ReadCLI(good.c_str(), 1), 1);
    // cases[2] is the header without its end, so a case inserted before it would change what is
    // tried here. The failed read must not close or replace good.cli, because the layers are still
    // fetched from it.
    EXPECT_EQ(reading.ReadCLI(Write("damaged.cli", cases[2].bytes).c_str(), 1), 0);
    EXPECT_EQ(reading.m_bInMemory, 0);
    EXPECT_EQ(reading.GetFileMode(), 2u);
    ASSERT_EQ(reading.GetLayerCount(), 3);
    EXPECT_NE(reading.GetLayerAt(3), nullptr);
}

// In file form positions run over the layer offsets, so edits of the layer list are refused;
// under the sanitizers this shows that nothing is freed or touched through such a position.
TEST_F(CLIFiles, FileFormRefusesLayerListEdits)
{
    CLayerModel source;
    BuildSampleModel(source, 3);
    const std::string path = Path("edits.cli");
    ASSERT_EQ(source.SaveCLIFile(path.c_str(), 2), 1);
    CLayerModel model;
    ASSERT_EQ(model.ReadCLI(path.c_str(), 1), 1);
    const LayerView last = ViewOf(*model.GetLayerAt(3));

    // Stays owned by the test, since every call that is offered it must refuse. A model that kept
    // the pointer and deleted it later would cause a double delete.
    auto pReplacement = std::make_unique<CLayer>();
    for (KS__POSITION pos = model.GetHeadLayerPos(); pos;) {
        // GetNextLayer moves pos on, so the position of the current entry is kept for the two
        // edits.
        const KS__POSITION at = pos;
        model.GetNextLayer(pos);
        model.SetLayerAt(at, pReplacement.get());
        model.RemoveLayerAt(at);
    }
    model.RemoveHeadLayer();
    model.RemoveTailLayer();
    // A layer put at the head would be where the next read reuses its scratch layer.
    EXPECT_EQ(model.AddHeadLayer(pReplacement.get()), nullptr);
    EXPECT_EQ(model.m_bInMemory, 0);
    ASSERT_EQ(model.GetLayerCount(), 3);
    for (int k = 1; k <= 3; ++k)
        ASSERT_NE(model.GetLayerAt(k), nullptr) << k;
    ExpectSameLayer(ViewOf(*model.GetLayerAt(3)), last);
    EXPECT_NE(model.GetLayerAt(1), pReplacement.get());
}

// A layer whose coordinates one form cannot hold is refused in that form, and the file is not
// left behind; the forms that can hold it write a file that reads back.
TEST_F(CLIFiles, LayersAFormCannotHoldAreRefusedWithoutAFileLeft)
{
    struct Unwritable {
        const char* szName;
        double dZ;
        double dX;
        // Expected results of SaveCLIFile for modes 1, 2 and 3, in that order.
        int nWritten[3];
    };
    const double dInf = std::numeric_limits<double>::infinity();
    // 1e39 is over the largest float, about 3.4e38, but fits a double, so ASCII alone can write
    // it. Infinity and NaN are refused in all three forms.
    const Unwritable cases[] = {
        {"point beyond a float", 1.0, 1e39, {1, 0, 0}},
        {"layer height beyond a float", -1e39, 1.0, {1, 0, 0}},
        {"point beyond any number", 1.0, -dInf, {0, 0, 0}},
        {"layer height not a number", std::numeric_limits<double>::quiet_NaN(), 1.0, {0, 0, 0}},
    };
    for (const Unwritable& c : cases) {
        SCOPED_TRACE(c.szName);
        CLayerModel model;
        // A layer that can be written goes first, so the trouble comes with the second one.
        model.AddTailLayer(SampleLayer(0));
        auto* pLayer = new CLayer;
        pLayer->m_dZ = c.dZ;
        pLayer->AddRawLoop(MakeLoop({{0, 0}, {c.dX, 1}, {1, 1}}));
        model.AddTailLayer(pLayer);
        for (int nMode = 1; nMode <= 3; ++nMode) {
            SCOPED_TRACE(nMode);
            const std::string path = Path("unwritable.cli");
            // Clears what an earlier mode or case wrote, which would otherwise be taken for a file
            // left behind by the refused save.
            std::remove(path.c_str());
            ASSERT_EQ(model.SaveCLIFile(path.c_str(), nMode), c.nWritten[nMode - 1]);
            if (c.nWritten[nMode - 1] == 0) {
                EXPECT_FALSE(Exists(path));
                // Saving the layer by itself is refused as a whole too: no part of a record may
                // reach the stream.
                EXPECT_EQ(
                    WriteToString([&](std::FILE* fp) { EXPECT_EQ(model.SaveLayer(pLayer, fp, nMode), 0); }),
                    "");
                continue;
            }
            // Only mode 1 gets this far. ASCII writes out all digits before the decimal point, so
            // even -1e39 reads back as the same double.
            CLayerModel back;
            ASSERT_EQ(back.ReadCLI(path.c_str(), nMode), 1);
            ASSERT_EQ(back.GetLayerCount(), 2);
            EXPECT_EQ(back.GetLayerAt(2)->m_dZ, c.dZ);
        }
    }
}

// A save that the writer refuses half-way (here a layer of a file whose units are huge, which
// the binary and COC forms cannot hold) leaves the file that was at the target as it was, byte
// for byte, and no temporary file beside it.
TEST_F(CLIFiles, RefusedSaveKeepsTheOldFile)
{
    const std::string source = Write("huge-units.cli", "$$HEADERSTART\n$$ASCII\n$$UNITS/1e300\n$$HEADEREND\n"
                                                       "$$GEOMETRYSTART\n$$LAYER/1\n"
                                                       "$$POLYLINE/1 2 3 0 0 1 0 1 1\n$$LAYER/2\n"
                                                       "$$POLYLINE/1 2 3 0 0 1 0 1 1\n$$GEOMETRYEND\n");
    CLayerModel model;
    ASSERT_EQ(model.ReadCLI(source.c_str(), 1), 1);
    ASSERT_EQ(model.GetLayerCount(), 2);
    const std::string old = "an older file at the target\r\n\x01\xfe";
    for (int nMode = 2; nMode <= 3; ++nMode) {
        SCOPED_TRACE(nMode);
        const std::string target = Write("target.cli", old);
        EXPECT_EQ(model.SaveCLIFile(target.c_str(), nMode), 0);
        EXPECT_EQ(Read(target), old);
        // The whole folder is listed and compared, so a leftover is caught whatever its name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"huge-units.cli", "target.cli"}));
    }
    const std::string target = Path("target.cli");
    // 1e300 still fits a double, so ASCII can save the very model that was refused above, and now
    // the old file at the same path is replaced.
    ASSERT_EQ(model.SaveCLIFile(target.c_str(), 1), 1);
    CLayerModel back;
    ASSERT_EQ(back.ReadCLI(target.c_str(), 1), 1);
    EXPECT_EQ(back.GetLayerCount(), 2);
}

// Visiting every layer by index walks each list node about once, in memory and in file form
// (10,000 empty layers), and index access follows every edit of the layer list.
TEST_F(CLIFiles, VisitingEveryLayerByIndexIsLinear)
{
    constexpr int nLayers = 10000;
    CLayerModel model;
    std::vector<CLayer*> layers;
    for (int k = 0; k < nLayers; ++k) {
        layers.push_back(new CLayer);
        layers.back()->m_dZ = 0.125 * (k + 1);
        model.AddTailLayer(layers.back());
    }
    const std::string path = Path("many-layers.cli");
    ASSERT_EQ(model.SaveCLIFile(path.c_str(), 2), 1);
    CLayerModel fileForm;
    ASSERT_EQ(fileForm.ReadCLI(path.c_str(), 1), 1);
    ASSERT_EQ(fileForm.GetLayerCount(), nLayers);

    for (CLayerModel* pModel : {&model, &fileForm}) {
        SCOPED_TRACE(pModel->m_bInMemory);
        // The counter keeps running over the model's life, so only the difference is compared.
        // Walking from the head for every layer would take about 50 million steps; the limit here
        // is 20,000.
        const std::int64_t nBefore = pModel->GetIndexSteps();
        for (int i = 1; i <= nLayers; ++i) {
            CLayer* pLayer = pModel->GetLayerAt(i);
            ASSERT_NE(pLayer, nullptr) << i;
            // Multiples of 1/8 up to 1250 are exact in a float, so the heights can be compared
            // without tolerance in the binary file form too.
            ASSERT_EQ(pLayer->m_dZ, 0.125 * i) << i;
        }
        EXPECT_EQ(pModel->GetLayerAt(nLayers + 1), nullptr);
        EXPECT_EQ(pModel->GetLayerAt(0), nullptr);
        EXPECT_LE(pModel->GetIndexSteps() - nBefore, 2 * nLayers);
    }

    // FindIndex counts from 0 and GetLayerAt from 1: this takes out layers[1], and layers[2]
    // becomes layer number 2. RemoveLayerAt does not delete the layer, so that is left to the
    // caller.
    model.RemoveLayerAt(model.m_LayerList.FindIndex(1));
    delete layers[1];
    EXPECT_EQ(model.GetLayerAt(2), layers[2]);
    auto* pReplacement = new CLayer;
    // With layers[1] gone, index 2 is the place of layers[3]. The layer that was replaced is again
    // the caller's to delete.
    model.SetLayerAt(model.m_LayerList.FindIndex(2), pReplacement);
    delete layers[3];
    EXPECT_EQ(model.GetLayerAt(3), pReplacement);
    // A new head moves every number up by one: the replacement goes from 3 to 4, and the count is
    // back at 10,000.
    model.AddHeadLayer(new CLayer);
    EXPECT_EQ(model.GetLayerAt(4), pReplacement);
    EXPECT_EQ(model.GetLayerAt(nLayers), layers.back());
    // Changes the list without going through the model, right after the tail was looked up. A
    // position remembered from that lookup would now point at a removed node, so index access has
    // to notice the change.
    delete model.m_LayerList.RemoveTail();
    EXPECT_EQ(model.GetLayerAt(nLayers), nullptr);
}

// Every cut of a valid file either fails or gives a model whose every layer reads back.
TEST_F(CLIFiles, EveryTruncationIsHandled)
{
    CLayerModel source;
    // Each layer makes five binary records: its start, two polylines and two hatches, the second
    // of them without segments.
    for (int k = 0; k < 2; ++k) {
        auto* pLayer = new CLayer;
        pLayer->m_dZ = k + 1;
        pLayer->AddRawLoop(MakeSquare(0, 0, 2, 2));
        pLayer->AddRawLoop(MakeLoop({{3, 0}, {4, 1}}, 0));
        pLayer->m_HatchList.AddTail(MakeHatch(2, {CEdge2D({0, 0}, {1, 1})}));
        pLayer->m_HatchList.AddTail(new CHatch(3));
        source.AddTailLayer(pLayer);
    }
    for (int nMode : {1, 2, 3}) {
        const std::string path = Path("cut.cli");
        ASSERT_EQ(source.SaveCLIFile(path.c_str(), nMode), 1);
        const std::size_t nSize = Read(path).size();
        // Binary files have no end mark: a cut after any of the 10 records but the last, or
        // right after the header, is a whole file of fewer shapes. ASCII files must end with
        // their end mark, whose line feed alone may be missing.
        int nAccepted = 0;
        // Runs from one byte short down to an empty file, so the same file can be shortened step
        // by step. The uncut file is not among the cuts.
        for (std::size_t n = nSize; n-- > 0;) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(n)), 0);
            CLayerModel model;
            if (!model.ReadCLI(path.c_str(), 1))
                continue;
            ++nAccepted;
            // The header still announces two layers, but a cut file may hold fewer, so the count
            // has to come from the records found.
            ASSERT_LE(model.GetLayerCount(), 2) << "mode " << nMode << " cut " << n;
            for (int k = 1; k <= model.GetLayerCount(); ++k)
                ASSERT_NE(model.GetLayerAt(k), nullptr) << "mode " << nMode << " cut " << n;
        }
        EXPECT_EQ(nAccepted, nMode == 1 ? 1 : 10) << "mode " << nMode;
    }
}

} // namespace
