/*
 * Draws box models through the process-wide model list and checks the pixels, GL state and buffer
 * names that result. The fixture makes its own context the view's context and stores the camera
 * matrix in the view, after which a test puts models on the list, draws a pass and samples points
 * given in world coordinates. Models on the list are shared state under the list's lock and are
 * freed at tear-down; tests that call a model's own drawing methods hold it in a ModelPtr instead.
 * Draw arrays must be built before buffers are asked for, and buffers are made later, when a frame
 * or UpdateBuffers runs in the view's context.
 */
#include "workspace/CModelProcess.h"

#include "ModelFixtures.h"
#include "tests/support/GLTestFixture.h"

#include "geometry/CHatch.h"
#include "geometry/CLayer.h"
#include "geometry/tagLoopTreeNode.h"
#include "workspace/GLDeleteQueue.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Box = std::array<double, 3>;
using Rgba = GLTestFixture::Rgba;

// Expected wherever nothing was drawn since the last Clear.
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kRed = {255, 0, 0, 255};
// The default selected colour (0.2, 0.8, 1.0) and unselected colour (0.2, 0.2, 0.2).
const Rgba kSelected = {51, 204, 255, 255};
// Each channel is the float colour times 255: 0.2 gives 51 and 0.8 gives 204.
const Rgba kUnselected = {51, 51, 51, 255};
// Expected where a selected model's footprint is drawn over the cleared background.
const Rgba kFootprint = {0, 102, 128, 255};
const Rgba kSupport = {0, 0, 255, 255};

// The 3D view's frame as the model list sees it, 320 x 240: the test's context is the view's,
// the camera looks down z from above (a quarter millimetre a pixel, the origin in the middle)
// unless a test sets its own, depth test on and back faces culled as the scene pass has them,
// lighting off so that each pixel is the colour drawn.
class ModelDrawingTest : public GLTestFixture {
protected:
    // At 0.25 mm a pixel this shows x from -40 to 40 and y from -30 to 30, so boxes and sampled
    // points under the default camera have to stay inside that.
    ModelDrawingTest() : GLTestFixture(320, 240) {}

    // The base class goes first because the GL calls below need its context.
    void SetUp() override
    {
        GLTestFixture::SetUp();
        // Buffers are made only while the view's context is the current one; without this line
        // every buffer case would find names of 0.
        GLDraw::Instance()->m_pViewContext = &Gl();
        // Starts from an empty queue, since a test below compares the queued names exactly.
        GLDeleteQueue::Instance().TakeAll();
        glEnable(GL_DEPTH_TEST);
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
        TopView(0.0, 0.0, 0.25);
        // Has to follow TopView: it reads back the matrix that the camera has just set.
        KeepViewMatrix();
    }

    // The model list and the view outlive a test, so models and the context pointer left in them
    // would reach the next one.
    void TearDown() override
    {
        {
            const std::lock_guard lock(Process().m_mutex);
            // The list holds plain pointers; clearing it without this loop would lose the models.
            for (ThreeDMODEL* pModel : Process().m_lstModels)
                ThreeDMODEL::FreeModel(pModel);
            Process().m_lstModels.clear();
        }
        // The context belongs to the fixture and ends with it, so the view must not keep its
        // address.
        GLDraw::Instance()->m_pViewContext = nullptr;
        // Buffer names mean something only in the context that made them; one left here could name
        // another buffer in the next test's context.
        GLDeleteQueue::Instance().TakeAll();
    }

    static CModelProcess& Process() { return *CModelProcess::Instance(); }
    static GLDraw& View() { return *GLDraw::Instance(); }

    // The camera's view becomes the view's model-view matrix, as the scene pass sets it.
    static void KeepViewMatrix() { glGetFloatv(GL_MODELVIEW_MATRIX, glm::value_ptr(View().m_matModelView)); }

    // A box model appended to the list, its arrays built and its buffers asked for.
    static ThreeDMODEL* AddBoxModel(const Box& min, const Box& max, bool bSelected)
    {
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        AddBox(*pModel, min, max);
        pModel->BuildDrawArrays();
        // Only a request: the buffers are made by the first frame that uses them, so a test may
        // still change the mesh and its arrays before that.
        pModel->m_bRebuildBuffers = 1;
        pModel->m_bSelected = bSelected ? 1 : 0;
        pModel->UpdateBox();
        // Until it is on the list no other thread can know the model, so the lock is needed only
        // from here on.
        const std::lock_guard lock(Process().m_mutex);
        pModel->m_nId = Process().NewModelId();
        Process().m_lstModels.push_back(pModel);
        // The pointer is borrowed: the list owns the model and TearDown frees it.
        return pModel;
    }

