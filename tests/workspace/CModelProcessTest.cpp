/*
 * Google Test suite that drives the CModelProcess singleton through its model list: undo steps,
 * moves and drags, bounds checks, slicing, colouring, repair and relief previews. Most tests write
 * small boxes to STL files, append them with Add, call one operation and then read the models'
 * fields, the number of undo steps and the state left in GLDraw and CDrawOnGL. Those singletons
 * are shared by the whole process and the tests count on their defaults, such as an empty list and
 * ids from 0, so loops over cases call ResetForTests first. Model fields are read directly, while
 * changes to the list itself are made under its m_mutex.
 */
#include "workspace/CModelProcess.h"

#include "ModelFixtures.h"
#include "tests/slicer/PipelineFixtures.h"
#include "tests/slicer/RepairFixtures.h"

#include "platform/gl/EglOffscreenContext.h"
#include "slicer/SlicedModels.h"
#include "base/TextUtils.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/ImageModle.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Box = std::array<double, 3>;

// Fixture around the singleton and a temporary folder. The models it returns belong to the
// process's list, so a test must not free one that is still listed.
class ModelListTest : public ::testing::Test {
protected:
    // Looks the instance up at each call and dereferences it, so it must not be called after
    // Destroy, which leaves Instance returning null.
    CModelProcess& Process() { return *CModelProcess::Instance(); }

    // A box read from a file the kernel wrote, appended as loading does: a kind-0 step first,
    // then the model, the only one selected, with a new id.
    ThreeDMODEL* Add(const Box& min, const Box& max)
    {
        // The counter gives each box its own file, so a test can delete one model's file without
        // touching another's.
        const std::string path = (m_folder / ("box" + std::to_string(m_nFiles++) + ".stl")).string();
        WriteBox(path, min, max);
        // The step has to come before the append: undoing a kAdd step removes what joined the list
        // after it was recorded. Pushed afterwards, it would already count the new model as
        // present.
        Process().PushUndoStep(UndoStep::kAdd);
        return Append(path);
    }

    // The file at path read into a new model and appended without an undo step.
    ThreeDMODEL* Append(const std::string& path)
    {
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        // EXPECT and not ASSERT, because the fatal macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(pModel->Load(path, ".stl"));
        // One lock covers deselection, append and numbering, so another thread walking the list
        // under the lock never sees the new model without its id or beside an older selected one.
        const std::lock_guard lock(Process().m_mutex);
        for (ThreeDMODEL* pOther : Process().m_lstModels)
            pOther->m_bSelected = 0;
        Process().m_lstModels.push_back(pModel);
        pModel->m_nId = Process().NewModelId();
        return pModel;
    }

    // A relief preview: no mesh, id 0, selected, no undo step.
    ThreeDMODEL* AddPreview()
    {
        // The id stays as NewModel gives it, which is the same 0 that the first loaded model gets.
        // ReliefPreviewIsNeverTakenForModelZero depends on that clash.
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        pModel->m_bRelief = 1;
        pModel->m_bSelected = 1;
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pModel);
        return pModel;
    }

    // Compares addresses without following the pointer, so it can also be asked about a model that
    // has already been freed.
    bool Holds(const ThreeDMODEL* pModel)
    {
        const std::list<ThreeDMODEL*> models = Process().GetModelList();
        return std::find(models.begin(), models.end(), pModel) != models.end();
    }

    // Current depth of the undo history. It stops growing at kUndoDepth, so a test that expects
    // "one more step" must start below that limit.
    std::size_t Steps()
    {
        const std::lock_guard lock(Process().m_mutex);
        return Process().m_vecUndo.size();
    }

    TempFolder m_folder;
    int m_nFiles = 0;
};

glm::mat4 Shifted(float x)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, 0.0f));
}

void ExpectNear(const glm::mat4& actual, const glm::mat4& expected)
{
    // glm stores matrices by column, so the first index is the column and a translation sits in
    // actual[3][0] to actual[3][2].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4) << "column " << c << ", row " << r;
}

// Centre of the model's stored world box in x and y.
std::array<double, 2> FootprintCentre(const ThreeDMODEL& model)
{
    return {(model.m_dMin[0] + model.m_dMax[0]) / 2, (model.m_dMin[1] + model.m_dMax[1]) / 2};
}

TEST_F(ModelListTest, StartsWithTheDefaults)
{
    const CModelProcess& process = Process();
    EXPECT_EQ(process.m_fPlateCorner, (std::array<float, 3>{6.0f, -262.0f, 0.0f}));
    EXPECT_EQ(process.m_fPlateCenter, (std::array<float, 3>{105.5f, -132.5f, 0.0f}));
    EXPECT_EQ(process.m_dSceneDiagonal, 400.0);
    // A pending scale is a factor, so its neutral value is 1; the pending move is neutral at 0.
    EXPECT_EQ(process.m_fPendingScale, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(process.m_bUseBuffers, 1);
    EXPECT_TRUE(process.m_lstModels.empty());
    EXPECT_TRUE(process.m_vecUndo.empty());
}

TEST_F(ModelListTest, IdentifiersAreNeverGivenTwice)
{
    EXPECT_EQ(Add({0, 0, 0}, {1, 1, 1})->m_nId, 0);
    // The undo empties the list but does not hand id 0 back: the next box gets 1. A reused id
    // could make an older record match the wrong model.
    Process().Undo();
    EXPECT_TRUE(Process().GetModelList().empty());
    EXPECT_EQ(Add({0, 0, 0}, {1, 1, 1})->m_nId, 1);

    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    // Sized before the threads start, so the references they capture stay valid, and each thread
    // appends to its own vector without a lock.
    std::vector<std::vector<std::int32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (auto& mine : ids)
        threads.emplace_back([&mine, this] {
            for (int i = 0; i < kEach; ++i)
                mine.push_back(Process().NewModelId());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::int32_t> all;
    for (const auto& mine : ids)
        all.insert(mine.begin(), mine.end());
    // Fatal on failure, because the next lines dereference begin and rbegin, which an empty set
    // does not allow.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // Ids 0 and 1 are spent above, so 8 threads taking 100 each get 2 to 801. With 800 distinct
    // values, these two ends also prove that no number was skipped.
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 2 + kThreads * kEach - 1);
}

// One add step and eleven transform steps make twelve, of which the newest ten are kept. The add
// step and the first transform step fall out, so the history can neither remove the box nor bring
// back its starting matrix.
TEST_F(ModelListTest, TenOfElevenTransformStepsAreUndone)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    std::vector<glm::mat4> before;
    for (int i = 0; i < 11; ++i) {
        // Entry i is the matrix before move i, a shift by i along x, with entry 0 the identity.
        before.push_back(pModel->m_matModel);
        Process().PushUndoStep(UndoStep::kTransform);
        pModel->m_matModel = Shifted(static_cast<float>(i + 1));
        // Assigning the matrix does not change the stored world box; it has to be recomputed by
        // hand after each direct write.
        pModel->UpdateBox();
    }
    EXPECT_EQ(Steps(), CModelProcess::kUndoDepth);
    // Newest first: the first undo gives before[10], where the box starts at x = 10, and the tenth
    // gives before[1], where it starts at x = 1.
    for (int i = 10; i >= 1; --i) {
        Process().Undo();
        EXPECT_EQ(pModel->m_matModel, before[static_cast<std::size_t>(i)]) << "undo back to step " << i;
        EXPECT_EQ(pModel->m_dMin[0], static_cast<double>(i)) << "the world box follows";
    }
    // The history is empty now, so an eleventh undo changes nothing. Had the add step survived,
    // this call would have removed the model.
    Process().Undo();
    EXPECT_EQ(pModel->m_matModel, before[1]);
    EXPECT_TRUE(Holds(pModel));
}

TEST_F(ModelListTest, MergeMakesOneModelAndUndoTakesItBack)
{
    ThreeDMODEL* pFirst = Add({0, 0, 0}, {10, 10, 10});
    ThreeDMODEL* pSecond = Add({0, 0, 0}, {10, 10, 10});
    // Both meshes have the same coordinates and differ by matrix alone, so the merged box comes
    // out right only if the merge applies each model's matrix.
    pSecond->m_matModel = Shifted(20.0f);
    pSecond->UpdateBox();

    // Leaves just the second model selected. With fewer than two there is nothing to merge, so
    // neither the list nor the history may change.
    pFirst->m_bSelected = 0;
    const std::size_t nSteps = Steps();
    Process().MergeModels();
    EXPECT_EQ(Process().GetModelList().size(), 2u) << "one selected model is not merged";
    EXPECT_EQ(Steps(), nSteps);

    pFirst->m_bSelected = 1;
    GLDraw::Instance()->m_bShowSlices = true;
    Process().MergeModels();
    EXPECT_FALSE(GLDraw::Instance()->m_bShowSlices);
    const std::list<ThreeDMODEL*> models = Process().GetModelList();
    // The originals stay in the list marked as deleted, beside the new model, so that undo can
    // bring the same objects back.
    ASSERT_EQ(models.size(), 3u);
    const ThreeDMODEL* pMerged = models.back();
    EXPECT_EQ(pMerged->m_nId, 2);
    EXPECT_EQ(pMerged->m_bSelected, 1);
    // Two boxes of 12 triangles each; facets are gathered, not joined into fewer.
    EXPECT_EQ(pMerged->m_nFacetCount, 24);
    EXPECT_EQ(pMerged->m_matModel, glm::mat4(1.0f)) << "the merged mesh is in world coordinates";
    EXPECT_EQ(pMerged->m_dMin, (std::array<double, 3>{0, 0, 0}));
    // The second box runs from 0 to 10 in its mesh and is shifted by 20, so it ends at x = 30.
    EXPECT_EQ(pMerged->m_dMax, (std::array<double, 3>{30, 10, 10}));
    for (const ThreeDMODEL* pOriginal : {pFirst, pSecond}) {
        EXPECT_EQ(pOriginal->m_bDeleted, 1);
        EXPECT_EQ(pOriginal->m_bSelected, 0);
    }

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), (std::list<ThreeDMODEL*>{pFirst, pSecond}));
    EXPECT_EQ(pFirst->m_bDeleted, 0);
    EXPECT_EQ(pSecond->m_bDeleted, 0);
    // The merge worked on a copy of the geometry: the original still has its own matrix and was
    // not baked into world coordinates.
    EXPECT_EQ(pSecond->m_matModel, Shifted(20.0f));
    EXPECT_EQ(pSecond->m_dMin[0], 20.0);
}

