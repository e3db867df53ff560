/*
 * Reads one picture twice, into an OpenCV matrix for the preview and into the engine for the
 * relief. A preview is scaled first, then either uploaded straight away or stored as a closure
 * that DrawPreview runs once the context is current. LoadImages_ANSI and InvertImage both feed
 * that path. BuildRelief works on what the last load opened in the engine, after copying the
 * current parameters into it.
 */
#include "workspace/ImageModle.h"

#include "base/FileUtils.h"
#include "base/IShellDisplay.h"
#include "base/TextUtils.h"
#include "platform/gl/IGLContext.h"

#include <GL/glew.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

// image as the preview texture wants it: kPreviewSize square, 8-bit BGR.
cv::Mat PreviewPixels(const cv::Mat& image)
{
    cv::Mat small;
    cv::resize(image, small, cv::Size(ImageModle::kPreviewSize, ImageModle::kPreviewSize), 0.0, 0.0,
               cv::INTER_LINEAR);
    // Three channels pass through unchanged; the other two layouts become BGR because
    // UploadPreview hands the bytes to GL as GL_BGR.
    if (small.channels() == 1)
        cv::cvtColor(small, small, cv::COLOR_GRAY2BGR);
    else if (small.channels() == 4)
        cv::cvtColor(small, small, cv::COLOR_BGRA2BGR);
    return small;
}

} // namespace

void ImageModle::SelectImageFile(std::function<void(const std::wstring& path)> done)
{
    const std::shared_ptr<IShellDisplay> display = IShellDisplay::Current();
    if (display == nullptr) {
        done({});
        return;
    }
    IShellDisplay::OpenFilesRequest request;
    request.title = L"Select Image";
    std::error_code error;
    request.initialFolder = PathText(std::filesystem::current_path(error));
    request.filters = {{L"ALL (*.jpg*.bmp*.png*.dib)", L"*.jpg;*.bmp;*.png;*.dib"}};
    request.multiple = false;
    request.existingOnly = true;
    // The callback owns done, since this method may have returned by the time the dialog answers.
    // An answer without a usable first name counts as a cancel.
    display->OpenFiles(request, [done = std::move(done)](bool chosen, const std::wstring& folder,
                                                         const std::vector<std::wstring>& names) {
        if (!chosen || names.empty() || names.front().empty())
            done({});
        else
            done(PathInFolder(folder, names.front()));
    });
}

void ImageModle::LoadImages_ANSI(const std::wstring& path)
{
    const std::string bytes = ToUtf8(GetShortPath(path));
    // The old picture and its aspects go first, so a failed read cannot leave the new path paired
    // with the previous picture's proportions.
    m_image.release();
    m_fAspectX = 1.0f;
    m_fAspectY = 1.0f;
    try {
        m_image = cv::imread(bytes, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        // OpenCV refuses pictures beyond its size limits by throwing: such a file is unreadable.
        m_image.release();
    }
    m_lumivex.OpenImage(bytes.c_str(), 0);
    if (!m_image.empty()) {
        // An 800 x 400 picture gives 800 / 800 = 1 and 400 / 800 = 0.5, so the longer side is
        // always 1.
        const float larger = static_cast<float>(std::max(m_image.cols, m_image.rows));
        m_fAspectX = static_cast<float>(m_image.cols) / larger;
        m_fAspectY = static_cast<float>(m_image.rows) / larger;
    }
    // With an empty picture this returns -1 before touching the texture or the waiting slot.
    MakePreviewTexture(m_image);
    SetEngineParameters();
    m_lumivex.m_bInvert = 0;
    m_lumivex.Preprocess();
}

void ImageModle::InvertImage()
{
    if (m_image.empty())
        return;
    if (m_lumivex.m_bInvert == 0) {
        cv::Mat grey;
        // The clone matters: a plain assignment would share the pixels, and the in-place
        // bitwise_not below would then invert m_image itself.
        if (m_image.channels() == 1)
            grey = m_image.clone();
        else
            cv::cvtColor(m_image, grey, cv::COLOR_BGR2GRAY);
        cv::bitwise_not(grey, grey);
        m_lumivex.m_bInvert = 1;
        MakePreviewTexture(grey);
    } else {
        MakePreviewTexture(m_image);
        m_lumivex.m_bInvert = 0;
    }
}

bool ImageModle::BuildRelief()
{
    m_surfaces.clear();
    // Repeated here although loading did it too, so heights, grid or origin changed since the load
    // take effect in this build.
    SetEngineParameters();
    if (!m_lumivex.GetImageInformation() || !m_lumivex.CaculateHeight())
        return false;
    return m_lumivex.PointsProcess(m_surfaces);
}

std::int32_t ImageModle::MakePreviewTexture(const cv::Mat& image)
{
    const int channels = image.channels();
    if (image.empty() || image.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4))
        return -1;
    if (CanUpload())
        return UploadPreview(PreviewPixels(image));
    std::int32_t expected = 0;
    // The exchange succeeds only from 0, so the stored closure is not replaced while another
    // preview is being stored or is waiting.
    if (!m_nPreviewState.compare_exchange_strong(expected, 1))
        return -1;
    m_pendingPreview = [this, preview = PreviewPixels(image)] { return UploadPreview(preview); };
    // State 2 is set only after the closure is complete, because DrawPreview takes 2 as leave to
    // move it out and call it.
    m_nPreviewState.exchange(2);
    return 1;
}

