/*
 * Turns a picture into a closed solid of triangles: a relief on top, walls around the rim and a
 * flat floor at z = 0. OpenImage loads the grey picture, GetImageInformation derives the sample
 * size from it, CaculateHeight makes the height map and PointsProcess builds the triangles, so
 * they must run in that order. Each step fails when the result it needs is missing, and the first
 * two discard later results, so old heights can't be meshed with a new picture.
 */
#include "platform/lumivex/CLumivex.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

struct Vertex {
    float x;
    float y;
    float z;
};

// The triangle a, b, c (counter-clockwise seen from outside) with its inward unit normal; a
// triangle without area gets the zero normal.
Surface Triangle(const Vertex& a, const Vertex& b, const Vertex& c)
{
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const float nx = uy * vz - uz * vy;
    const float ny = uz * vx - ux * vz;
    const float nz = ux * vy - uy * vx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The cross product of a counter-clockwise triangle points outward, so the negative factor
    // turns it inward: (0,0,1), (1,0,1), (1,1,1) gives nz = 1 and the normal (0, 0, -1).
    const float inward = length > 0.0f ? -1.0f / length : 0.0f;
    return {{nx * inward, ny * inward, nz * inward}, {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
}

} // namespace

void CLumivex::OpenImage(const char* path, std::int32_t nFlag)
{
    m_picture.release();
    m_heights.release();
    m_nSampleWidth = 0;
    m_nSampleHeight = 0;
    if (path == nullptr || nFlag != 0)
        return;
    try {
        m_picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        // OpenCV refuses pictures beyond its size limits by throwing: such a file is unreadable.
        m_picture.release();
    }
}

bool CLumivex::Preprocess()
{
    return !m_picture.empty();
}

bool CLumivex::GetImageInformation()
{
    m_heights.release();
    m_nSampleWidth = 0;
    m_nSampleHeight = 0;
    if (m_picture.empty() || m_nGridWidth < 2 || m_nGridHeight < 2)
        return false;
    // The smaller ratio fits both sides and keeps the proportions: 400 x 200 pixels in a 100 x 100
    // grid give 0.25, so 100 x 50 samples.
    const double scale = std::min(static_cast<double>(m_nGridWidth) / m_picture.cols,
                                  static_cast<double>(m_nGridHeight) / m_picture.rows);
    // A very narrow picture could round to 0 or 1 samples, but a mesh cell needs two in each
    // direction.
    m_nSampleWidth = std::max(2, static_cast<int>(std::lround(m_picture.cols * scale)));
    m_nSampleHeight = std::max(2, static_cast<int>(std::lround(m_picture.rows * scale)));
    return true;
}

bool CLumivex::CaculateHeight()
{
    m_heights.release();
    if (m_picture.empty() || m_nSampleWidth < 2 || m_nSampleHeight < 2)
        return false;
    // max(0, x) also turns a NaN height into 0.
    const float base = std::max(0.0f, m_fBaseHeight);
    const float relief = std::max(0.0f, m_fReliefHeight);
    // With both heights zero, top and floor would coincide and enclose no volume.
    if (base == 0.0f && relief == 0.0f)
        return false;
    cv::Mat fitted;
    const bool bShrink = m_nSampleWidth < m_picture.cols;
    cv::resize(m_picture, fitted, cv::Size(m_nSampleWidth, m_nSampleHeight), 0.0, 0.0,
               bShrink ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Inverted, white is highest; otherwise black is. With base 1 and relief 2, grey 0 becomes 1
    // inverted and 3 otherwise, and grey 255 the reverse.
    if (m_bInvert != 0)
        fitted.convertTo(m_heights, CV_32F, relief / 255.0, base);
    else
        fitted.convertTo(m_heights, CV_32F, -relief / 255.0, base + relief);
    return true;
}

bool CLumivex::PointsProcess(std::vector<Surface>& out)
{
    out.clear();
    if (m_heights.empty())
        return false;
    const int w = m_heights.cols;
    const int h = m_heights.rows;
    // Row r of the height map lies at y = h - 1 - r.
    const auto at = [&](int x, int y) {
        return Vertex{static_cast<float>(x), static_cast<float>(y), m_heights.at<float>(h - 1 - y, x)};
    };

    // The rim, counter-clockwise seen from above, starting at the origin corner.
    std::vector<Vertex> rim;
    rim.reserve(2 * static_cast<std::size_t>(w + h - 2));
    // Each side leaves out its last corner, which the next side adds, so no rim point occurs
    // twice.
    for (int x = 0; x < w - 1; ++x)
        rim.push_back(at(x, 0));
    for (int y = 0; y < h - 1; ++y)
        rim.push_back(at(w - 1, y));
    for (int x = w - 1; x > 0; --x)
        rim.push_back(at(x, h - 1));
    for (int y = h - 1; y > 0; --y)
        rim.push_back(at(0, y));

    // Two triangles per cell and three per rim edge: w = 3, h = 2 gives 4 + 18 = 22.
    out.reserve(2 * static_cast<std::size_t>(w - 1) * static_cast<std::size_t>(h - 1) + 3 * rim.size());
    for (int r = 0; r + 1 < h; ++r) {
        const float* upper = m_heights.ptr<float>(r);
        const float* lower = m_heights.ptr<float>(r + 1);
        const float yUpper = static_cast<float>(h - 1 - r);
        const float yLower = yUpper - 1.0f;
        for (int x = 0; x + 1 < w; ++x) {
            const float x0 = static_cast<float>(x);
            const float x1 = x0 + 1.0f;
            const Vertex a{x0, yLower, lower[x]};
            const Vertex b{x1, yLower, lower[x + 1]};
            const Vertex c{x1, yUpper, upper[x + 1]};
            const Vertex d{x0, yUpper, upper[x]};
            out.push_back(Triangle(a, b, c));
            out.push_back(Triangle(a, c, d));
        }
    }
    const Vertex centre{(w - 1) / 2.0f, (h - 1) / 2.0f, 0.0f};
    for (std::size_t k = 0; k < rim.size(); ++k) {
        const Vertex& p = rim[k];
        // The modulo joins the last rim point to the first, closing the wall.
        const Vertex& q = rim[(k + 1) % rim.size()];
        const Vertex pFloor{p.x, p.y, 0.0f};
        const Vertex qFloor{q.x, q.y, 0.0f};
        out.push_back(Triangle(pFloor, qFloor, q));
        out.push_back(Triangle(pFloor, q, p));
        // The fan uses every rim point, so floor and walls share whole edges; q comes before p
        // because the floor is seen from below.
        out.push_back(Triangle(centre, qFloor, pFloor));
    }
    return true;
}