// When a merge step drops off the end of the history its originals can no longer be restored and
// are freed. Models that the merge did not take in must survive, even one that is marked as
// deleted at that moment.
TEST_F(ModelListTest, DroppedMergeStepFreesOnlyTheMergedModels)
{
    ThreeDMODEL* pFirst = Add({0, 0, 0}, {10, 10, 10});
    ThreeDMODEL* pSecond = Add({20, 0, 0}, {30, 10, 10});
    ThreeDMODEL* pKept = Add({40, 0, 0}, {50, 10, 10});
    ThreeDMODEL* pDeletedLater = Add({60, 0, 0}, {70, 10, 10});
    pFirst->m_bSelected = 1;
    pSecond->m_bSelected = 1;
    pKept->m_bSelected = 0;
    pDeletedLater->m_bSelected = 0;
    Process().MergeModels();
    ThreeDMODEL* pMerged = Process().GetModelList().back();

    // A delete step after the merge: its model is deleted when the merge step falls out, but
    // its own step still holds it.
    pMerged->m_bSelected = 0;
    pDeletedLater->m_bSelected = 1;
    Process().PushUndoStep(UndoStep::kDelete);
    pDeletedLater->m_bSelected = 0;
    pDeletedLater->m_bDeleted = 1;

    // With the delete step these nine make ten pushes after the merge, exactly enough to force the
    // merge step out and keep the delete step as the oldest one.
    for (int i = 0; i < 9; ++i)
        Process().PushUndoStep(UndoStep::kTransform);
    // The two originals are gone from the list and the rest keep their order. From here on pFirst
    // and pSecond must not be dereferenced.
    EXPECT_EQ(Process().GetModelList(), (std::list<ThreeDMODEL*>{pKept, pDeletedLater, pMerged}));
    // Nine transform steps come off first, and the tenth undo reaches the delete step.
    for (int i = 0; i < 10; ++i)
        Process().Undo();
    EXPECT_EQ(pDeletedLater->m_bDeleted, 0) << "the delete step takes back its model";
}

// A delete step that falls out of the history frees the models it recorded if they are still
// deleted. The second case holds the exception: the only model in the list is kept even though it
// is deleted.
TEST_F(ModelListTest, DroppedDeleteStepFreesOnlyDeletedModels)
{
    const struct {
        const char* name;
        int nModels;
        bool bFreed;
    } cases[] = {{"several models", 3, true}, {"the only model", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelProcess::ResetForTests();
        std::vector<ThreeDMODEL*> added;
        for (int i = 0; i < c.nModels; ++i)
            added.push_back(Add({20.0 * i, 0, 0}, {20.0 * i + 10, 10, 10}));
        ThreeDMODEL* pDeleted = added.front();
        // Add leaves the newest model selected, so with three models the step records both the
        // first and the last, but just the first is then marked as deleted.
        ThreeDMODEL* pSelectedOnly = added.back();
        pDeleted->m_bSelected = 1;
        Process().PushUndoStep(UndoStep::kDelete);
        pDeleted->m_bSelected = 0;
        pDeleted->m_bDeleted = 1;
        // As many pushes as the history can hold, so the delete step is certain to be gone.
        for (std::size_t i = 0; i < CModelProcess::kUndoDepth; ++i)
            Process().PushUndoStep(UndoStep::kTransform);
        EXPECT_EQ(Holds(pDeleted), !c.bFreed);
        EXPECT_TRUE(Holds(pSelectedOnly) || pSelectedOnly == pDeleted) << "a recorded visible model stays";
        // Three models leave 3 - 1 = 2, and the single model stays, giving 1 - 0 = 1.
        EXPECT_EQ(Process().GetModelList().size(), static_cast<std::size_t>(c.nModels - (c.bFreed ? 1 : 0)));
    }
}

TEST_F(ModelListTest, ReliefPreviewIsNeverTakenForModelZero)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    ASSERT_EQ(pModel->m_nId, 0);
    // Recorded before the preview is appended, so the second undo below takes the preview away and
    // leaves the loaded model.
    Process().PushUndoStep(UndoStep::kAdd);
    ThreeDMODEL* pPreview = AddPreview();
    ASSERT_EQ(pPreview->m_nId, 0);

    // Both models are selected and both have id 0. Matching recorded matrices by id alone would
    // give the preview the box's old matrix, or the other way round.
    Process().PushUndoStep(UndoStep::kTransform);
    pModel->m_matModel = Shifted(5.0f);
    pPreview->m_matModel = Shifted(7.0f);
    Process().Undo();
    EXPECT_EQ(pModel->m_matModel, glm::mat4(1.0f));
    // The undo leaves the preview's shift of 7 in place while the box goes back to the identity.
    EXPECT_EQ(pPreview->m_matModel, Shifted(7.0f));

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pModel});
}

