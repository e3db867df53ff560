#include "workspace/CModelProcess.h"

#include "ModelFixtures.h"

#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Box = std::array<double, 3>;

class ModelListTest : public ::testing::Test {
protected:
    CModelProcess& Process() { return *CModelProcess::Instance(); }

    // A box read from a file the kernel wrote, appended as loading does: a kind-0 step first,
    // then the model, the only one selected, with a new id.
    ThreeDMODEL* Add(const Box& min, const Box& max)
    {
        const std::string path = (m_folder / ("box" + std::to_string(m_nFiles++) + ".stl")).string();
        WriteBox(path, min, max);
        Process().PushUndoStep(UndoStep::kAdd);
        return Append(path);
    }

    // The file at path read into a new model and appended without an undo step.
    ThreeDMODEL* Append(const std::string& path)
    {
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        EXPECT_TRUE(pModel->Load(path, ".stl"));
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
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        pModel->m_bRelief = 1;
        pModel->m_bSelected = 1;
        const std::lock_guard lock(Process().m_mutex);
        Process().m_lstModels.push_back(pModel);
        return pModel;
    }

    bool Holds(const ThreeDMODEL* pModel)
    {
        const std::list<ThreeDMODEL*> models = Process().GetModelList();
        return std::find(models.begin(), models.end(), pModel) != models.end();
    }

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

TEST_F(ModelListTest, StartsWithTheDefaults)
{
    const CModelProcess& process = Process();
    EXPECT_EQ(process.m_fPlateCorner, (std::array<float, 3>{6.0f, -262.0f, 0.0f}));
    EXPECT_EQ(process.m_fPlateCenter, (std::array<float, 3>{105.5f, -132.5f, 0.0f}));
    EXPECT_EQ(process.m_dSceneDiagonal, 400.0);
    EXPECT_EQ(process.m_fPendingScale, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(process.m_bUseBuffers, 1);
    EXPECT_TRUE(process.m_lstModels.empty());
    EXPECT_TRUE(process.m_vecUndo.empty());
}

TEST_F(ModelListTest, IdentifiersAreNeverGivenTwice)
{
    EXPECT_EQ(Add({0, 0, 0}, {1, 1, 1})->m_nId, 0);
    Process().Undo();
    EXPECT_TRUE(Process().GetModelList().empty());
    EXPECT_EQ(Add({0, 0, 0}, {1, 1, 1})->m_nId, 1);

    constexpr int kThreads = 8;
    constexpr int kEach = 100;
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
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 2);
    EXPECT_EQ(*all.rbegin(), 2 + kThreads * kEach - 1);
}

TEST_F(ModelListTest, TenOfElevenTransformStepsAreUndone)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    std::vector<glm::mat4> before;
    for (int i = 0; i < 11; ++i) {
        before.push_back(pModel->m_matModel);
        Process().PushUndoStep(UndoStep::kTransform);
        pModel->m_matModel = Shifted(static_cast<float>(i + 1));
        pModel->UpdateBox();
    }
    EXPECT_EQ(Steps(), CModelProcess::kUndoDepth);
    for (int i = 10; i >= 1; --i) {
        Process().Undo();
        EXPECT_EQ(pModel->m_matModel, before[static_cast<std::size_t>(i)]) << "undo back to step " << i;
        EXPECT_EQ(pModel->m_dMin[0], static_cast<double>(i)) << "the world box follows";
    }
    Process().Undo();
    EXPECT_EQ(pModel->m_matModel, before[1]);
    EXPECT_TRUE(Holds(pModel));
}

