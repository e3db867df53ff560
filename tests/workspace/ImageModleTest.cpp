/*
 * Checks the path of a picture from the file dialog through loading to the preview texture and the
 * relief surface. Loading sets the aspects and offers a preview; the preview is uploaded at once
 * if the renderer's context is current, and otherwise waits in state 2 until DrawPreview runs in
 * that context and returns the state to 0. The plain tests work without any attached context, the
 * dialog tests script the user's answers, and the preview tests draw off screen and read pixels
 * back.
 */
#include "workspace/ImageModle.h"

#include "base/ScriptedShellDisplay.h"
#include "base/TextUtils.h"
#include "tests/support/GLTestFixture.h"
#include "tests/updater/TempFolder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A picture file of the test's folder.
class PictureFiles {
public:
    // The extension in the name selects the format that imwrite encodes to. The path comes back as
    // wide text because the loader takes it that way.
    std::wstring Write(const std::string& name, const cv::Mat& picture)
    {
        const std::filesystem::path path = m_temp / name;
        EXPECT_TRUE(cv::imwrite(path.string(), picture));
        return FromUtf8(path.string());
    }

    std::wstring Garbage()
    {
        const std::filesystem::path path = m_temp / "garbage.png";
        // The unnamed stream is destroyed at the end of this statement, so the text is written and
        // the file closed before the path is handed out.
        std::ofstream(path) << "not a picture";
        return FromUtf8(path.string());
    }

private:
    TempFolder m_temp;
};

class ImageModleTest : public ::testing::Test {
protected:
    ImageModle& m_image = *ImageModle::Instance();
    PictureFiles m_files;
};

TEST_F(ImageModleTest, WidePictureGivesItsAspectsAndRectangle)
{
    // OpenCV takes rows before columns, so this picture is 800 wide and 400 high; the longer side
    // gets aspect 1 and the other 400 / 800 = 0.5.
    m_image.LoadImages_ANSI(m_files.Write("wide.png", cv::Mat(400, 800, CV_8UC3, cv::Scalar(30, 60, 90))));
    EXPECT_EQ(m_image.m_fAspectX, 1.0f);
    EXPECT_EQ(m_image.m_fAspectY, 0.5f);
    // The full box runs from -0.7 to 0.9 and from -0.53 to 0.9. Height 0.5 keeps its middle,
    // 0.185, and halves 1.43 to 0.715, which gives -0.1725 to 0.5425.
    const ImageModle::PreviewRect rect = ImageModle::PreviewRectangle(m_image.m_fAspectX, m_image.m_fAspectY);
    EXPECT_NEAR(rect.fLeft, -0.7f, 1e-6);
    EXPECT_NEAR(rect.fBottom, -0.1725f, 1e-6);
    EXPECT_NEAR(rect.fRight, 0.9f, 1e-6);
    EXPECT_NEAR(rect.fTop, 0.5425f, 1e-6);
    // Upright pictures shrink the other side, and the square one fills the box.
    const ImageModle::PreviewRect tall = ImageModle::PreviewRectangle(0.5f, 1.0f);
    EXPECT_NEAR(tall.fLeft, -0.3f, 1e-6);
    EXPECT_NEAR(tall.fRight, 0.5f, 1e-6);
    const ImageModle::PreviewRect square = ImageModle::PreviewRectangle(1.0f, 1.0f);
    EXPECT_NEAR(square.fBottom, -0.53f, 1e-6);
    EXPECT_NEAR(square.fTop, 0.9f, 1e-6);
}

TEST_F(ImageModleTest, InvertTogglesTheFlagAndDoesNothingWithoutAPicture)
{
    m_image.InvertImage();
    EXPECT_EQ(m_image.m_lumivex.m_bInvert, 0);
    EXPECT_EQ(m_image.m_nPreviewState.load(), 0) << "no preview without a picture";

    m_image.LoadImages_ANSI(m_files.Write("grey.png", cv::Mat(20, 30, CV_8UC3, cv::Scalar(40, 40, 40))));
    m_image.InvertImage();
    EXPECT_EQ(m_image.m_lumivex.m_bInvert, 1);
    m_image.InvertImage();
    EXPECT_EQ(m_image.m_lumivex.m_bInvert, 0);
}