// Three loads are requested before any finishes, so all three add steps are recorded with just the
// first box in the list. The newest step therefore takes back all three models at once, and the
// two older ones have nothing left to remove.
TEST_F(ModelListTest, QueuedLoadsAreTakenBackByTheNewestStep)
{
    ThreeDMODEL* pFirst = Add({0, 0, 0}, {10, 10, 10});
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back((m_folder / ("queued" + std::to_string(i) + ".stl")).string());
        WriteBox(paths.back(), {20.0 * i, 0, 0}, {20.0 * i + 10, 10, 10});
        Process().PushUndoStep(UndoStep::kAdd);
    }
    for (const std::string& path : paths)
        Append(path);
    // Four boxes of 12 facets each.
    EXPECT_EQ(Process().GetTotalFacets(), 48);

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pFirst});
    Process().Undo();
    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pFirst});
    // Four add steps less three undos. The remaining one belongs to the first box, which is why
    // that box is still listed.
    EXPECT_EQ(Steps(), 1u);
}

TEST_F(ModelListTest, TotalFacetsCountDeletedModels)
{
    Add({0, 0, 0}, {10, 10, 10})->m_bDeleted = 1;
    Add({20, 0, 0}, {30, 10, 10});
    // Both boxes count, 12 + 12, although the first is marked as deleted: the total covers what
    // the list holds, not what is visible.
    EXPECT_EQ(Process().GetTotalFacets(), 24);
    Process().ReleaseSelect();
    for (const ThreeDMODEL* pModel : Process().GetModelList())
        EXPECT_EQ(pModel->m_bSelected, 0);
}

// The list is walked on a worker while the UI thread appends and undoes (run it under the
// thread sanitizer).
TEST_F(ModelListTest, ListIsReadSafelyWhileItChanges)
{
    const std::string path = (m_folder / "shared.stl").string();
    WriteBox(path, {0, 0, 0}, {10, 10, 10});
    std::atomic<bool> bDone{false};
    std::thread reader([&] {
        while (!bDone.load()) {
            // Just the size is used; no model pointer is followed here, since the other thread may
            // be undoing the add that brought the model in.
            const std::size_t nModels = Process().GetModelList().size();
            EXPECT_LE(nModels, 1u);
            // A box has 12 facets, so the total is 0 or 12; a remainder would mean that a model
            // was seen half loaded.
            EXPECT_EQ(Process().GetTotalFacets() % 12, 0);
        }
    });
    for (int i = 0; i < 50; ++i) {
        Process().PushUndoStep(UndoStep::kAdd);
        Append(path);
        Process().Undo();
    }
    // Must be set before the join, or the reader loops for ever and the test hangs.
    bDone = true;
    reader.join();
    EXPECT_TRUE(Process().GetModelList().empty());
}

// Every model ends with the list, deleted ones and previews included (the leak checker of the
// address sanitizer tells).
TEST_F(ModelListTest, DestructionFreesEveryModel)
{
    Add({0, 0, 0}, {10, 10, 10})->m_bDeleted = 1;
    Add({20, 0, 0}, {30, 10, 10});
    AddPreview();
    // The history holds a recorded step as well, so destruction has to free the models once even
    // though both the list and a step know about them.
    Process().PushUndoStep(UndoStep::kTransform);
    CModelProcess::Destroy();
    EXPECT_EQ(CModelProcess::Instance(), nullptr);
}

// The boxes are centred at x = 0 and x = 100, so the joint centre is (50, 0, 5). A quarter turn
// about z takes the left offset (-50, 0) to (0, -50) and the right one (50, 0) to (0, 50), giving
// (50, -50) and (50, 50). Turning each box about its own centre would leave both where they were.
TEST_F(ModelListTest, RotationTurnsTheSelectionAboutItsJointCentre)
{
    ThreeDMODEL* pLeft = Add({-5, -5, 0}, {5, 5, 10});
    ThreeDMODEL* pRight = Add({95, -5, 0}, {105, 5, 10});
    // The second Add deselected this model, so it has to be selected again to take part in the
    // turn.
    pLeft->m_bSelected = 1;
    const std::size_t nSteps = Steps();
    Process().RotateSelected(0.0f, 0.0f, 90.0f);
    EXPECT_EQ(Steps(), nSteps + 1);
    const auto left = FootprintCentre(*pLeft);
    const auto right = FootprintCentre(*pRight);
    EXPECT_NEAR(left[0], 50.0, 1e-3);
    EXPECT_NEAR(left[1], -50.0, 1e-3);
    EXPECT_NEAR(right[0], 50.0, 1e-3);
    EXPECT_NEAR(right[1], 50.0, 1e-3);
    const CDrawOnGL& manipulator = *CDrawOnGL::Instance();
    EXPECT_EQ(manipulator.m_fCenter[0], 50.0f);
    EXPECT_EQ(manipulator.m_fCenter[2], 5.0f);
    EXPECT_EQ(manipulator.m_nShownRotation[2], 90);
}

TEST_F(ModelListTest, MoveUndoAndMirrorTwiceGiveTheMatricesBack)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 20, 30});
    ThreeDMODEL* pOther = Add({50, 0, 0}, {60, 10, 10});
    pOther->m_bSelected = 0;
    pModel->m_bSelected = 1;
    Process().MoveSelected(10.5f, -20.0f, 0.0f);
    ExpectNear(pModel->m_matModel, glm::translate(glm::mat4(1.0f), glm::vec3(10.5f, -20.0f, 0.0f)));
    // Compared exactly, because 10.5 has no rounding error in binary floating point.
    EXPECT_EQ(pModel->m_dMin[0], 10.5);
    // The shown offset is a whole number: 10.5 is shown as 10, while the model moves by the full
    // 10.5.
    EXPECT_EQ(CDrawOnGL::Instance()->m_nShownOffset[0], 10);
    EXPECT_EQ(pOther->m_matModel, glm::mat4(1.0f));
    Process().Undo();
    EXPECT_EQ(pModel->m_matModel, glm::mat4(1.0f));
    EXPECT_EQ(pModel->m_dMin[0], 0.0);

    // The mirror uses the selection's centre, so the bounds are brought up to date after the undo
    // has put the model back.
    Process().UpdateSelectionBounds();
    Process().MirrorSelected();
    EXPECT_EQ(pModel->m_bMirrored, 1);
    // The box runs from 0 to 30 in z, so a reflection through its centre at 15 maps the box onto
    // itself and the top stays at 30.
    EXPECT_NEAR(pModel->m_dMax[2], 30.0, 1e-4) << "reflected through the selection centre";
    // A second reflection cancels the first, so the flag has to toggle and not merely be set; it
    // records whether the facet winding is reversed.
    Process().MirrorSelected();
    EXPECT_EQ(pModel->m_bMirrored, 0);
    ExpectNear(pModel->m_matModel, glm::mat4(1.0f));
    EXPECT_EQ(pOther->m_bMirrored, 0);

    // Nothing selected: nothing moves, the step is recorded all the same.
    Process().ReleaseSelect();
    const std::size_t nSteps = Steps();
    Process().MoveSelected(5.0f, 0.0f, 0.0f);
    // The bound covers a history that is already full, where a push drops the oldest step and the
    // count stays the same.
    EXPECT_EQ(Steps(), std::min(nSteps + 1, CModelProcess::kUndoDepth));
    EXPECT_NEAR(pModel->m_dMin[0], 0.0, 1e-4);
    const CPoint3D centre = Process().GetSelectionCentre();
    // An empty selection has no box, and its centre is reported as the origin.
    EXPECT_EQ((std::array<double, 3>{centre.x, centre.y, centre.z}), (std::array<double, 3>{0, 0, 0}));
}

