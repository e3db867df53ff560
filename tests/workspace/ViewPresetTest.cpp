#include "workspace/GLDraw.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Vec = std::array<float, 3>;

Vec Of(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}

void ExpectNear(const glm::vec3& actual, const Vec& expected, const char* what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

// The table's eye and up vectors of each preset.
const Vec kEye[7] = {{}, {0, -1, -1}, {1, 0, -1}, {0, 1, -1}, {-1, 0, -1}, {0, 0, -2}, {0, 0, 0}};
const Vec kUp[7] = {{}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}};

// A view whose animation ticks only when the test says so, and which counts its redraw requests.
class ViewPresetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view = GLDraw::Instance();
        m_view->SetTickTimer([this](std::function<void()> tick) {
            m_pending.push_back(std::move(tick));
            return true;
        });
        m_view->SetRedrawRequest([this] { ++m_nRedraws; });
    }

    // Runs the ticks that are due; answers the redraws they asked for.
    int Tick()
    {
        std::vector<std::function<void()>> due;
        due.swap(m_pending);
        const int before = m_nRedraws;
        for (const std::function<void()>& tick : due)
            tick();
        return m_nRedraws - before;
    }

    // Ticks until no change runs; answers the redraws of each tick.
    std::vector<int> RunToTheEnd()
    {
        std::vector<int> redraws;
        while (!m_pending.empty() && redraws.size() < 1000)
            redraws.push_back(Tick());
        return redraws;
    }

    // The view at preset, as the keyboard leaves it.
    void StartAt(std::int32_t preset)
    {
        m_view->JumpToViewPreset(preset);
        m_view->m_matOrbit = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
        m_view->m_matPan = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
        m_view->m_fZoom = 2.0f;
    }

    void ExpectAtPreset(std::int32_t preset)
    {
        EXPECT_EQ(m_view->m_nViewPreset, preset);
        EXPECT_EQ(Of(m_view->m_vEyeDir), kEye[preset]);
        EXPECT_EQ(Of(m_view->m_vUp), kUp[preset]);
    }

    GLDraw* m_view = nullptr;
    std::vector<std::function<void()>> m_pending;
    int m_nRedraws = 0;
};

struct PlanCase {
    const char* name;
    std::int32_t from;
    std::int32_t to;
    float angle;
    Vec axis;
    std::int32_t upMode;
};