TEST_F(ImageModleTest, PreviewWithoutTheRenderersContextWaitsAndASecondIsDropped)
{
    const cv::Mat picture(8, 8, CV_8UC3, cv::Scalar(0, 0, 255));
    // An empty picture and one of floats are both refused, and neither moves the state from 0.
    EXPECT_EQ(m_image.MakePreviewTexture(cv::Mat()), -1);
    EXPECT_EQ(m_image.MakePreviewTexture(cv::Mat(8, 8, CV_32FC1, cv::Scalar(1.0))), -1);
    EXPECT_EQ(m_image.m_nPreviewState.load(), 0);
    // Accepted, though nothing can be uploaded yet: 1 is the answer for a waiting preview too.
    EXPECT_EQ(m_image.MakePreviewTexture(picture), 1);
    EXPECT_EQ(m_image.m_nPreviewState.load(), 2);
    // While the first picture waits, a further one is turned away instead of replacing it.
    EXPECT_EQ(m_image.MakePreviewTexture(picture), -1);
    EXPECT_EQ(m_image.m_nPreviewState.load(), 2);
}

TEST_F(ImageModleTest, BuildUsesTheParametersAndAFailedOneLeavesNoTriangles)
{
    // The fraction is cut, not rounded: 100.9 gives 100 samples and the origin 6.7 gives 6. The
    // height is 100 x 0.5 = 50, following the picture's aspect.
    m_image.m_fReliefWidth = 100.9f;
    m_image.m_fReliefHeight = 100.0f;
    m_image.m_fOriginX = 6.7f;
    m_image.m_fOriginY = -262.0f;
    m_image.LoadImages_ANSI(m_files.Write("wide.png", cv::Mat(400, 800, CV_8UC3, cv::Scalar(0, 0, 0))));
    ASSERT_TRUE(m_image.BuildRelief());
    EXPECT_FALSE(m_image.m_surfaces.empty());
    EXPECT_EQ(m_image.m_lumivex.m_nSampleWidth, 100);
    EXPECT_EQ(m_image.m_lumivex.m_nSampleHeight, 50);
    EXPECT_EQ(m_image.m_lumivex.m_nOriginX, 6);
    EXPECT_EQ(m_image.m_lumivex.m_nOriginY, -262);

    // Loaded after a successful build on purpose, so the empty surfaces and zero sample width
    // below show that the earlier result does not survive a failure.
    m_image.LoadImages_ANSI(m_files.Garbage());
    EXPECT_EQ(m_image.m_fAspectX, 1.0f);
    EXPECT_EQ(m_image.m_fAspectY, 1.0f);
    EXPECT_FALSE(m_image.BuildRelief());
    EXPECT_TRUE(m_image.m_surfaces.empty());
    EXPECT_EQ(m_image.m_lumivex.m_nSampleWidth, 0);
}

struct DialogCase {
    const char* name;
    // Queued on the display in this order; an empty list stands for a user who cancels.
    std::vector<ScriptedShellDisplay::Choice> choices;
    std::wstring path;
};

class ImageModleDialogTest : public ImageModleTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(ImageModleDialogTest, PictureDialogAnswersFolderAndName)
{
    ScriptedShellDisplay display;
    for (const ScriptedShellDisplay::Choice& choice : GetParam().choices)
        display.QueueChoice(choice);
    std::vector<std::wstring> answers;
    m_image.SelectImageFile([&answers](const std::wstring& path) { answers.push_back(path); });
    // Comparing the whole list also checks that the callback ran exactly once, with an empty path
    // after a cancelled dialog, and before SelectImageFile returned.
    EXPECT_EQ(answers, std::vector<std::wstring>{GetParam().path});

    const std::vector<IShellDisplay::OpenFilesRequest> requests = display.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, L"Select Image");
    EXPECT_EQ(requests[0].initialFolder, FromUtf8(std::filesystem::current_path().string()));
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].label, L"ALL (*.jpg*.bmp*.png*.dib)");
    EXPECT_EQ(requests[0].filters[0].patterns, L"*.jpg;*.bmp;*.png;*.dib");
    EXPECT_FALSE(requests[0].multiple);
    EXPECT_TRUE(requests[0].existingOnly);
}

