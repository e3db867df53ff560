/*
 * Checks the engine that turns a grey picture into a closed triangle solid. The fixture saves a
 * picture in a temporary folder, opens it with flag 0 and runs the three build steps in order,
 * stopping at the first that returns false. The tests then examine the triangles or the sampled
 * size. The solid test rebuilds the proof from the corners: directed edges for closedness, corner
 * order against the stored normal, and volume. Two parameterised suites reuse the fixture, one for
 * fitting the grid and one for set-ups spoiled after a good build.
 */
#include "platform/lumivex/CLumivex.h"

#include "geometry/CSTLModel.h"
#include "tests/updater/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Corner = std::array<float, 3>;

Corner At(const float* p)
{
    return {p[0], p[1], p[2]};
}

class CLumivexTest : public ::testing::Test {
protected:
    // Writes picture as a PNG named name and opens the engine on it with grid 500, base 10,
    // relief 3.
    void Open(const cv::Mat& picture, const std::string& name = "picture.png")
    {
        const std::string path = (m_temp / name).string();
        ASSERT_TRUE(cv::imwrite(path, picture));
        m_engine.OpenImage(path.c_str(), 0);
    }

    // The three build steps; false at the first that fails.
    bool Build(std::vector<Surface>& out)
    {
        // Because && stops early, out keeps its old triangles when one of the first two steps
        // fails.
        return m_engine.GetImageInformation() && m_engine.CaculateHeight() && m_engine.PointsProcess(out);
    }

    TempFolder m_temp;
    CLumivex m_engine;
};

// 800 x 400, grey rising from 0 at the left edge to 255 at the right.
cv::Mat WideGradient()
{
    cv::Mat picture(400, 800, CV_8UC1);
    // Dividing by cols - 1 lets the last column reach 255: x = 0 gives 0, x = 400 gives 127.66,
    // rounded to 128, and x = 799 gives 255.
    for (int x = 0; x < picture.cols; ++x)
        picture.col(x).setTo(cv::Scalar(std::lround(x * 255.0 / (picture.cols - 1))));
    return picture;
}

TEST_F(CLumivexTest, WidePictureGivesClosedOutwardSolidOfTheHeightFieldsVolume)
{
    Open(WideGradient());
    ASSERT_TRUE(m_engine.Preprocess());
    std::vector<Surface> out;
    ASSERT_TRUE(Build(out));
    const int w = m_engine.m_nSampleWidth;
    const int h = m_engine.m_nSampleHeight;
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 250);
    // The border has 2 * 499 + 2 * 249 = 1496 edges. The top takes 2 * 499 * 249 = 248502
    // triangles and each border edge three more, 252990 in all.
    const std::size_t rim = 2 * (w - 1) + 2 * (h - 1);
    EXPECT_EQ(out.size(), 2 * static_cast<std::size_t>(w - 1) * (h - 1) + 3 * rim);

    // The key is an ordered pair, so a to b and b to a are separate entries. Corners are compared
    // exactly, so neighbouring triangles must give equal coordinates, not just close ones.
    std::map<std::array<Corner, 2>, int> edges;
    CSTLModel mesh;
    for (const Surface& s : out) {
        const Corner c[3] = {At(s.fCorner1), At(s.fCorner2), At(s.fCorner3)};
        for (int i = 0; i < 3; ++i) {
            ++edges[{c[i], c[(i + 1) % 3]}];
            EXPECT_GE(c[i][2], 0.0f);
            EXPECT_LE(c[i][2], 13.0f);
        }
        // The negated normal is the unit normal of the corners' counter-clockwise order.
        const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area has no direction and would make the division below meaningless.
        ASSERT_GT(length, 0.0);
        const double facing = -(s.fNormal[0] * n[0] + s.fNormal[1] * n[1] + s.fNormal[2] * n[2]) / length;
        ASSERT_NEAR(facing, 1.0, 1e-4);
        tagFACET facet(CPoint3D(c[0][0], c[0][1], c[0][2]), CPoint3D(c[1][0], c[1][1], c[1][2]),
                       CPoint3D(c[2][0], c[2][1], c[2][2]));
        mesh.AddFacet(facet);
    }
    for (const auto& [edge, count] : edges) {
        ASSERT_EQ(count, 1) << "edge used twice in one direction";
        const auto reverse = edges.find({edge[1], edge[0]});
        ASSERT_NE(reverse, edges.end()) << "edge without its reverse";
    }
    // The grey averages 127.5, so the height field averages 10 + 1.5 over (w - 1) x (h - 1).
    const double expected = (w - 1) * (h - 1) * 11.5;
    EXPECT_GT(mesh.Volume(), 0.0);
    EXPECT_NEAR(mesh.Volume(), expected, expected * 0.01);
}