// MoveAll differs from MoveSelected in three ways: it ignores the selection, it reaches models
// marked as deleted, and it records no undo step, so it cannot be taken back by Undo.
TEST_F(ModelListTest, MoveAllMovesDeletedModelsWithoutAStep)
{
    ThreeDMODEL* pDeleted = Add({0, 0, 0}, {10, 10, 10});
    pDeleted->m_bDeleted = 1;
    ThreeDMODEL* pVisible = Add({20, 0, 0}, {30, 10, 10});
    const std::size_t nSteps = Steps();
    Process().MoveAll(0.0f, 5.0f, 1.0f);
    EXPECT_EQ(Steps(), nSteps);
    for (const ThreeDMODEL* pModel : {pDeleted, pVisible}) {
        EXPECT_EQ(pModel->m_dMin[1], 5.0);
        EXPECT_EQ(pModel->m_dMin[2], 1.0);
    }
}

// A drag lives in the pending values and is applied to the models on commit. In both cases the box
// moves by 10.7, but the undo step and the following manipulator frame come just with the move
// mode and a held handle.
TEST_F(ModelListTest, DragIsDrawnPendingAndCommittedOnce)
{
    const struct {
        const char* name;
        std::int32_t nMode;
        std::int32_t nActivePart;
        bool bStep;
        bool bFrameFollows;
    } cases[] = {{"move mode, handle held", 1, CDrawOnGL::kPartX, true, true},
                 {"rotate mode, no handle", 0, CDrawOnGL::kPartNone, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mode, active handle and pending values live in three singletons, so all three are reset
        // or the first case would leak into the second.
        CModelProcess::ResetForTests();
        CDrawOnGL::ResetForTests();
        GLDraw::ResetForTests();
        ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
        Process().UpdateSelectionBounds();
        Process().ResetManipulator();
        CDrawOnGL& manipulator = *CDrawOnGL::Instance();
        GLDraw::Instance()->m_nOperateMode = c.nMode;
        manipulator.m_nActivePart = c.nActivePart;

        Process().SetDragTranslation(10.7f, 0.0f, 0.0f);
        EXPECT_EQ(manipulator.m_nShownOffset[0], 10);
        const glm::vec4 centre = Process().BuildDragMatrix() * glm::vec4(5.0f, 5.0f, 5.0f, 1.0f);
        // The box centre at 5 plus the drag of 10.7 gives 15.7; the shown offset above drops the
        // fraction and reads 10.
        EXPECT_NEAR(centre.x, 15.7f, 1e-4);
        EXPECT_NEAR(centre.y, 5.0f, 1e-4);
        EXPECT_EQ(pModel->m_matModel, glm::mat4(1.0f)) << "a drag moves nothing until it is committed";

        const std::size_t nSteps = Steps();
        Process().CommitDragTransform();
        EXPECT_EQ(Steps(), nSteps + (c.bStep ? 1 : 0));
        EXPECT_NEAR(pModel->m_dMin[0], 10.7, 1e-4);
        // The commit puts the pending values back to neutral, so a second commit cannot apply the
        // same drag again.
        EXPECT_EQ(Process().m_fPendingMove, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(Process().m_fPendingScale, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(manipulator.m_nShownOffset[0], 0);
        // Without a held handle the frame stays at the old centre 5, although the model itself is
        // now centred at 15.7.
        EXPECT_NEAR(manipulator.m_fCenter[0], c.bFrameFollows ? 15.7f : 5.0f, 1e-4);
    }
}

TEST_F(ModelListTest, DragMatrixScalesAndTurnsAboutTheSelectionCentre)
{
    Add({0, 0, 0}, {10, 10, 10});
    Process().UpdateSelectionBounds();
    Process().SetDragScale(2.0f, 2.0f, 2.0f);
    EXPECT_EQ(CDrawOnGL::Instance()->m_fShownScale[0], 2.0f);
    const glm::vec4 corner = Process().BuildDragMatrix() * glm::vec4(10.0f, 10.0f, 10.0f, 1.0f);
    // Scaling about the centre 5 takes the corner at 10 to 5 + 2 * (10 - 5) = 15; scaling about
    // the origin would give 20.
    EXPECT_NEAR(corner.x, 15.0f, 1e-4);
    // Pending scale and rotation go into one matrix, so the scale is set back to 1; left at 2, the
    // turned point below would land at y = 15.
    Process().SetDragScale(1.0f, 1.0f, 1.0f);
    Process().SetDragRotation(0.0f, 0.0f, 90.0f);
    EXPECT_EQ(CDrawOnGL::Instance()->m_nShownRotation[2], 90);
    // Relative to the centre the point is (5, 0). A quarter turn makes that (0, 5), which is (5,
    // 10) in world coordinates.
    const glm::vec4 turned = Process().BuildDragMatrix() * glm::vec4(10.0f, 5.0f, 5.0f, 1.0f);
    EXPECT_NEAR(turned.x, 5.0f, 1e-4);
    EXPECT_NEAR(turned.y, 10.0f, 1e-4);
}

// Colour and outside flag are separate results of the check. A model partly or wholly off the
// plate turns red but keeps its earlier flag, while one that is too tall or too thin is red and
// flagged, and one reaching below the plate is flagged but stays blue.
TEST_F(ModelListTest, BoundsCheckColoursAndFlagsEachModel)
{
    constexpr std::array<float, 4> kRed = {1.0f, 0.0f, 0.0f, 1.0f};
    constexpr std::array<float, 4> kBlue = {0.2f, 0.8f, 1.0f, 1.0f};
    const struct {
        const char* name;
        Box min;
        Box max;
        // Whether the two limit callbacks answer true. If they answer false, the matching check is
        // skipped, and the same tall or thin box passes.
        bool bLimitsKnown;
        // The flag before the check. Starting from the opposite value shows whether a case writes
        // the flag or leaves it alone, as the two "over the edge" rows do.
        std::uint8_t nOutsideBefore;
        std::array<float, 4> color;
        std::uint8_t nOutside;
    } cases[] = {
        {"too tall for the nozzle", {50, 50, 0}, {60, 60, 199}, true, 0, kRed, 1},
        {"thinner than a layer", {50, 50, 0}, {60, 60, 0.1}, true, 0, kRed, 1},
        {"one layer thick", {50, 50, 0}, {60, 60, 0.2}, true, 1, kBlue, 0},
        {"on the plate", {50, 50, 0}, {60, 60, 10}, true, 1, kBlue, 0},
        {"over the edge, was inside", {195, 50, 0}, {205, 60, 10}, true, 0, kRed, 0},
        {"over the edge, was outside", {195, 50, 0}, {205, 60, 10}, true, 1, kRed, 1},
        {"off the plate", {300, 50, 0}, {310, 60, 10}, true, 0, kRed, 0},
        {"over the whole plate", {-10, -10, 0}, {210, 210, 10}, true, 0, kRed, 0},
        {"below the plate", {50, 50, -5}, {60, 60, 5}, true, 0, kBlue, 1},
        {"tall, nozzle unknown", {50, 50, 0}, {60, 60, 199}, false, 1, kBlue, 0},
        {"thin, layer unknown", {50, 50, 0}, {60, 60, 0.1}, false, 1, kBlue, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelProcess::ResetForTests();
        CModelProcess& process = Process();
        process.m_fPlateCorner = {0.0f, 0.0f, 0.0f};
        // Corner and centre together define the plate: the far side lies as far beyond the centre
        // as the corner lies before it, so x and y run from 0 to 200.
        process.m_fPlateCenter = {100.0f, 100.0f, 100.0f};
        if (c.bLimitsKnown) {
            process.m_printLimits.nozzleHeight = [](double& dHeight) {
                dHeight = 200.0;
                return true;
            };
            // The thickness arrives as text and has to be parsed before it is compared. A box of
            // exactly 0.2 passes and one of 0.1 does not.
            process.m_printLimits.layerThickness = [](std::string& strThickness) {
                strThickness = "0.2";
                return true;
            };
        } else {
            process.m_printLimits.nozzleHeight = [](double&) { return false; };
            process.m_printLimits.layerThickness = [](std::string&) { return false; };
        }
        ThreeDMODEL* pModel = Add(c.min, c.max);
        // 300 high, over the nozzle limit of 200, so its flag would be set if deleted models were
        // checked.
        ThreeDMODEL* pDeleted = Add({50, 50, 0}, {60, 60, 300});
        pDeleted->m_bDeleted = 1;
        pModel->m_bSelected = 0;
        pModel->m_bOutside = c.nOutsideBefore;
        process.CheckBounds();
        EXPECT_EQ(pModel->m_fSelectColor, c.color);
        EXPECT_EQ(pModel->m_bOutside, c.nOutside);
        // The check selects the model again whatever the verdict, so a caller cannot rely on the
        // selection it had before.
        EXPECT_EQ(pModel->m_bSelected, 1);
        EXPECT_EQ(pDeleted->m_bOutside, 0) << "deleted models are not checked";
    }
}

// The scene is the union of the plate and the visible models. The plate covers 0 to 200 in x and y
// and 0 to 100 in z, the model reaches x = 260 and z = 300, and the deleted box at -500 must not
// widen anything.
TEST_F(ModelListTest, SceneMeasuresCoverPlateAndVisibleModels)
{
    CModelProcess& process = Process();
    process.m_fPlateCorner = {0.0f, 0.0f, 0.0f};
    process.m_fPlateCenter = {100.0f, 100.0f, 50.0f};
    ThreeDMODEL* pModel = Add({250, 0, 0}, {260, 10, 300});
    Add({-500, 0, 0}, {-490, 10, 10})->m_bDeleted = 1;

    const CBoundBox2D visible = process.GetVisibleBox2D();
    EXPECT_EQ(visible.ptMin.x, 250.0);
    EXPECT_EQ(visible.ptMax.y, 10.0);

    // The stored box is the one before the move; the fit recomputes it.
    pModel->m_matModel = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 100.0f));
    process.UpdateSceneBounds();
    EXPECT_EQ(process.m_fSceneHeight, 300.0f);
    // The offset is the negated centre of the scene: 260 / 2, 200 / 2 and 300 / 2.
    EXPECT_EQ(GLDraw::Instance()->m_vSceneOffset, glm::vec3(-130.0f, -100.0f, -150.0f));
    process.FitSceneToView();
    // The fit works from the moved model, whose z now runs from 100 to 400. With the plate at 0
    // the height is 400, and its half gives the new z offset of -200.
    EXPECT_EQ(process.m_fSceneHeight, 400.0f);
    EXPECT_EQ(process.m_dSceneDiagonal, std::sqrt(260.0 * 260.0 + 200.0 * 200.0 + 400.0 * 400.0));
    EXPECT_EQ(GLDraw::Instance()->m_vSceneOffset, glm::vec3(-130.0f, -100.0f, -200.0f));

    // No model and a plate that encloses nothing: no measure, and no NaN.
    CModelProcess::ResetForTests();
    // The centre lies before the corner, so the far corner would be at -10 and the plate's box is
    // empty. Without a guard, empty bounds would spoil the diagonal and the offset.
    Process().m_fPlateCorner = {10.0f, 10.0f, 10.0f};
    Process().m_fPlateCenter = {0.0f, 0.0f, 0.0f};
    Process().FitSceneToView();
    EXPECT_EQ(Process().m_dSceneDiagonal, 0.0);
    EXPECT_EQ(Process().m_fSceneHeight, 0.0f);
    EXPECT_EQ(GLDraw::Instance()->m_vSceneOffset, glm::vec3(0.0f));
}

TEST_F(ModelListTest, FileNamesOfVisibleModels)
{
    const std::string gear = (m_folder / "gear.stl").string();
    WriteBox(gear, {0, 0, 0}, {10, 10, 10});
    ThreeDMODEL* pGear = Append(gear);
    ThreeDMODEL* pGone = Add({0, 0, 0}, {1, 1, 1});
    // The file goes but the model stays, so a name has to be found for a model whose file no
    // longer exists.
    std::filesystem::remove(pGone->m_Status.szFileName);
    Add({0, 0, 0}, {1, 1, 1})->m_bDeleted = 1;
    ThreeDMODEL* pCopy = ThreeDMODEL::NewModel(nullptr);
    pCopy->CopyFrom(*pGear);
    {
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pCopy);
    }
    std::list<std::wstring> names{L"stale"};
    Process().GetModelFileNames(names);
    // The old entry is cleared and the deleted model is left out. The model whose file is gone and
    // the in-memory copy are both listed under the fallback name, so entries need not be unique.
    EXPECT_EQ(names, (std::list<std::wstring>{L"gear.stl", L"from_other_way.stl", L"from_other_way.stl"}));
}

TEST_F(ModelListTest, QueriesAndModelInformation)
{
    ThreeDMODEL* pCube = Add({0, 0, 0}, {10, 20, 30});
    Add({50, 0, 0}, {60, 10, 10})->m_bDeleted = 1;
    // Starts at -1, which no count can be, so an output that is never written shows up as a
    // failure.
    std::int32_t nSelected = -1;
    std::int32_t nVisible = -1;
    Process().GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nSelected, 0) << "the newest model is deleted, no visible one is selected";
    EXPECT_EQ(nVisible, 1);
    pCube->m_bSelected = 1;
    Process().GetModelCounts(nSelected, nVisible);
    EXPECT_EQ(nSelected, 1);

    // Begins with three blank entries to show that the call replaces the list and does not append
    // to it.
    std::list<ModelInfo> info(3);
    Process().GetModelInfoList(info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info.front().strName, pCube->m_Status.szFileName);
    EXPECT_EQ(info.front().nCount, 12);
    EXPECT_EQ(info.front().fSizeX, 10.0f);
    EXPECT_EQ(info.front().fSizeZ, 30.0f);

    // An open relief editor overrides the answers: with the same model still selected and steps
    // still recorded, nothing counts as selected, undo is refused and the scene counts as empty.
    const struct {
        bool bReliefEditor;
        bool bSelected;
        bool bCanUndo;
        bool bEmpty;
    } cases[] = {{false, true, true, false}, {true, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bReliefEditor ? "relief editor open" : "relief editor closed");
        GLDraw::Instance()->m_bReliefEditor = c.bReliefEditor;
        EXPECT_EQ(Process().HasSelectedModel(), c.bSelected);
        EXPECT_EQ(Process().CanUndo(), c.bCanUndo);
        EXPECT_EQ(Process().IsSceneEmpty(), c.bEmpty);
    }
    GLDraw::Instance()->m_bReliefEditor = false;
    pCube->m_bDeleted = 1;
    EXPECT_TRUE(Process().IsSceneEmpty());
}

} // namespace

