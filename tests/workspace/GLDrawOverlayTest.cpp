/*
 * Checks the text and marks the view draws over the scene: shortened model paths, the value shown
 * while a handle is dragged, and the model info panel. The path and move texts are tested as plain
 * functions. For the rest, OverlayTest sets up a 512 x 512 view with a known font, and tests set
 * members of the shared GLDraw and CDrawOnGL objects, draw, and look for ink in chosen rectangles.
 */
#include "workspace/GLDraw.h"

#include "FontTestSupport.h"
#include "ModelFixtures.h"

#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/ThreeDMODEL.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct PathCase {
    const char* name;
    std::string realPath;
    std::string storedPath;
    char separator;
    std::string expected;
};

// A path of n characters: drive, one long folder and "\x.stl".
std::string PathOfLength(std::size_t n)
{
    // The drive takes 3 characters and the file part 6, so n must be at least 9 or the unsigned
    // count wraps. For 250 the folder has 241 letters.
    return "C:\\" + std::string(n - 3 - 6, 'd') + "\\x.stl";
}

TEST(ModelPathTextTest, ShortensTheMiddleOfLongPaths)
{
    // Up to 250 characters, the text keeps everything through the first separator and from the
    // last one on, with "..." in place of what lies between. With a single separator, or two side
    // by side, nothing lies between and the path stays whole. The stored path serves only when the
    // real path is empty.
    const PathCase cases[] = {
        {"TooLong", PathOfLength(251), PathOfLength(251), '\\', "The file path is too long to show"},
        {"LongestShown", PathOfLength(250), PathOfLength(250), '\\', "C:\\...\\x.stl"},
        {"DeepPath", "C:\\Users\\me\\parts\\gear.stl", "C:\\Users\\me\\parts\\gear.stl", '\\', "C:\\...\\gear.stl"},
        {"NetworkPath", "\\\\server\\share\\m.stl", "\\\\server\\share\\m.stl", '\\', "\\...\\m.stl"},
        {"DoubledSeparator", "C:\\\\m.stl", "C:\\\\m.stl", '\\', "C:\\\\m.stl"},
        {"OneSeparator", "C:\\gear.stl", "C:\\gear.stl", '\\', "C:\\gear.stl"},
        {"NoSeparator", "From Image", "From Image", '\\', "From Image"},
        {"RootedPath", "/home/me/parts/gear.stl", "/home/me/parts/gear.stl", '/', "/.../gear.stl"},
        {"RelativeStoredPath", "/home/me/parts/gear.stl", "parts/gear.stl", '/', "/.../gear.stl"},
        {"UnresolvedPath", "", "From Image", '/', "From Image"},
        {"FileInRoot", "/gear.stl", "/gear.stl", '/', "/gear.stl"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(ModelPathText(c.realPath, c.storedPath, c.separator), c.expected) << c.name;
}

TEST(PlaneMoveTextTest, HasTwoBlanksEachSideOfTheComma)
{
    EXPECT_EQ(PlaneMoveText(12, -7), "(x: 12  ,  y: -7)");
}

// A view of 512 x 512 pixels looking down z at one pixel a unit, the manipulator at the origin in
// the middle, and the view's font loaded.
class OverlayTest : public GLTestFixture {
protected:
    OverlayTest() : GLTestFixture(512, 512) {}

    void SetUp() override
    {
        GLTestFixture::SetUp();
        ASSERT_TRUE(m_view.m_font.Load(kTestFontPath));
        TopView(0.0, 0.0, 1.0);
        m_view.m_matModelView = glm::mat4(1.0f);
        m_view.m_nViewWidth = 512;
        m_view.m_nViewHeight = 512;
        // Lies inside the rectangle that ValueTextInk searches, x 10 to 129 and y 440 to 479.
        m_view.m_ptValueText = {20, 450};
    }
    void TearDown() override { m_view.m_font.Release(); }

    // A unit cube appended to the model list, selected.
    ThreeDMODEL& AddSelectedModel()
    {
        // The draw arrays are built before the model enters the shared list, and the list is
        // changed only under its mutex.
        ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
        AddUnitCube(*pModel);
        pModel->BuildDrawArrays();
        pModel->m_strFilePath = "From Image";
        pModel->m_bSelected = 1;
        CModelProcess& models = *CModelProcess::Instance();
        const std::lock_guard lock(models.m_mutex);
        models.m_lstModels.push_back(pModel);
        return *pModel;
    }

    // Ink in the rectangle of the value text, which lies far from the handles.
    InkBox ValueTextInk() { return FindInk(Gl(), 10, 440, 120, 40); }

    GLDraw& m_view = *GLDraw::Instance();
    CDrawOnGL& m_mark = *CDrawOnGL::Instance();
};

struct HiddenCase {
    const char* name;
    bool bModel;
    bool bReliefEditor;
};

class HiddenOverlayTest : public OverlayTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenOverlayTest, NeitherOverlayDrawsAPixel)
{
    if (GetParam().bModel)
        AddSelectedModel();
    m_view.m_bReliefEditor = GetParam().bReliefEditor;
    // Everything that would show the overlays is switched on, so only the missing model or the
    // open relief editor can keep them hidden.
    m_view.m_bShowMarkValue = true;
    m_view.m_bShowModelInfo = 1;
    m_mark.m_nActivePart = CDrawOnGL::kPartX;
    // Comparing whole frames catches a stray pixel anywhere, in any of the four modes.
    const std::vector<std::uint8_t> before = Gl().ReadPixels();
    for (std::int32_t mode = 0; mode <= 3; ++mode) {
        m_view.m_nOperateMode = mode;
        m_view.DrawMark(GL_RENDER);
        m_view.DrawModelInfo();
    }
    EXPECT_EQ(Gl().ReadPixels(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenOverlayTest,
                         ::testing::Values(HiddenCase{"NoSelectedModel", false, false},
                                           HiddenCase{"ReliefEditorOpen", true, true}),
                         [](const ::testing::TestParamInfo<HiddenCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(OverlayTest, ScaleDragShowsItsValueAtTheTextPosition)
{
    AddSelectedModel();
    m_view.m_nOperateMode = 2;
    m_mark.m_nActivePart = CDrawOnGL::kPartY;
    m_mark.m_fShownScale[1] = 1.5f;
    m_view.DrawMark(GL_RENDER);
    EXPECT_TRUE(ValueTextInk().bEmpty) << "no value while no handle is dragged";
    // The handles surround the origin at pixel (256, 256), so the first draw did happen and only
    // the value was left out.
    EXPECT_FALSE(FindInk(Gl(), 206, 206, 100, 100).bEmpty) << "the handles";

    m_view.m_bShowMarkValue = true;
    m_view.DrawMark(GL_RENDER);
    const InkBox ink = ValueTextInk();
    // "1.50" standing on the text position.
    EXPECT_TRUE(ink.Within(20, 449, 70, 466)) << ink.nMinX << "," << ink.nMinY << " " << ink.nMaxX << "," << ink.nMaxY;
    // The expected handle size is about 32.09.
    EXPECT_FLOAT_EQ(m_mark.m_fHandleSize, static_cast<float>(950.0 / 1480.0 * 50.0));
}

TEST_F(OverlayTest, NumbersAreDrawnAlikeInADecimalCommaLocale)
{
    AddSelectedModel().m_fSize = {1.5f, 2.25f, 3.0f};
    m_view.m_bShowModelInfo = 1;
    m_view.m_nOperateMode = 2;
    m_view.m_bShowMarkValue = true;
    m_mark.m_nActivePart = CDrawOnGL::kPartX;
    m_mark.m_fShownScale[0] = 1.5f;
    std::vector<std::vector<std::uint8_t>> frames;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // setlocale returns null when the system lacks the locale; the test then fails here
        // instead of comparing two frames drawn alike.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        // Without a clear, the second frame would be drawn over the first and hide differences.
        Clear();
        m_view.DrawMark(GL_RENDER);
        m_view.DrawModelInfo();
        frames.push_back(Gl().ReadPixels());
    }
    // The locale belongs to the whole process, so later tests need it put back.
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(frames[0] == frames[1]);
}

TEST_F(OverlayTest, ShownRotationBeyondAFullTurnIsReducedAndKept)
{
    AddSelectedModel();
    m_view.m_nOperateMode = 0;
    m_view.m_bShowMarkValue = true;
    // Only values beyond 360 either way are reduced, to the remainder that keeps the sign: 725
    // becomes 5, -725 becomes -5 and 720 becomes 0. A full turn of exactly 360 stays.
    const std::int32_t cases[][2] = {{725, 5}, {-725, -5}, {360, 360}, {-360, -360}, {720, 0}};
    for (const auto& [shown, kept] : cases) {
        m_mark.m_nActivePart = CDrawOnGL::kPartZ;
        m_mark.m_nShownRotation[2] = shown;
        // Drawing writes the reduced angle back to the member, which is what the check reads.
        m_view.DrawMark(GL_RENDER);
        EXPECT_EQ(m_mark.m_nShownRotation[2], kept) << shown;
    }
}

TEST_F(OverlayTest, ModelInfoPanelHasSixRowsOfLabelAndValue)
{
    ThreeDMODEL& model = AddSelectedModel();
    model.m_strFilePath = "/nonexistent/parts/gear.stl";
    m_view.m_bShowModelInfo = 1;
    m_view.DrawModelInfo();
    for (int k = 0; k < 6; ++k) {
        // Rows start at 0.92 of the height and step down by 32.5: 471 for the first, 308 for the
        // sixth. The searched strip runs from 6 pixels below that line to 17 above it.
        const int y = static_cast<int>(0.92 * 512 - 32.5 * k);
        const InkBox label = FindInk(Gl(), 0, y - 6, 150, 24);
        const InkBox value = FindInk(Gl(), 151, y - 6, 361, 24);
        EXPECT_TRUE(label.Within(51, y - 6, 150, y + 17)) << "row " << k;
        EXPECT_FALSE(value.bEmpty) << "row " << k;
    }
    // The strip up to y = 299 has to stay empty; a seventh row would stand at about 276.
    EXPECT_TRUE(FindInk(Gl(), 0, 0, 512, static_cast<int>(0.92 * 512 - 32.5 * 5) - 8).bEmpty);
}

} // namespace