    // GL keeps an error until it is asked for, so one call at the end of a test covers the calls
    // before it.
    static void ExpectNoGLError() { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
};

// The cube from (-10, -10, 0) to (10, 10, 20) as each case leaves it, drawn through buffers or
// immediately; its top centre shows the colour.
struct WindingCase {
    const char* szName;
    // Runs after the model is on the list and before its first frame.
    std::function<void(ThreeDMODEL&)> prepare;
    Rgba colour;
};

// A point reflection through the cube's centre: the same cube, every facet seen the other way.
void Mirror(ThreeDMODEL& model)
{
    const glm::vec3 centre(0.0f, 0.0f, 10.0f);
    // Read from right to left: the top centre (0, 0, 20) moves to (0, 0, 10), is negated to (0, 0,
    // -10) and moves back to (0, 0, 0). The top facets thus land on the bottom and the bottom ones
    // on top, with their winding turned round.
    model.m_matModel = glm::translate(glm::mat4(1.0f), centre) *
                       glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f)) *
                       glm::translate(glm::mat4(1.0f), -centre);
    // The matrix is written directly here, so the flag that goes with a mirroring placement has to
    // be set by hand.
    model.m_bMirrored = 1;
}

const WindingCase kWindingCases[] = {
    {"Correct", [](ThreeDMODEL&) {}, kSelected},
    {"InsideOut",
     [](ThreeDMODEL& model) {
         // This turns the facets of the mesh; the draw arrays are a separate copy and show the
         // change only once they are built again.
         model.ReverseFacet();
         model.BuildDrawArrays();
     },
     kRed},
    {"Mirrored", Mirror, kSelected},
    {"MirroredBaked",
     [](ThreeDMODEL& model) {
         Mirror(model);
         // The arrays are built again after the bake because they are made from the facets the
         // bake has changed. The box comes last, when both mesh and frame are final.
         model.BakeTransform();
         model.BuildDrawArrays();
         model.ResetFrame();
         model.UpdateBox();
     },
     kSelected},
};

// The bool of the pair chooses the path: true for buffers, false for immediate drawing.
class WindingTest : public ModelDrawingTest,
                    public ::testing::WithParamInterface<std::tuple<WindingCase, bool>> {};

TEST_P(WindingTest, TheTruePassShowsTheColourAndAnInsideOutModelShowsRed)
{
    const auto& [c, bBuffers] = GetParam();
    ThreeDMODEL* pModel = AddBoxModel({-10, -10, 0}, {10, 10, 20}, true);
    c.prepare(*pModel);
    Process().m_bUseBuffers = bBuffers ? 1 : 0;
    Process().DrawModels();
    // Samples the middle of the upper face, which is nearest to the camera. A mirrored cube must
    // look like the plain one there; turned facets without a mirroring placement must show red.
    EXPECT_TRUE(ColorNear(PixelAt(0, 0, 20), c.colour));
    // Proves that the intended path ran: the frame makes buffers when they are enabled and leaves
    // the name at 0 when they are not.
    EXPECT_EQ(pModel->m_nBufPositions != 0, bBuffers);
    ExpectNoGLError();
}

// Four cases by two paths make eight tests, with names such as MirroredBakedBuffers; names must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, WindingTest,
                         ::testing::Combine(::testing::ValuesIn(kWindingCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).szName) +
                                    (std::get<1>(info.param) ? "Buffers" : "Immediate");
                         });

// The selected box spans x from -25 to -15, so a pending move of 10 puts its centre at -10 and
// leaves -20 black, while the other box stays at 20.
TEST_F(ModelDrawingTest, APendingMoveShiftsTheSelectedModelAndItsFootprintOnly)
{
    AddBoxModel({-25, -5, 0}, {-15, 5, 10}, true);
    AddBoxModel({15, -5, 0}, {25, 5, 10}, false);
    // The selection was set directly on the models, so its bounds are brought up to date here
    // before the drag starts.
    Process().UpdateSelectionBounds();
    Process().SetDragTranslation(10.0f, 0.0f, 0.0f);

    Process().DrawModels();
    ExpectColoursAt({{{-10, 0, 10}, kSelected}, {{-20, 0, 10}, kBlack}, {{20, 0, 10}, kUnselected}});

    // Seen from above, the boxes just drawn would cover the footprints at z -0.2.
    Clear();
    Process().DrawFootprints(-0.2f);
    ExpectColoursAt({{{-10, 0, -0.2}, kFootprint}, {{-20, 0, -0.2}, kBlack}, {{20, 0, -0.2}, kBlack}});
    // The footprint pass must hand back the state it found. Depth writes matter for the next frame
    // too: with them off, glClear leaves the depth buffer as it is.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLboolean bDepthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &bDepthWrites);
    EXPECT_TRUE(bDepthWrites);
    ExpectNoGLError();
}