TEST_F(ModelListTest, MergeMakesOneModelAndUndoTakesItBack)
{
    ThreeDMODEL* pFirst = Add({0, 0, 0}, {10, 10, 10});
    ThreeDMODEL* pSecond = Add({0, 0, 0}, {10, 10, 10});
    pSecond->m_matModel = Shifted(20.0f);
    pSecond->UpdateBox();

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
    ASSERT_EQ(models.size(), 3u);
    const ThreeDMODEL* pMerged = models.back();
    EXPECT_EQ(pMerged->m_nId, 2);
    EXPECT_EQ(pMerged->m_bSelected, 1);
    EXPECT_EQ(pMerged->m_nFacetCount, 24);
    EXPECT_EQ(pMerged->m_matModel, glm::mat4(1.0f)) << "the merged mesh is in world coordinates";
    EXPECT_EQ(pMerged->m_dMin, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(pMerged->m_dMax, (std::array<double, 3>{30, 10, 10}));
    for (const ThreeDMODEL* pOriginal : {pFirst, pSecond}) {
        EXPECT_EQ(pOriginal->m_bDeleted, 1);
        EXPECT_EQ(pOriginal->m_bSelected, 0);
    }

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), (std::list<ThreeDMODEL*>{pFirst, pSecond}));
    EXPECT_EQ(pFirst->m_bDeleted, 0);
    EXPECT_EQ(pSecond->m_bDeleted, 0);
    EXPECT_EQ(pSecond->m_matModel, Shifted(20.0f));
    EXPECT_EQ(pSecond->m_dMin[0], 20.0);
}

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

    for (int i = 0; i < 9; ++i)
        Process().PushUndoStep(UndoStep::kTransform);
    EXPECT_EQ(Process().GetModelList(), (std::list<ThreeDMODEL*>{pKept, pDeletedLater, pMerged}));
    for (int i = 0; i < 10; ++i)
        Process().Undo();
    EXPECT_EQ(pDeletedLater->m_bDeleted, 0) << "the delete step takes back its model";
}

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
        ThreeDMODEL* pSelectedOnly = added.back();
        pDeleted->m_bSelected = 1;
        Process().PushUndoStep(UndoStep::kDelete);
        pDeleted->m_bSelected = 0;
        pDeleted->m_bDeleted = 1;
        for (std::size_t i = 0; i < CModelProcess::kUndoDepth; ++i)
            Process().PushUndoStep(UndoStep::kTransform);
        EXPECT_EQ(Holds(pDeleted), !c.bFreed);
        EXPECT_TRUE(Holds(pSelectedOnly) || pSelectedOnly == pDeleted) << "a recorded visible model stays";
        EXPECT_EQ(Process().GetModelList().size(), static_cast<std::size_t>(c.nModels - (c.bFreed ? 1 : 0)));
    }
}

TEST_F(ModelListTest, ReliefPreviewIsNeverTakenForModelZero)
{
    ThreeDMODEL* pModel = Add({0, 0, 0}, {10, 10, 10});
    ASSERT_EQ(pModel->m_nId, 0);
    Process().PushUndoStep(UndoStep::kAdd);
    ThreeDMODEL* pPreview = AddPreview();
    ASSERT_EQ(pPreview->m_nId, 0);

    Process().PushUndoStep(UndoStep::kTransform);
    pModel->m_matModel = Shifted(5.0f);
    pPreview->m_matModel = Shifted(7.0f);
    Process().Undo();
    EXPECT_EQ(pModel->m_matModel, glm::mat4(1.0f));
    EXPECT_EQ(pPreview->m_matModel, Shifted(7.0f));

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pModel});
}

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
    EXPECT_EQ(Process().GetTotalFacets(), 48);

    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pFirst});
    Process().Undo();
    Process().Undo();
    EXPECT_EQ(Process().GetModelList(), std::list<ThreeDMODEL*>{pFirst});
    EXPECT_EQ(Steps(), 1u);
}

TEST_F(ModelListTest, TotalFacetsCountDeletedModels)
{
    Add({0, 0, 0}, {10, 10, 10})->m_bDeleted = 1;
    Add({20, 0, 0}, {30, 10, 10});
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
            const std::size_t nModels = Process().GetModelList().size();
            EXPECT_LE(nModels, 1u);
            EXPECT_EQ(Process().GetTotalFacets() % 12, 0);
        }
    });
    for (int i = 0; i < 50; ++i) {
        Process().PushUndoStep(UndoStep::kAdd);
        Append(path);
        Process().Undo();
    }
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
    Process().PushUndoStep(UndoStep::kTransform);
    CModelProcess::Destroy();
    EXPECT_EQ(CModelProcess::Instance(), nullptr);
}

} // namespace