namespace {

// Signed volume of the model's draw arrays: positive when the facets face out.
double SignedVolume(const ThreeDMODEL& model)
{
    double dSum = 0.0;
    const std::vector<float>& p = model.m_vecPositions;
    // Nine floats make one triangle; the bound leaves out an incomplete one at the end instead of
    // reading past the array.
    for (std::size_t i = 0; i + 9 <= p.size(); i += 9) {
        const glm::dvec3 a(p[i], p[i + 1], p[i + 2]);
        const glm::dvec3 b(p[i + 3], p[i + 4], p[i + 5]);
        const glm::dvec3 c(p[i + 6], p[i + 7], p[i + 8]);
        dSum += glm::dot(a, glm::cross(b - a, c - a)) / 6.0;
    }
    return dSum;
}

// The model's placement baked into its mesh and its arrays rebuilt, as slicing and saving do.
void Bake(ThreeDMODEL& model)
{
    model.BakeTransform();
    model.BuildDrawArrays();
    model.ResetFrame();
    model.UpdateBox();
}

} // namespace

// The process remembers the current unit, so asking for the same one twice scales once. Each call
// still records a step: one add and four unit changes make five.
TEST_F(ModelListTest, UnitChangesScaleOnceEachWay)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    const glm::mat4 start = pModel->m_matModel;
    Process().ToMillimetre();
    ExpectNear(pModel->m_matModel, start);
    Process().ToInch();
    Process().ToInch();
    EXPECT_NEAR(pModel->m_dMax[0] - pModel->m_dMin[0], 10 * 0.03937, 1e-5);
    EXPECT_EQ(CDrawOnGL::Instance()->m_fShownScale[0], 0.03937f);
    Process().ToMillimetre();
    // The two factors are not exact inverses: 0.03937 * 25.4 = 0.999998, so the edge comes back as
    // 9.99998 and not as 10.
    EXPECT_NEAR(pModel->m_dMax[0] - pModel->m_dMin[0], 10 * 0.03937 * 25.4, 1e-5);
    EXPECT_EQ(Steps(), 5u);
}