TEST_F(ModelDrawingTest, TheReliefEditorShowsOnlyPreviewsInRedBlueGreen)
{
    AddBoxModel({15, -5, 0}, {25, 5, 10}, true);
    ThreeDMODEL* pPreview = ThreeDMODEL::NewModel(nullptr);
    pPreview->m_bRelief = 1;
    pPreview->m_bSelected = 1;
    // Two triangles fill the square from (-10, -10) to (10, 10) at z 0. Their corners run
    // counter-clockwise seen from above, so back-face culling keeps them. The model has no facets
    // and no draw arrays; what the frame shows of it comes from here.
    pPreview->m_vecReliefTriangles = {{{0, 0, -1}, {-10, -10, 0}, {10, -10, 0}, {10, 10, 0}},
                                      {{0, 0, -1}, {-10, -10, 0}, {10, 10, 0}, {-10, 10, 0}}};
    {
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pPreview);
    }

    View().m_bReliefEditor = true;
    Process().DrawModels();
    // The selected colour (51, 204, 255) with green and blue exchanged. The ordinary box at x 20
    // stays hidden although it is selected.
    ExpectColoursAt({{{0, 0, 0}, {51, 255, 204, 255}}, {{20, 0, 10}, kBlack}});

    Clear();
    View().m_bReliefEditor = false;
    // With the editor closed but the busy flag set, a frame shows neither the preview nor the
    // ordinary box.
    Process().m_bReliefBusy = 1;
    Process().DrawModels();
    ExpectColoursAt({{{0, 0, 0}, kBlack}, {{20, 0, 10}, kBlack}});
}

// Each winding alone, lit so that the normals count, without depth test and culling so that
// every triangle shows over the ones before it: the buffers and the immediate form send the same
// triangles in the same order with the same normals. (Under a depth test the buffer path's
// polygon offset may settle depth ties on the edges otherwise.)
TEST_F(ModelDrawingTest, BufferAndImmediatePathsGiveTheSamePixels)
{
    // An oblique view, so that top and side faces with different normals are all in the picture.
    LookAt({60, -80, 70}, {0, 0, 10}, {0, 0, 1}, 30.0, 1.0, 500.0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Under lighting glColor has no effect unless the material follows it.
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    ModelPtr pModel = NewModel();
    AddBox(*pModel, {-10, -10, 0}, {10, 10, 20});
    AddBox(*pModel, {-5, -5, 20}, {5, 5, 30});
    pModel->BuildDrawArrays();
    pModel->m_bRebuildBuffers = 1;
    pModel->UpdateBuffers();
    // DrawArrays can also be called without buffers, so the comparison would say nothing about
    // them if none had been made.
    ASSERT_NE(pModel->m_nBufIndices, 0u);

    using Draw = void (ThreeDMODEL::*)();
    // The plain and the reversed winding, each as its buffer form and its immediate form.
    const std::pair<Draw, Draw> pairs[] = {
        {&ThreeDMODEL::DrawArrays, &ThreeDMODEL::DrawImmediate},
        {&ThreeDMODEL::DrawArraysReversed, &ThreeDMODEL::DrawImmediateReversed}};
    for (const auto& [buffers, immediate] : pairs) {
        std::vector<std::vector<std::uint8_t>> images;
        for (const Draw draw : {buffers, immediate}) {
            Clear();
            glColor3f(0.2f, 0.8f, 1.0f);
            ((*pModel).*draw)();
            images.push_back(Gl().ReadPixels());
        }
        // Two empty pictures would be equal as well. This looks at the second image, and the
        // equality below extends the answer to the first.
        EXPECT_FALSE(ColorNear(PixelAt(0, 0, 30), kBlack, 10)) << "the model is in the picture";
        EXPECT_TRUE(images[0] == images[1]);
    }
    ExpectNoGLError();
}

// The buffer contents of target nName, as floats or indices.
template <class T> std::vector<T> BufferContents(GLenum target, std::uint32_t nName)
{
    // Stays 0 if the query fails, for instance for name 0, and the result is then an empty vector.
    GLint nSize = 0;
    glBindBufferARB(target, nName);
    glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &nSize);
    // The size is in bytes: 48 bytes give 12 floats.
    std::vector<T> contents(static_cast<std::size_t>(nSize) / sizeof(T));
    glGetBufferSubDataARB(target, 0, nSize, contents.data());
    // A binding left behind would make later client array pointers be taken as offsets into this
    // buffer.
    glBindBufferARB(target, 0);
    return contents;
}

