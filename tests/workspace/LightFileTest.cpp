/*
 * Checks how the view reads its lights and material from a text file in which a key line is
 * followed by its values, one a line. A test writes such a file, reads it over the view's current
 * fields and compares a snapshot of them with the expected values or the defaults. Reading does
 * not reset anything first, so tests that depend on untouched fields call Defaults beforehand. The
 * last tests cover where the file is looked for and when.
 */
#include "ViewFileTest.h"

#include "workspace/GLDraw.h"
#include "workspace/KeyedValueFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Values = std::vector<float>;

// Every light and material field of a view, in the order of the light file's keys.
struct Lights {
    Values matDiffuse, matSpecular, matShininess, globalAmbient, lightDiffuse, lightSpecular, lightPosition;

    // Copies the values, so a snapshot stays valid for comparison after the view has been read
    // into again or replaced.
    explicit Lights(const GLDraw& view)
        : matDiffuse(std::begin(view.m_fMatDiffuse), std::end(view.m_fMatDiffuse)),
          matSpecular(std::begin(view.m_fMatSpecular), std::end(view.m_fMatSpecular)),
          matShininess{view.m_fMatShininess},
          globalAmbient(std::begin(view.m_fGlobalAmbient), std::end(view.m_fGlobalAmbient)),
          lightDiffuse(std::begin(view.m_fLightDiffuse), std::end(view.m_fLightDiffuse)),
          lightSpecular(std::begin(view.m_fLightSpecular), std::end(view.m_fLightSpecular)),
          lightPosition(std::begin(view.m_fLightPosition), std::end(view.m_fLightPosition))
    {
    }
    // Compares the lists member by member with exact floats, which holds for values parsed from
    // the same text.
    bool operator==(const Lights&) const = default;
};

// A valid file with every key, values that differ from every default.
const char* const kFullFile = "Material_Diffuse\n0.1\n0.2\n0.3\n0.4\n"
                              "Material_Specular\n0.5\n0.6\n0.7\n0.8\n"
                              "Material_Shiness\n12.5\n"
                              "Global_Ambient\n0.15\n0.25\n0.35\n0.45\n"
                              "Light_Diffuse\n0.9\n0.8\n0.7\n0.6\n"
                              "Light_Specular\n0.05\n0.06\n0.07\n0.08\n"
                              "Light_Position\n-10\n20.5\n-30\n0\n";

class LightFileTest : public ViewFileTest {
protected:
    LightFileTest() : ViewFileTest(GLDraw::kLightFileName) {}

    // The view's fields after reading a file of the given text over them.
    Lights Read(const std::string& text)
    {
        // Fetched anew on each call, since Defaults may have reset the instance in between.
        GLDraw& view = *GLDraw::Instance();
        EXPECT_TRUE(view.ReadLightFile(Write(text)));
        return Lights(view);
    }

    static Lights Defaults()
    {
        // The reset also leaves the following Read with a view in its initial state.
        GLDraw::ResetForTests();
        return Lights(*GLDraw::Instance());
    }
};