TEST_F(CLumivexTest, DarkestIsHighestAndInvertingFlipsEveryHeight)
{
    cv::Mat picture(400, 800, CV_8UC1, cv::Scalar(200));
    // The single black pixel sits in the first row, yet its peak is expected at y = 249, which is
    // h - 1: picture rows run downwards and y runs upwards.
    picture.at<std::uint8_t>(0, 0) = 0;
    Open(picture);
    std::vector<Surface> plain;
    ASSERT_TRUE(Build(plain));
    Corner highest = At(plain.front().fCorner1);
    for (const Surface& s : plain) {
        for (const float* corner : {s.fCorner1, s.fCorner2, s.fCorner3}) {
            if (corner[2] > highest[2])
                highest = At(corner);
        }
    }
    EXPECT_EQ(highest[0], 0.0f);
    EXPECT_EQ(highest[1], 249.0f);
    EXPECT_GT(highest[2], 10.0f + 3.0f * 55.0f / 255.0f + 0.1f) << "above the grey's height";

    m_engine.m_bInvert = 1;
    std::vector<Surface> inverted;
    ASSERT_TRUE(Build(inverted));
    ASSERT_EQ(inverted.size(), plain.size());
    // Top triangles come first; inverted, base + relief - (z - base) stands where z stood.
    const std::size_t top = 2 * 499 * 249;
    for (std::size_t i = 0; i < top; ++i)
        ASSERT_NEAR(plain[i].fCorner2[2] + inverted[i].fCorner2[2], 23.0f, 1e-4) << "triangle " << i;
}

struct FitCase {
    int cols;
    int rows;
    int width;
    int height;
};

class CLumivexFitTest : public CLumivexTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(CLumivexFitTest, PictureFitsTheGridWithItsAspect)
{
    const FitCase& fit = GetParam();
    Open(cv::Mat(fit.rows, fit.cols, CV_8UC1, cv::Scalar(90)));
    std::vector<Surface> out;
    ASSERT_TRUE(Build(out));
    EXPECT_EQ(m_engine.m_nSampleWidth, fit.width);
    EXPECT_EQ(m_engine.m_nSampleHeight, fit.height);
}

// The longer side becomes 500 and the other follows the aspect, so 100 x 50 is enlarged to 500 x
// 250. For 3000 x 1 the short side would come to 0.17 and is held at 2, the least that still spans
// a cell.
INSTANTIATE_TEST_SUITE_P(Pictures, CLumivexFitTest,
                         ::testing::Values(FitCase{800, 400, 500, 250}, FitCase{3000, 1, 500, 2},
                                           FitCase{1, 3000, 2, 500}, FitCase{100, 50, 500, 250}));

TEST_F(CLumivexTest, PathWithAccentOpens)
{
    Open(cv::Mat(40, 40, CV_8UC1, cv::Scalar(10)), "relief-é.png");
    EXPECT_TRUE(m_engine.Preprocess());
}

struct FailureCase {
    const char* name;
    // Spoils a good set-up before the build; folder holds the good "picture.png" and
    // "garbage.png", which is no picture.
    void (*spoil)(CLumivex& engine, const std::filesystem::path& folder);
};

class CLumivexFailureTest : public CLumivexTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CLumivexFailureTest, FailedBuildLeavesNoTriangles)
{
    Open(WideGradient());
    std::vector<Surface> out;
    ASSERT_TRUE(Build(out));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the engine is pointed at the file.
    std::ofstream(m_temp / "garbage.png") << "not a picture";
    GetParam().spoil(m_engine, m_temp.Path());
    EXPECT_FALSE(Build(out));
    // The triangle step answers from what the failed step left: nothing, and no old triangles.
    EXPECT_FALSE(m_engine.PointsProcess(out));
    EXPECT_TRUE(out.empty());
}

void OpenIn(CLumivex& engine, const std::filesystem::path& file, std::int32_t nFlag)
{
    engine.OpenImage(file.c_str(), nFlag);
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, CLumivexFailureTest,
    ::testing::Values(
        FailureCase{"UnreadablePicture",
                    [](CLumivex& e, const auto& folder) { OpenIn(e, folder / "garbage.png", 0); }},
        FailureCase{"MissingPicture",
                    [](CLumivex& e, const auto& folder) { OpenIn(e, folder / "none.png", 0); }},
        FailureCase{"OtherFlag",
                    [](CLumivex& e, const auto& folder) { OpenIn(e, folder / "picture.png", 1); }},
        FailureCase{"BothHeightsZero",
                    [](CLumivex& e, const auto&) {
                        // With no base and a relief below zero nothing is left to raise, and the
                        // build has to refuse.
                        e.m_fBaseHeight = 0.0f;
                        e.m_fReliefHeight = -2.0f;
                    }},
        FailureCase{"GridTooSmall", [](CLumivex& e, const auto&) { e.m_nGridHeight = 1; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