// The order matters: a test below expects the delete queue to hold the names in just this
// sequence. A name of 0 means that there is no buffer.
std::array<std::uint32_t, 4> Names(const ThreeDMODEL& model)
{
    return {model.m_nBufPositions, model.m_nBufPositionsReversed, model.m_nBufNormals, model.m_nBufIndices};
}

// Compares exactly, without a tolerance, since the buffers should hold plain copies of the arrays.
void ExpectBuffersHoldArrays(const ThreeDMODEL& model)
{
    EXPECT_EQ(BufferContents<float>(GL_ARRAY_BUFFER_ARB, model.m_nBufPositions), model.m_vecPositions);
    EXPECT_EQ(BufferContents<float>(GL_ARRAY_BUFFER_ARB, model.m_nBufPositionsReversed),
              model.m_vecPositionsReversed);
    EXPECT_EQ(BufferContents<float>(GL_ARRAY_BUFFER_ARB, model.m_nBufNormals), model.m_vecNormals);
    EXPECT_EQ(BufferContents<std::uint32_t>(GL_ELEMENT_ARRAY_BUFFER_ARB, model.m_nBufIndices),
              model.m_vecIndices);
}

TEST_F(ModelDrawingTest, ARefreshOfEqualSizeKeepsTheBuffersAndOneOfAnotherSizeRebuildsThem)
{
    ModelPtr pModel = UnitCubeModel();
    pModel->m_bRebuildBuffers = 1;
    pModel->UpdateBuffers();
    const std::array<std::uint32_t, 4> made = Names(*pModel);
    for (const std::uint32_t nName : made)
        EXPECT_NE(nName, 0u);
    ExpectBuffersHoldArrays(*pModel);

    // Moving the cube changes the positions but not their number, so the new data fits the old
    // buffers and their names must stay.
    pModel->m_matModel = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f));
    pModel->BakeTransform();
    pModel->BuildDrawArrays();
    pModel->m_bRefreshBuffers = 1;
    pModel->UpdateBuffers();
    EXPECT_EQ(Names(*pModel), made);
    ExpectBuffersHoldArrays(*pModel);

    // A second box raises the count from 12 to 24 facets; the old buffers are now too small.
    AddBox(*pModel, {10, 10, 10}, {12, 12, 12});
    pModel->BuildDrawArrays();
    pModel->m_bRefreshBuffers = 1;
    pModel->UpdateBuffers();
    // Replaced buffers are handed to the queue, each once. TakeAll empties it as well.
    EXPECT_EQ(GLDeleteQueue::Instance().TakeAll().buffers,
              std::vector<std::uint32_t>(made.begin(), made.end()));
    ExpectBuffersHoldArrays(*pModel);
    // A sum of 0 means that both requests were cleared; one left set would repeat the work every
    // frame.
    EXPECT_EQ(pModel->m_bRefreshBuffers + pModel->m_bRebuildBuffers, 0);
    ExpectNoGLError();
}

TEST_F(ModelDrawingTest, OutsideAFrameNoBufferIsMadeAndTheNextFrameMakesThem)
{
    ModelPtr pModel = UnitCubeModel();
    // From here to MakeCurrent no context is current, so the test itself makes no GL call either.
    Gl().Release(false);
    pModel->CreateBuffers();
    EXPECT_EQ(pModel->CreateBuffer(GL_ARRAY_BUFFER_ARB, 4, pModel->m_vecPositions.data()), 0u);
    ASSERT_TRUE(Gl().MakeCurrent());
    EXPECT_EQ(Names(*pModel), (std::array<std::uint32_t, 4>{}));
    // The attempt that made nothing leaves the request standing, which is how a later frame comes
    // to make the buffers.
    EXPECT_EQ(pModel->m_bRebuildBuffers, 1);

    // A context is current again, but the view no longer names it, and that must be refused just
    // the same.
    View().m_pViewContext = nullptr;
    pModel->UpdateBuffers();
    EXPECT_EQ(Names(*pModel), (std::array<std::uint32_t, 4>{})) << "another context is not the view's";

    View().m_pViewContext = &Gl();
    pModel->UpdateBuffers();
    ExpectBuffersHoldArrays(*pModel);
    EXPECT_EQ(pModel->m_bRebuildBuffers, 0);
    ExpectNoGLError();
}