// A negative product of the factors mirrors the model, as (-2)(-1)(-0.5) = -1 does, while two
// negative factors amount to a half turn. Mirroring reverses the winding, so baking has to turn
// the facets back or the volume comes out negative.
TEST_F(ModelListTest, ScalingKeepsFacetsFacingOutAndRefusesZero)
{
    const struct {
        std::array<float, 3> factors;
        bool bMirrored;
    } cases[] = {{{-1, 1, 1}, true}, {{-1, -1, 1}, false}, {{-2, -1, -0.5f}, true}, {{2, 1, 1}, false}};
    for (const auto& c : cases) {
        ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
        Process().ScaleSelected(c.factors[0], c.factors[1], c.factors[2]);
        EXPECT_EQ(pModel->m_bMirrored != 0, c.bMirrored) << c.factors[0] << c.factors[1] << c.factors[2];
        Bake(*pModel);
        EXPECT_GT(SignedVolume(*pModel), 0.0);
    }
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    const std::size_t nSteps = Steps();
    // A zero factor would flatten the model and leave a matrix without an inverse, so the call is
    // refused before a step is recorded.
    for (const auto& factors : {std::array<float, 3>{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}) {
        Process().ScaleSelected(factors[0], factors[1], factors[2]);
        ExpectNear(pModel->m_matModel, glm::mat4(1.0f));
    }
    EXPECT_EQ(Steps(), nSteps);
}

// Scaling and unit changes leave the view's minimum zoom following the scene (no window here, so
// the view's work runs at once).
TEST_F(ModelListTest, ScalingUpdatesTheViewsMinimumZoom)
{
    Add({0, 0, 0}, {10, 10, 10});
    // Two lambdas have different types; wrapping both in std::function lets them share one braced
    // list.
    for (const auto& scale : {std::function<void()>([this] { Process().ScaleSelected(2, 2, 2); }),
                              std::function<void()>([this] { Process().ToInch(); })}) {
        GLDraw& view = *GLDraw::Instance();
        // A value the scaling has to replace. Recomputing the zoom afterwards must change nothing,
        // which proves that the operation had already left it up to date.
        view.m_fMinZoom = 0.5f;
        scale();
        const float fAfter = view.m_fMinZoom;
        EXPECT_NE(fAfter, 0.5f);
        view.UpdateMinZoom();
        EXPECT_FLOAT_EQ(view.m_fMinZoom, fAfter);
    }
}

TEST_F(ModelListTest, AutoPlaceCentresTheArrangementOnThePlate)
{
    // The boxes start at different heights, 5, -3 and 0, so each needs its own shift in z to stand
    // on the plate.
    ThreeDMODEL* pModels[] = {Add({0, 0, 5}, {10, 10, 15}), Add({40, 0, -3}, {60, 30, 7}),
                              Add({-90, 20, 0}, {-80, 25, 40})};
    const std::size_t nSteps = Steps();
    ASSERT_TRUE(Process().AutoPlace(0));
    EXPECT_EQ(Steps(), nSteps + 1);
    // With argument 1 the models are placed without recording a step; the call with 0 above
    // recorded one.
    ASSERT_TRUE(Process().AutoPlace(1));
    EXPECT_EQ(Steps(), nSteps + 1);
    // Starts inside out so that the first model sets both ends. The pair then holds the joint
    // footprint, and it is this whole that is centred, not each model.
    double dMin[2] = {1e9, 1e9};
    double dMax[2] = {-1e9, -1e9};
    for (const ThreeDMODEL* pModel : pModels) {
        EXPECT_NEAR(pModel->m_dMin[2], Process().m_fPlateCorner[2], 1e-4);
        for (int a = 0; a < 2; ++a) {
            dMin[a] = std::min(dMin[a], pModel->m_dMin[a]);
            dMax[a] = std::max(dMax[a], pModel->m_dMax[a]);
        }
    }
    EXPECT_NEAR((dMin[0] + dMax[0]) / 2, Process().m_fPlateCenter[0], 1e-3);
    EXPECT_NEAR((dMin[1] + dMax[1]) / 2, Process().m_fPlateCenter[1], 1e-3);
}

TEST_F(ModelListTest, AutoPlaceWithoutVisibleModelsAnswersFalse)
{
    EXPECT_FALSE(Process().AutoPlace(1));
    EXPECT_EQ(Steps(), 0u);
    EXPECT_FALSE(Process().AutoPlace(0));
    // The step is recorded before the models are looked for, so the call with 0 leaves one behind
    // even though it answers false.
    EXPECT_EQ(Steps(), 1u);
}

// Two 10 mm cubes at 0.2 mm with a raft: 50 layers and six of raft each. Meanwhile another thread
// draws frames and picks as the view does, each under the list's lock.
TEST_F(ModelListTest, SliceAllBakesAndSlicesEveryVisibleModel)
{
    ThreeDMODEL* pModels[] = {Add({0, 0, 0}, {10, 10, 10}), Add({20, 0, 0}, {30, 10, 10})};
    ThreeDMODEL* pDeleted = Add({40, 0, 0}, {50, 10, 10});
    pDeleted->m_bDeleted = 1;
    for (ThreeDMODEL* pModel : pModels) {
        pModel->m_SliceParam = fixtures::DefaultSliceParam();
        pModel->m_bSelected = 1;
    }
    Process().MoveSelected(5, 5, 0);
    ASSERT_TRUE(Process().CanUndo());

    std::atomic<bool> bDone{false};
    std::thread frames([&] {
        // An OpenGL context is current on one thread at a time, so the drawing thread creates its
        // own.
        EglOffscreenContext gl(64, 64);
        while (!bDone) {
            // Held for the whole frame, so the models cannot be swapped from old to baked geometry
            // between two of the draw calls or picks.
            const std::lock_guard lock(Process().m_mutex);
            Process().DrawModels();
            Process().DrawSliceSupports();
            if (GLDraw::Instance()->m_bSceneReady)
                Process().DrawFootprints(0.0f);
            for (ThreeDMODEL* pModel : pModels)
                CastRay(*pModel, {5, 5, 50}, {0, 0, -1});
        }
    });
    SliceProgress progress{};
    Process().SliceAll(&progress, CBoundBox2D(CPoint2D(-1000, -1000), CPoint2D(1000, 1000)));
    bDone = true;
    frames.join();

    // Two visible models at 50 + 6 = 56 layers each; the deleted one adds none.
    EXPECT_EQ(Process().m_nTotalLayers, 112);
    for (ThreeDMODEL* pModel : pModels) {
        EXPECT_EQ(pModel->m_LayerModel.GetLayerCount(), 56);
        // The placement has moved from the matrix into the mesh, so the matrix is the identity
        // while the box still starts at 5.
        ExpectNear(pModel->m_matModel, glm::mat4(1.0f));
        EXPECT_NEAR(pModel->m_dMin[0] - pModels[0]->m_dMin[0], pModel == pModels[0] ? 0 : 20, 1e-4);
    }
    EXPECT_NEAR(pModels[0]->m_dMin[0], 5, 1e-4);
    EXPECT_EQ(pDeleted->m_LayerModel.GetLayerCount(), 0);
    // The history ends with slicing: its recorded matrices belong to geometry from before the
    // bake, and restoring one would place the baked mesh wrongly.
    EXPECT_FALSE(Process().CanUndo());
    EXPECT_TRUE(GLDraw::Instance()->m_bSceneReady);
    EXPECT_TRUE(GLDraw::Instance()->m_bShowSlices);
    ReleaseAllSlicedModels();
}

// The parameter page colours 50 models apart, lists their own colours without assigning, and a
// stored parameter record ends the colouring state; a record stored for all reaches every model
// and is read back as stored.
TEST_F(ModelListTest, ParameterPageColoursEveryModelApart)
{
    std::vector<ThreeDMODEL*> models;
    for (int i = 0; i < 50; ++i)
        models.push_back(Add({i * 2.0, 0, 0}, {i * 2.0 + 1, 1, 1}));
    models.back()->m_bDeleted = 1;
    // Dropped from the local vector so that it matches the 49 visible models one to one in the
    // comparisons below.
    models.pop_back();
    models[3]->m_fSelectColor = {0.5f, 0.25f, 0.75f, 0.5f};
    models[0]->m_bSelected = 1;

    std::list<ModelColor> colors;
    std::int32_t nCount = 0;
    // With false the list carries the models' present colours. The call also starts the colouring
    // state and notes which models were selected, for RestoreModelColors to use.
    Process().AssignRandomColors(colors, nCount, false);
    ASSERT_EQ(nCount, 49);
    EXPECT_EQ(std::next(colors.begin(), 3)->r, 0.5f);
    EXPECT_EQ(std::next(colors.begin(), 3)->b, 0.75f);
    EXPECT_EQ(g_bRandomColorState, 1);
    EXPECT_EQ(models[3]->m_fSelectColor, models[3]->m_fBaseSelectColor);
    // Just the first model was selected, so the kept flag is set there and clear on the last one.
    EXPECT_EQ(models[0]->m_bKeptSelected, 1);
    EXPECT_EQ(models[48]->m_bKeptSelected, 0);

    Process().AssignRandomColors(colors, nCount, true);
    ASSERT_EQ(colors.size(), 49u);
    std::set<std::array<float, 3>> distinct;
    auto model = models.begin();
    for (const ModelColor& c : colors) {
        EXPECT_EQ(c.a, 1.0f);
        EXPECT_EQ(c.nId, (*model)->m_nId);
        EXPECT_EQ((std::array<float, 3>{c.r, c.g, c.b}),
                  (std::array<float, 3>{(*model)->m_fSelectColor[0], (*model)->m_fSelectColor[1],
                                        (*model)->m_fSelectColor[2]}));
        // Assigning colours selects every visible model; the earlier selection survives in the
        // kept flags alone.
        EXPECT_EQ((*model++)->m_bSelected, 1);
        distinct.insert({c.r, c.g, c.b});
    }
    EXPECT_EQ(distinct.size(), 49u);

    std::list<std::int32_t> ids;
    Process().GetModelIdList(ids);
    EXPECT_EQ(ids.size(), 49u);
    EXPECT_EQ(ids.front(), models.front()->m_nId);

    SliceParam param{};
    param.dLayerThick = 0.3;
    Process().SetModelSliceParam(models[7]->m_nId, param);
    EXPECT_EQ(models[7]->m_SliceParam.dLayerThick, 0.3);
    EXPECT_EQ(g_bRandomColorState, 0);
    Process().RestoreModelColors();
    // The selection comes back from the kept flags and the colour from the stored base colour,
    // undoing what the page changed.
    EXPECT_EQ(models[0]->m_bSelected, 1);
    EXPECT_EQ(models[48]->m_bSelected, 0);
    EXPECT_EQ(models[3]->m_fSelectColor, models[3]->m_fBaseSelectColor);
    g_bRandomColorState = 1;
    // No model has this id, so no record is stored, yet the colouring state ends all the same.
    Process().SetModelSliceParam(-5, param);
    EXPECT_EQ(g_bRandomColorState, 0);

    // The print job reads what the print panel gave every model.
    SliceParam all{};
    all.dLayerThick = 0.2;
    g_bRandomColorState = 1;
    Process().SetAllSliceParams(all);
    EXPECT_EQ(g_bRandomColorState, 0);
    std::list<SliceParam> params;
    Process().GetVisibleSliceParams(params);
    ASSERT_EQ(params.size(), 49u);
    EXPECT_TRUE(std::all_of(params.begin(), params.end(), [](const SliceParam& p) { return p.dLayerThick == 0.2; }));
    SliceParam read{};
    EXPECT_TRUE(Process().GetModelSliceParam(models[7]->m_nId, read));
    EXPECT_EQ(read.dLayerThick, 0.2);
    // A marker value: a query for an unknown id has to answer false and leave the caller's record
    // as it was.
    read.dLayerThick = 9.0;
    EXPECT_FALSE(Process().GetModelSliceParam(-5, read));
    EXPECT_EQ(read.dLayerThick, 9.0);
}

// A 10 mm cube with three facets reversed is repaired, also when a frame held the list's lock as
// the repair began.
TEST_F(ModelListTest, RepairTurnsReversedFacetsOutWaitingForTheLock)
{
    for (const bool bLockHeld : {false, true}) {
        SCOPED_TRACE(bLockHeld);
        CSTLModel cube;
        fixtures::AddBoxFlipped(cube, CPoint3D(0, 0, 0), CPoint3D(10, 10, 10), {});
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        int nFacet = 0;
        for (const CFacet* pFacet : fixtures::AllFacets(cube)) {
            const auto& v = pFacet->pVertex;
            // Facets 1, 5 and 9 of the cube's 12 get two corners swapped, which reverses their
            // direction without opening a gap.
            if (nFacet++ % 4 == 1)
                fixtures::AddTriangle(*pModel, *v[0], *v[2], *v[1]);
            else
                fixtures::AddTriangle(*pModel, *v[0], *v[1], *v[2]);
        }
        pModel->BuildDrawArrays();
        pModel->m_bSelected = 1;
        {
            const std::lock_guard lock(Process().m_mutex);
            Process().m_lstModels.push_back(pModel);
        }
        ASSERT_FALSE(fixtures::IsClosedSurface(*pModel));

        std::mutex gate;
        std::condition_variable held;
        // When no lock is to be held this starts as true, so the wait below returns at once.
        bool bHeld = !bLockHeld;
        std::thread frame([&] {
            if (!bLockHeld)
                return;
            const std::lock_guard lock(Process().m_mutex);
            {
                // The flag is set while the list's lock is already held, so the repair cannot
                // start before the frame has it. The predicate in the wait covers a notification
                // sent before the main thread begins waiting.
                const std::lock_guard signal(gate);
                bHeld = true;
            }
            held.notify_one();
            // Keeps the list locked for a while after the signal, so that FixModels really meets a
            // held lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        {
            std::unique_lock wait(gate);
            held.wait(wait, [&] { return bHeld; });
        }
        int nProgress = -1;
        Process().FixModels(&nProgress);
        frame.join();

        EXPECT_TRUE(fixtures::IsClosedSurface(*pModel));
        EXPECT_GT(SignedVolume(*pModel), 0.0);
        // The repair changed the arrays, so the model asks for its graphics buffers to be
        // refreshed.
        EXPECT_EQ(pModel->m_bRefreshBuffers, 1);
        const std::lock_guard lock(Process().m_mutex);
        // Taken out of the list before it is freed, so the list never holds a dangling pointer and
        // the next pass starts without this model.
        Process().m_lstModels.remove(pModel);
        ThreeDMODEL::FreeModel(pModel);
    }
}

namespace {

// The world box of a preview: its relief triangles under its matrix.
CBoundBox3D ReliefBox(const ThreeDMODEL& preview)
{
    CBoundBox3D box;
    for (const Surface& t : preview.m_vecReliefTriangles) {
        for (const float* c : {t.fCorner1, t.fCorner2, t.fCorner3}) {
            const glm::vec4 p = preview.m_matModel * glm::vec4(c[0], c[1], c[2], 1.0f);
            box += CPoint3D(p.x, p.y, p.z);
        }
    }
    return box;
}

} // namespace

class ReliefModelTest : public ModelListTest {
protected:
    // A 40 x 20 grey ramp on a 40-sample grid: 40 by 20 samples.
    void SetUp() override
    {
        cv::Mat picture(20, 40, CV_8UC3);
        // The brightest column is 39 * 6 = 234, so the ramp stays within 8 bits and does not clip.
        for (int x = 0; x < 40; ++x)
            picture.col(x).setTo(cv::Scalar(x * 6, x * 6, x * 6));
        const std::string path = (m_folder / "ramp.png").string();
        ASSERT_TRUE(cv::imwrite(path, picture));
        ImageModle& image = *ImageModle::Instance();
        image.m_fReliefWidth = 40.0f;
        image.m_fReliefHeight = 40.0f;
        image.LoadImages_ANSI(FromUtf8(path));
    }

    // The first model marked as a relief, or null if there is none; with several previews the
    // others are not reported.
    ThreeDMODEL* Preview()
    {
        const std::list<ThreeDMODEL*> models = Process().GetModelList();
        const auto found = std::find_if(models.begin(), models.end(),
                                        [](const ThreeDMODEL* pModel) { return pModel->m_bRelief != 0; });
        return found == models.end() ? nullptr : *found;
    }
};

TEST_F(ReliefModelTest, PreviewIsCentredOnThePlateAndDiscarded)
{
    ASSERT_TRUE(Process().MakeImageModel());
    ThreeDMODEL* pPreview = Preview();
    ASSERT_NE(pPreview, nullptr);
    EXPECT_EQ(pPreview->m_nId, 0);
    EXPECT_EQ(pPreview->m_bSelected, 1);
    EXPECT_EQ(pPreview->m_nFacetCount, static_cast<std::int32_t>(pPreview->m_vecReliefTriangles.size()));
    EXPECT_EQ(Steps(), 0u);
    EXPECT_EQ(Process().m_bModelLoaded, 1);
    const std::array<float, 3>& centre = Process().m_fPlateCenter;
    // The scale is a quarter, so 40 by 20 samples become 10 by 5. Moving back by half of that,
    // 0.125 * 40 = 5 and 0.125 * 20 = 2.5, puts the middle on the plate's centre.
    ExpectNear(pPreview->m_matModel,
               glm::translate(glm::mat4(1.0f), {centre[0] - 0.125f * 40, centre[1] - 0.125f * 20, 0.0f}) *
                   glm::scale(glm::mat4(1.0f), {0.25f, 0.25f, 1.0f}));
    // For a preview the stored box is the scaled footprint about the origin with no height, not
    // its place on the plate; code that needs the real extent has to go through the matrix, as
    // ReliefBox does.
    EXPECT_EQ(pPreview->m_dMin, (std::array<double, 3>{-5, -2.5, 0}));
    EXPECT_EQ(pPreview->m_dMax, (std::array<double, 3>{5, 2.5, 0}));

    Add({0, 0, 0}, {1, 1, 1});
    Process().DiscardReliefModels();
    EXPECT_EQ(Preview(), nullptr);
    EXPECT_EQ(Process().GetModelList().size(), 1u);
}

TEST_F(ReliefModelTest, CommitMakesAnOrdinaryModelWhereThePreviewStood)
{
    Add({0, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(Process().MakeImageModel());
    // Measured before the commit, which removes the preview and its triangles.
    const CBoundBox3D expected = ReliefBox(*Preview());
    ReliefBuild build;
    ASSERT_TRUE(Process().CommitReliefModels(build));
    EXPECT_EQ(build.done, 1);
    EXPECT_EQ(Preview(), nullptr);
    const std::list<ThreeDMODEL*> models = Process().GetModelList();
    ASSERT_EQ(models.size(), 2u);
    const ThreeDMODEL& model = *models.back();
    // The box has id 0 and the preview took no number, so the committed model gets 1.
    EXPECT_EQ(model.m_nId, 1);
    EXPECT_EQ(model.m_bSelected, 1);
    // The preview's scale and position are now part of the mesh, so the world box has to match
    // with an identity matrix.
    ExpectNear(model.m_matModel, glm::mat4(1.0f));
    const std::array<double, 3> lo = {expected.ptMin.x, expected.ptMin.y, expected.ptMin.z};
    const std::array<double, 3> hi = {expected.ptMax.x, expected.ptMax.y, expected.ptMax.z};
    for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_NEAR(model.m_dMin[a], lo[a], 1e-3) << a;
        EXPECT_NEAR(model.m_dMax[a], hi[a], 1e-3) << a;
    }
    EXPECT_EQ(model.m_bRebuildBuffers, 1);
    EXPECT_EQ(Process().m_bReliefBusy, 0);
}

TEST_F(ReliefModelTest, CancelledCommitTakesEverythingBack)
{
    Add({0, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(Process().MakeImageModel());
    ASSERT_TRUE(Process().MakeImageModel());
    const std::size_t nSteps = Steps();
    ReliefBuild build;
    // Set before the call, so the build is cancelled from its start.
    build.cancel = 1;
    EXPECT_FALSE(Process().CommitReliefModels(build));
    EXPECT_EQ(build.done, 0);
    EXPECT_EQ(Preview(), nullptr);
    // Both previews are gone and just the box remains: a cancelled commit does not put the
    // previews back.
    EXPECT_EQ(Process().GetModelList().size(), 1u);
    // No step may stay behind, or a later undo would have nothing of this commit to take back.
    EXPECT_EQ(Steps(), nSteps);
    // With no triangles and cancel still set there is nothing to build, and the answer is null, so
    // callers have to test the result.
    EXPECT_EQ(Process().BuildReliefModel({}, build), nullptr);
}