TEST_F(LightFileTest, EveryKeyFillsItsOwnField)
{
    const Lights lights = Read(kFullFile);
    EXPECT_EQ(lights.matDiffuse, (Values{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(lights.matSpecular, (Values{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(lights.matShininess, (Values{12.5f}));
    EXPECT_EQ(lights.globalAmbient, (Values{0.15f, 0.25f, 0.35f, 0.45f}));
    EXPECT_EQ(lights.lightDiffuse, (Values{0.9f, 0.8f, 0.7f, 0.6f}));
    EXPECT_EQ(lights.lightSpecular, (Values{0.05f, 0.06f, 0.07f, 0.08f}));
    EXPECT_EQ(lights.lightPosition, (Values{-10.0f, 20.5f, -30.0f, 0.0f}));
}

TEST_F(LightFileTest, ACrLfCopyReadsLikeTheLfFile)
{
    std::string crlf;
    // Rebuilds the text with a carriage return before each line feed and leaves the other
    // characters alone.
    for (const char c : std::string(kFullFile))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Lights fromLf = Read(kFullFile);
    // Needed between the two reads: without the reset, the second could match merely because the
    // values of the first were still there.
    const Lights defaults = Defaults();
    const Lights fromCrLf = Read(crlf);
    EXPECT_TRUE(fromCrLf == fromLf);
    EXPECT_FALSE(fromCrLf == defaults);
}

TEST_F(LightFileTest, AKeyOnItsOwnReadsZeroForItsMissingValues)
{
    // The fourth value shows it best: its default is 1, yet the missing line makes it 0 instead of
    // keeping the default.
    EXPECT_EQ(Read("Light_Position\n0").lightPosition, (Values{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(Read("Material_Shiness").matShininess, (Values{0.0f}));
}

TEST_F(LightFileTest, ALineWithATrailingBlankIsNoKeyAndItsValueLinesAreOrdinaryLines)
{
    // The first read below is expected to change nothing, so these defaults still serve for the
    // second.
    const Lights defaults = Defaults();
    EXPECT_TRUE(Read("Material_Diffuse \n0.1\n0.2\n0.3\n0.4\n") == defaults);
    // The lines after it are walked one by one, so a key among them counts.
    const Lights lights = Read("Material_Diffuse \nLight_Position\n1\n2\n3\n4\n");
    EXPECT_EQ(lights.matDiffuse, defaults.matDiffuse);
    EXPECT_EQ(lights.lightPosition, (Values{1.0f, 2.0f, 3.0f, 4.0f}));
}

TEST_F(LightFileTest, KeysAreCaseSensitiveAndALaterKeyWins)
{
    const Lights lights =
        Read("light_position\n1\n1\n1\n1\nLight_Position\n1\n2\n3\n4\nLight_Position\n5\n6\n7\n8\n");
    // The lower-case key is ignored with its values, and the second block overwrites the four
    // numbers of the first.
    EXPECT_EQ(lights.lightPosition, (Values{5.0f, 6.0f, 7.0f, 8.0f}));
}

TEST_F(LightFileTest, OnlyTheFirst200LinesAreRead)
{
    // 250 lines: a key on line 198 with two of its values inside the table, and a key on line
    // 220 beyond it.
    std::string text;
    for (int line = 1; line < 198; ++line)
        text += "filler\n";
    text += "Global_Ambient\n1\n1\n1\n1\n";
    for (int line = 203; line < 220; ++line)
        text += "filler\n";
    text += "Light_Diffuse\n1\n1\n1\n1\n";
    for (int line = 225; line <= 250; ++line)
        text += "filler\n";
    const Lights defaults = Defaults();
    const Lights lights = Read(text);
    EXPECT_EQ(lights.globalAmbient, (Values{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(lights.lightDiffuse, defaults.lightDiffuse);
}

TEST_F(LightFileTest, NoFileKeepsTheDefaults)
{
    GLDraw& view = *GLDraw::Instance();
    const Lights defaults(view);
    EXPECT_FALSE(view.ReadLightFile(File()));
    // A folder in the file's place can be found but not read as a file, and has to count as no
    // file.
    std::filesystem::create_directory(File());
    EXPECT_FALSE(view.ReadLightFile(File()));
    EXPECT_TRUE(Lights(view) == defaults);
    EXPECT_EQ(defaults.lightPosition, (Values{-200.0f, 200.0f, 100.0f, 1.0f}));
    EXPECT_EQ(defaults.matDiffuse, (Values{0.2f, 0.4f, 0.9f, 1.0f}));
    EXPECT_EQ(defaults.globalAmbient, (Values{0.55f, 0.55f, 0.55f, 1.0f}));
}

TEST_F(LightFileTest, TheViewReadsTheFileFromTheCurrentFolderWhenItIsMade)
{
    Write("Light_Specular\n0.25\n0.5\n0.75\n1\n");
    // The instance has to be gone first, because the file is read when the view is made and not on
    // later calls to Instance.
    GLDraw::ResetForTests();
    InFolder([] { GLDraw::Instance(); });
    // Outside the folder again, this returns the view made inside it, with the values already
    // read.
    const Lights lights(*GLDraw::Instance());
    EXPECT_EQ(lights.lightSpecular, (Values{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(LightFileTest, TheFileIsLookedForInTheCurrentFolderThenInTheProgramFolder)
{
    // On Linux this link points to the running program, here the test binary itself.
    const std::filesystem::path programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The first place is a bare relative name, so it follows whatever folder is current when the
    // file is opened.
    EXPECT_EQ(KeyedValueFile::Places(GLDraw::kLightFileName),
              (std::vector<std::filesystem::path>{"lightss.txt", programFolder / "lightss.txt"}));
}

} // namespace