TEST_F(ModelDrawingTest, ArrayDrawingLeavesClientStatesBindingsAndOffsetOff)
{
    ModelPtr pModel = UnitCubeModel();
    // The first round has no buffers and the second has them; both must leave the same state
    // behind.
    for (const bool bBuffers : {false, true}) {
        pModel->m_bRebuildBuffers = bBuffers ? 1 : 0;
        pModel->UpdateBuffers();
        EXPECT_EQ(pModel->m_nBufIndices != 0, bBuffers);
        pModel->DrawArrays();
        pModel->DrawArraysReversed();
        // A client state left on would let the next draw call read arrays that it never set.
        for (const GLenum state : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_POLYGON_OFFSET_FILL})
            EXPECT_FALSE(glIsEnabled(state)) << state;
        for (const GLenum binding : {GL_ARRAY_BUFFER_BINDING_ARB, GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB}) {
            // Not 0, so that a failed query cannot pass for "nothing bound".
            GLint nBound = -1;
            glGetIntegerv(binding, &nBound);
            EXPECT_EQ(nBound, 0) << binding;
        }
    }
    ExpectNoGLError();
}

TEST_F(ModelDrawingTest, AModelWithEmptyArraysDrawsNothingAndMakesNoBuffer)
{
    // The model gets no facets, so its arrays are empty although buffers are asked for below.
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
    pModel->BuildDrawArrays();
    pModel->m_bRebuildBuffers = 1;
    pModel->m_bSelected = 1;
    {
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pModel);
    }
    for (const std::uint8_t bBuffers : {1, 0}) {
        Process().m_bUseBuffers = bBuffers;
        Process().DrawModels();
    }
    EXPECT_EQ(Names(*pModel), (std::array<std::uint32_t, 4>{}));
    const std::vector<std::uint8_t> image = Gl().ReadPixels();
    // Adds up red, green and blue and leaves alpha out. The assertion stops at the first coloured
    // pixel instead of reporting up to 76,800 of them.
    for (std::size_t i = 0; i < image.size(); i += 4)
        ASSERT_EQ(image[i] + image[i + 1] + image[i + 2], 0) << "pixel " << i / 4;
    ExpectNoGLError();
}

// A sliced model's layers: 1 at z 0.2 with a support hatch (1001) along y = 5, 2 at z 0.4 with a
// part hatch (100) along y = -5, 3 without hatches and 4 with a support hatch along y = -10;
// each line runs from x = -10 to 10.
class SupportLinesTest : public ModelDrawingTest {
protected:
    void SetUp() override
    {
        ModelDrawingTest::SetUp();
        m_pModel = AddBoxModel({-10, -10, 0}, {10, 10, 20}, false);
        AddLayer(0.2, 1001, 5.0);
        AddLayer(0.4, 100, -5.0);
        AddLayer(0.6, 0, 0.0);
        AddLayer(0.8, 1002, -10.0);
        View().m_bShowSlices = true;
    }

    // An nHatchId of 0 gives a layer without a hatch. The layer and hatch made here are handed on
    // and not deleted by the fixture.
    void AddLayer(double dZ, int nHatchId, double dY)
    {
        auto* pLayer = new CLayer;
        pLayer->m_dZ = dZ;
        if (nHatchId != 0) {
            auto* pHatch = new CHatch(nHatchId);
            CEdge2D line(CPoint2D(-10.0, dY), CPoint2D(10.0, dY));
            pHatch->AddTail(line);
            pLayer->m_HatchList.AddTail(pHatch);
        }
        // Layers are appended in rising z, so index 1 is the layer at z 0.4.
        m_pModel->m_LayerModel.AddTailLayer(pLayer);
    }

    ThreeDMODEL* m_pModel = nullptr;
};

struct SupportCase {
    const char* szName;
    // Gets both the model and the view, because the condition that hides the lines can lie in
    // either.
    std::function<void(ThreeDMODEL&, GLDraw&)> prepare;
    bool bShown;
};