// The folder "/" already ends in a separator, so joining must give "/b.jpg" and not "//b.jpg".
INSTANTIATE_TEST_SUITE_P(
    Choices, ImageModleDialogTest,
    ::testing::Values(DialogCase{"InAFolder", {{L"/pictures", {L"a.png"}}}, L"/pictures/a.png"},
                      DialogCase{"InTheRoot", {{L"/", {L"b.jpg"}}}, L"/b.jpg"},
                      DialogCase{"Cancelled", {}, L""}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

class ImageModlePreviewTest : public GLTestFixture {
protected:
    void SetUp() override
    {
        // Has to come first: texture names can be generated only with a current context.
        GLTestFixture::SetUp();
        glGenTextures(2, m_textures.names);
        m_textures.nCount = 2;
        // Not the first slot, so an upload that ignored the index would go to the wrong texture.
        m_textures.nPreviewIndex = 1;
    }

    // Hands the renderer's record and context to the preview.
    void Attach(const IGLContext& context)
    {
        // Only addresses are stored here, so the record and the context have to live as long as
        // previews are made or drawn.
        m_image.m_pPreviewTextures = &m_textures;
        m_image.m_pPreviewContext = &context;
    }

    // The pixel in the middle of the preview's rectangle after a frame.
    Rgba DrawAndReadCentre()
    {
        Clear();
        m_image.DrawPreview();
        const ImageModle::PreviewRect rect =
            ImageModle::PreviewRectangle(m_image.m_fAspectX, m_image.m_fAspectY);
        // Maps the range -1 to 1 onto 256 pixels. The rectangle shrinks about its middle, so x =
        // 0.1 and y = 0.185 hold for any aspect, giving pixel (140, 151).
        const double x = ((rect.fLeft + rect.fRight) / 2.0 + 1.0) / 2.0 * 256.0;
        const double y = ((rect.fBottom + rect.fTop) / 2.0 + 1.0) / 2.0 * 256.0;
        return Pixel(static_cast<int>(x), static_cast<int>(y));
    }

    ImageModle& m_image = *ImageModle::Instance();
    tagPreviewTextures m_textures;
    PictureFiles m_files;
};

TEST_F(ImageModlePreviewTest, WaitingPreviewIsUploadedOnceInTheRenderersFrame)
{
    // OpenCV orders the channels blue, green, red, so this is a red picture, read back below as
    // {255, 0, 0}.
    m_image.LoadImages_ANSI(m_files.Write("red.png", cv::Mat(300, 400, CV_8UC3, cv::Scalar(0, 0, 255))));
    ASSERT_EQ(m_image.m_nPreviewState.load(), 2) << "no record yet: the upload waits";
    Attach(Gl());
    EXPECT_TRUE(ColorNear(DrawAndReadCentre(), {255, 0, 0, 255}));
    EXPECT_EQ(m_image.m_nPreviewState.load(), 0);
    EXPECT_FALSE(m_image.m_pendingPreview);
    // The second frame has nothing waiting any more, so the colour can come only from the texture
    // filled by the first.
    EXPECT_TRUE(ColorNear(DrawAndReadCentre(), {255, 0, 0, 255})) << "the texture keeps the picture";
}

TEST_F(ImageModlePreviewTest, OneChannelPictureIsPreviewedGrey)
{
    Attach(Gl());
    EXPECT_EQ(m_image.MakePreviewTexture(cv::Mat(16, 16, CV_8UC1, cv::Scalar(128))), 1);
    // The attached context is the current one, so no frame is needed for the upload.
    EXPECT_EQ(m_image.m_nPreviewState.load(), 0) << "uploaded at once";
    EXPECT_TRUE(ColorNear(DrawAndReadCentre(), {128, 128, 128, 255}));
}

TEST_F(ImageModlePreviewTest, PreviewWaitsWhileAnotherContextIsCurrent)
{
    EglOffscreenContext renderers(16, 16);
    // Makes the fixture's context current whatever creating the second one did, so the context
    // attached next is not the current one.
    ASSERT_TRUE(Gl().MakeCurrent());
    Attach(renderers);
    EXPECT_EQ(m_image.MakePreviewTexture(cv::Mat(16, 16, CV_8UC3, cv::Scalar(0, 255, 0))), 1);
    EXPECT_EQ(m_image.m_nPreviewState.load(), 2);
    // Drawing a frame is not enough; it has to be a frame in the attached context.
    DrawAndReadCentre();
    EXPECT_EQ(m_image.m_nPreviewState.load(), 2) << "not this context's to upload";
}

TEST_F(ImageModlePreviewTest, ClearColourFollowsTheTheme)
{
    const std::pair<std::int32_t, Rgba> themes[] = {{0, {54, 54, 54, 255}}, {1, {67, 67, 90, 255}}};
    for (const auto& [theme, colour] : themes) {
        m_image.m_nColorTheme = theme;
        m_image.DrawPreview();
        // Clears with the colour that DrawPreview left set in the context, which makes it readable
        // at any pixel.
        glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_TRUE(ColorNear(Pixel(0, 0), colour)) << "theme " << theme;
    }
}

} // namespace