void ImageModle::DrawPreview()
{
    if (const std::optional<std::array<float, 4>> clear = ThemeClearColour())
        glClearColor((*clear)[0], (*clear)[1], (*clear)[2], (*clear)[3]);
    if (!CanUpload())
        return;

    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -0.3f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    // The closure is moved to a local, so its pixels are freed when this branch ends, and the slot
    // reopens only after the upload. No bind is needed here because UploadPreview leaves the
    // preview texture bound.
    if (m_nPreviewState.load() == 2) {
        const std::function<std::int32_t()> upload = std::move(m_pendingPreview);
        m_pendingPreview = nullptr;
        upload();
        m_nPreviewState.exchange(0);
    } else {
        glBindTexture(GL_TEXTURE_2D, m_pPreviewTextures->names[m_pPreviewTextures->nPreviewIndex]);
    }

    const PreviewRect rect = PreviewRectangle(m_fAspectX, m_fAspectY);
    glBegin(GL_QUADS);
    // The picture's first row is uploaded at texture coordinate 0, so 0 goes to the top edge and 1
    // to the bottom; swapping them would draw it upside down.
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(rect.fLeft, rect.fBottom, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(rect.fRight, rect.fBottom, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(rect.fRight, rect.fTop, 0.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(rect.fLeft, rect.fTop, 0.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

std::optional<std::array<float, 4>> ImageModle::ThemeClearColour() const
{
    if (m_nColorTheme == 0)
        return std::array<float, 4>{0.211f, 0.21f, 0.21f, 1.0f};
    if (m_nColorTheme == 1)
        return std::array<float, 4>{0.262f, 0.264f, 0.352f, 1.0f};
    return std::nullopt;
}

ImageModle::PreviewRect ImageModle::PreviewRectangle(float fAspectX, float fAspectY)
{
    // 1.6 and 1.43 are the box's width and height, and half of the unused share is cut from each
    // side. Aspects 1 and 0.5 give hx = 0 and hy = 0.3575, so the rectangle runs from -0.7 to 0.9
    // across and from -0.1725 to 0.5425 upwards.
    const double hx = (1.0 - fAspectX) * 1.6 * 0.5;
    const double hy = (1.0 - fAspectY) * 1.43 * 0.5;
    double left = hx - 0.7;
    double right = 0.9 - hx;
    double bottom = hy - 0.53;
    double top = 0.9 - hy;
    // Aspects above 1 make hx or hy negative and would push the edges outside the box; these
    // checks bring them back to its limits.
    if (left < -0.7 || left > right)
        left = -0.7;
    if (right > 0.9 || left > right)
        right = 0.9;
    if (bottom < -0.53 || bottom > top)
        bottom = -0.53;
    if (top > 0.9 || bottom > top)
        top = 0.9;
    return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
            static_cast<float>(top)};
}

bool ImageModle::CanUpload() const
{
    // The null tests come first because the later operands dereference the pointers; the index
    // range protects the two-entry names array.
    return m_pPreviewTextures != nullptr && m_pPreviewTextures->nCount == 2 &&
           m_pPreviewTextures->nPreviewIndex >= 0 && m_pPreviewTextures->nPreviewIndex < 2 &&
           m_pPreviewContext != nullptr && m_pPreviewContext->IsCurrent();
}

std::int32_t ImageModle::UploadPreview(const cv::Mat& preview)
{
    glBindTexture(GL_TEXTURE_2D, m_pPreviewTextures->names[m_pPreviewTextures->nPreviewIndex]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kPreviewSize, kPreviewSize, 0, GL_BGR, GL_UNSIGNED_BYTE,
                 preview.data);
    // No mipmaps are uploaded, and GL's default minifying filter needs them, so without GL_LINEAR
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return 1;
}

void ImageModle::SetEngineParameters()
{
    m_lumivex.m_fReliefHeight = m_fModelHeight;
    m_lumivex.m_fBaseHeight = m_fBaseHeight;
    m_lumivex.m_nGridWidth = static_cast<std::int32_t>(m_fReliefWidth);
    m_lumivex.m_nGridHeight = static_cast<std::int32_t>(m_fReliefHeight);
    m_lumivex.m_nOriginX = static_cast<std::int32_t>(m_fOriginX);
    m_lumivex.m_nOriginY = static_cast<std::int32_t>(m_fOriginY);
}