const SupportCase kSupportCases[] = {
    {"Sliced", [](ThreeDMODEL&, GLDraw&) {}, true},
    {"TwoLayers",
     [](ThreeDMODEL& model, GLDraw&) {
         // Leaves two layers, fewer than the three the pass may draw, so it has to stop at the end
         // of the list.
         model.m_LayerModel.RemoveTailLayer();
         model.m_LayerModel.RemoveTailLayer();
     },
     true},
    {"Outside", [](ThreeDMODEL& model, GLDraw&) { model.m_bOutside = 1; }, false},
    {"NoRaft", [](ThreeDMODEL& model, GLDraw&) { model.m_SliceParam.bNoRaft = 1; }, false},
    {"Deleted", [](ThreeDMODEL& model, GLDraw&) { model.m_bDeleted = 1; }, false},
    {"SlicesNoLongerShown", [](ThreeDMODEL&, GLDraw& view) { view.m_bShowSlices = false; }, false},
};

class SupportCaseTest : public SupportLinesTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(SupportCaseTest, OnlySupportHatchesOfTheFirstThreeLayersAreDrawnInBlue)
{
    GetParam().prepare(*m_pModel, View());
    Process().DrawSliceSupports();
    // The second layer is among the first three but its hatch belongs to the part; the fourth has
    // a support hatch but comes too late. Both stay black in every case.
    ExpectColoursAt({{{0, 5, 0.2}, GetParam().bShown ? kSupport : kBlack},
                     {{0, -5, 0.4}, kBlack},
                     {{0, -10, 0.8}, kBlack}});
    GLfloat fWidth = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &fWidth);
    // 1 is GL's default, so a wider line used for the supports must have been set back.
    EXPECT_EQ(fWidth, 1.0f);
    ExpectNoGLError();
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportCaseTest, ::testing::ValuesIn(kSupportCases),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST_F(SupportLinesTest, ALayersLoopListIsBuiltAtItsFirstDrawOnly)
{
    CLayer* pLayer = m_pModel->m_LayerModel.GetLayerAt(1);
    // The raw loop goes in before the first draw, which turns it into the one entry counted below.
    pLayer->AddRawLoop(new tagLoopTreeNode);
    Process().DrawSliceSupports();
    EXPECT_EQ(pLayer->m_LoopList.GetCount(), 1);
    // This loop comes after the list was built. A count of 2 would mean that the list was built
    // again.
    pLayer->AddRawLoop(new tagLoopTreeNode);
    Process().DrawSliceSupports();
    EXPECT_EQ(pLayer->m_LoopList.GetCount(), 1) << "not built again every frame";
}

// The frame draws while a worker bakes the model again and again and rebuilds its arrays under
// the list's lock, as slicing and repair do: the frame sees whole states only (run under
// ThreadSanitizer to check).
TEST_F(ModelDrawingTest, FramesWhileAnotherThreadRebakesAModel)
{
    ThreeDMODEL* pModel = AddBoxModel({-10, -10, 0}, {10, 10, 20}, true);
    View().m_bShowSlices = true;
    constexpr int kBakes = 50;
    // Atomic because the frame loop reads it without the list's lock.
    std::atomic<int> nBaked = 0;
    std::thread worker([&] {
        for (int i = 0; i < kBakes; ++i) {
            // Taken anew for each bake, so that frames can come in between two bakes.
            const std::lock_guard lock(Process().m_mutex);
            // The moves alternate between +1 and -1, so the cube is never more than 1 mm off and
            // stands where it began after 50 bakes.
            pModel->m_matModel =
                glm::translate(glm::mat4(1.0f), glm::vec3(i % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f));
            pModel->BakeTransform();
            pModel->BuildDrawArrays();
            pModel->m_bRefreshBuffers = 1;
            pModel->ResetFrame();
            pModel->UpdateBox();
            nBaked = i + 1;
        }
    });
    int nFrames = 0;
    // At least three frames are drawn even if the worker finishes before the first.
    while (nBaked < kBakes || nFrames < 3) {
        Clear();
        Process().DrawModels();
        Process().DrawSliceSupports();
        Process().DrawFootprints(-0.2f);
        ++nFrames;
    }
    // The worker uses the model's pointer, so it must have ended before TearDown frees the model.
    worker.join();
    EXPECT_TRUE(ColorNear(PixelAt(0, 0, 20), kSelected));
    ExpectNoGLError();
}

} // namespace