class PlanViewChangeTest : public ViewPresetTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanViewChangeTest, PlansTheTurn)
{
    const PlanCase& c = GetParam();
    const std::optional<ViewChangePlan> plan = m_view->PlanViewChange(c.from, c.to);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->fAngle, c.angle);
    EXPECT_EQ(Of(plan->fAxis), c.axis);
    EXPECT_EQ(plan->nUpMode, c.upMode);
    EXPECT_EQ(plan->nTarget, c.to);
    EXPECT_EQ(Of(plan->fFrom + plan->fOffset), kEye[c.from]);
    EXPECT_EQ(Of(plan->fOffset), (Vec{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(Of(plan->fFromUp), kUp[c.from]);
    EXPECT_EQ(Of(plan->fToUp), kUp[c.to]);
    // Planning alone leaves the view as it was.
    EXPECT_EQ(m_view->m_nViewPreset, 1);
    EXPECT_TRUE(m_pending.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PlanViewChangeTest,
                         ::testing::Values(PlanCase{"LeftToRight", 1, 3, 180.0f, {0, 0, 1}, 0},
                                           PlanCase{"FrontToBack", 2, 4, 180.0f, {0, 0, 1}, 0},
                                           PlanCase{"TopToBottom", 6, 5, 180.0f, {0, 1, 0}, 2},
                                           PlanCase{"BottomToTop", 5, 6, 180.0f, {0, 1, 0}, 3},
                                           PlanCase{"FrontToBottom", 2, 5, 90.0f, {0, 1, 0}, 5},
                                           PlanCase{"LeftToTop", 1, 6, 90.0f, {-1, 0, 0}, 1},
                                           PlanCase{"LeftToBottom", 1, 5, 90.0f, {1, 0, 0}, 1},
                                           PlanCase{"LeftToFront", 1, 2, 90.0f, {0, 0, 1}, 0},
                                           PlanCase{"BackToBottom", 4, 5, 90.0f, {0, -1, 0}, 1},
                                           PlanCase{"RightToTop", 3, 6, 90.0f, {1, 0, 0}, 1}),
                         [](const ::testing::TestParamInfo<PlanCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ViewPresetTest, TheSamePresetPlansNothingAndClearsOrbitPanAndZoomAtOnce)
{
    StartAt(3);
    m_view->m_vEyeDir = glm::vec3(0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(m_view->PlanViewChange(3, 3).has_value());
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_fZoom, 1.0f);
    EXPECT_EQ(m_view->m_nViewPreset, 3);
    // The eye is no part of it.
    EXPECT_EQ(Of(m_view->m_vEyeDir), (Vec{0.5f, 0.5f, 0.5f}));
}

struct AnimationCase {
    const char* name;
    std::int32_t from;
    std::int32_t to;
    // Ticks with a step in each stage; a second stage follows one idle tick at the right view.
    int firstSteps;
    int secondSteps;
};

class AnimateViewTest : public ViewPresetTest, public ::testing::WithParamInterface<AnimationCase> {};

TEST_P(AnimateViewTest, StepsOncePerTickAndEndsExactlyOnTheTarget)
{
    const AnimationCase& c = GetParam();
    StartAt(c.from);
    m_view->m_fZoomAccum = 3.0f;
    m_view->m_fMarkScale = 7.0f;
    m_view->AnimateView(c.to);
    // Nothing moves before the first tick, but the mark is back at its size.
    EXPECT_EQ(m_view->m_nViewPreset, c.from);
    EXPECT_EQ(m_view->m_fZoomAccum, 1.0f);
    EXPECT_EQ(m_view->m_fMarkScale, 50.0f);
    ASSERT_EQ(m_pending.size(), 1u);

    std::vector<int> expected(c.firstSteps, 1);
    if (c.secondSteps > 0) {
        expected.push_back(0);
        expected.insert(expected.end(), c.secondSteps, 1);
    }
    expected.push_back(1);

    std::vector<int> redraws;
    for (int tick = 0; tick < c.firstSteps; ++tick)
        redraws.push_back(Tick());
    if (c.secondSteps > 0) {
        // The idle tick puts the camera exactly on the right view.
        redraws.push_back(Tick());
        ExpectAtPreset(3);
    }
    const std::vector<int> rest = RunToTheEnd();
    redraws.insert(redraws.end(), rest.begin(), rest.end());
    EXPECT_EQ(redraws, expected);
    ExpectAtPreset(c.to);
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_fZoom, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, AnimateViewTest,
    ::testing::Values(AnimationCase{"LeftToRight", 1, 3, 35, 0}, AnimationCase{"FrontToBack", 2, 4, 35, 0},
                      AnimationCase{"TopToBottom", 6, 5, 35, 0}, AnimationCase{"LeftToTop", 1, 6, 17, 0},
                      AnimationCase{"BackToBottom", 4, 5, 17, 17}, AnimationCase{"BackToTop", 4, 6, 17, 17},
                      AnimationCase{"BottomToBack", 5, 4, 17, 17}, AnimationCase{"TopToBack", 6, 4, 17, 17}),
    [](const ::testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });

struct StepCase {
    const char* name;
    std::int32_t from;
    std::int32_t to;
    int ticks;
    Vec eye;
    Vec up;
};

class AnimationStepTest : public ViewPresetTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AnimationStepTest, TurnsEyeAndUpByTheUpMode)
{
    const StepCase& c = GetParam();
    StartAt(c.from);
    m_view->AnimateView(c.to);
    for (int tick = 0; tick < c.ticks; ++tick)
        Tick();
    ExpectNear(m_view->m_vEyeDir, c.eye, "eye");
    ExpectNear(m_view->m_vUp, c.up, "up");
    // From the first step on the view is at the target's preset, orbit and pan cleared.
    EXPECT_EQ(m_view->m_nViewPreset, c.to);
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_matPan, glm::mat4(1.0f));
}

const float kSin5 = std::sin(5.0f * 3.14159265f / 180.0f);
const float kCos5 = std::cos(5.0f * 3.14159265f / 180.0f);
const float kHalfRoot2 = std::sqrt(0.5f);

INSTANTIATE_TEST_SUITE_P(
    Steps, AnimationStepTest,
    ::testing::Values(
        // About +z: the left side turns towards +x; the up jumps to the target's at once.
        StepCase{"LeftToRightFirstStep", 1, 3, 1, {kSin5, -kCos5, -1}, {0, 0, 1}},
        // About -y, against the planned axis; the up from the eye and the planned axis.
        StepCase{"TopToBottomFirstStep",
                 6,
                 5,
                 1,
                 {-kSin5, 0, kCos5 - 1},
                 {(1 - kCos5) / std::hypot(1 - kCos5, kSin5), 0, -kSin5 / std::hypot(1 - kCos5, kSin5)}},
        StepCase{"TopToBottomHalfWay", 6, 5, 18, {-1, 0, -1}, {kHalfRoot2, 0, -kHalfRoot2}},
        // The ups are perpendicular: the up turns with the camera.
        StepCase{"LeftToTopHalfWay", 1, 6, 9, {0, -kHalfRoot2, kHalfRoot2 - 1}, {-kHalfRoot2, 0, kHalfRoot2}},
        // Front to bottom: with the axis, up from eye and axis.
        StepCase{"FrontToBottomHalfWay",
                 2,
                 5,
                 9,
                 {kHalfRoot2, 0, -kHalfRoot2 - 1},
                 {(kHalfRoot2 + 1) / std::hypot(kHalfRoot2 + 1, kHalfRoot2), 0,
                  kHalfRoot2 / std::hypot(kHalfRoot2 + 1, kHalfRoot2)}}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST_F(ViewPresetTest, AfterResetViewAChangeToTheFrontPlansFromTheLeftPreset)
{
    m_view->ResetView();
    m_view->AnimateView(2);
    Tick();
    // The free view's orbit is gone and the turn runs from the left direction about +z.
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    ExpectNear(m_view->m_vEyeDir, {kSin5, -kCos5, -1}, "eye");
    EXPECT_EQ(m_view->m_nViewPreset, 2);
    RunToTheEnd();
    ExpectAtPreset(2);
}

TEST_F(ViewPresetTest, AfterResetViewAChangeToTheLeftPlansNothingAndShowsTheLeftViewAtOnce)
{
    m_view->ResetView();
    m_view->m_matPan = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    m_view->m_fZoom = 2.0f;
    m_view->AnimateView(1);
    EXPECT_TRUE(m_pending.empty());
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_matPan, glm::mat4(1.0f));
    EXPECT_EQ(m_view->m_fZoom, 1.0f);
    ExpectAtPreset(1);
    EXPECT_EQ(m_nRedraws, 0);
}

TEST_F(ViewPresetTest, JumpFromTheFreeViewToTheFrontShowsTheFrontAtOnce)
{
    m_view->ResetView();
    m_view->JumpToViewPreset(2);
    ExpectAtPreset(2);
    EXPECT_EQ(Of(m_view->m_vAxisA), (Vec{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(Of(m_view->m_vAxisB), (Vec{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(Of(m_view->m_vAxisC), (Vec{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(m_view->m_matOrbit, glm::mat4(1.0f));
    EXPECT_TRUE(m_pending.empty());
}

TEST_F(ViewPresetTest, TwoChangesRunSideBySideAndTheLaterEndDecides)
{
    StartAt(1);
    m_view->AnimateView(3);
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_EQ(Tick(), 1);
    // The second change starts from the first one's target.
    m_view->AnimateView(2);
    std::vector<int> redraws = RunToTheEnd();
    // 26 more ticks of the first (25 steps and its end), 18 of the second (17 steps and its end),
    // both stepping on every tick they share.
    std::vector<int> expected(18, 2);
    expected.insert(expected.end(), 8, 1);
    EXPECT_EQ(redraws, expected);
    // The first one ended last.
    ExpectAtPreset(3);
}

TEST_F(ViewPresetTest, ATurnOfNoMoreThanOneStepEndsOnTheFirstTick)
{
    ViewChangePlan plan = *m_view->PlanViewChange(1, 2);
    plan.fAngle = 5.0f;
    AnimateViewWorker(plan);
    EXPECT_EQ(RunToTheEnd(), std::vector<int>{1});
    EXPECT_EQ(Of(m_view->m_vEyeDir), kEye[2]);
    EXPECT_EQ(m_view->m_nViewPreset, 1);
}

TEST_F(ViewPresetTest, AChangeWhoseTickCannotBePostedIsDropped)
{
    m_view->SetTickTimer([](std::function<void()>) { return false; });
    StartAt(1);
    m_view->AnimateView(3);
    ExpectAtPreset(1);
    EXPECT_EQ(m_nRedraws, 0);
}

TEST_F(ViewPresetTest, WithoutARedrawRequestTheStepsStillRun)
{
    m_view->SetRedrawRequest({});
    StartAt(1);
    m_view->AnimateView(6);
    RunToTheEnd();
    ExpectAtPreset(6);
}

} // namespace
