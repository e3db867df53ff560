#pragma once

#include "platform/gl/EglOffscreenContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// GL for a test: a fresh off-screen EGL context (Mesa, no X server) of the size the fixture is
// made with, current on the test's thread, cleared to opaque black, with identity matrices and
// depth test, lighting, blending and face culling off. The camera helpers load a projection and a
// view and keep them for Project and Pick. Window coordinates are GL's: x from the left, y from
// the bottom, a pixel's centre at +0.5.
//
//   class PlateTest : public GLTestFixture {};          // 256 x 256
//   class FrameTest : public GLTestFixture {
//   protected:
//       FrameTest() : GLTestFixture(1440, 900) {}
//   };
class GLTestFixture : public ::testing::Test {
public:
    // 8-bit red, green, blue and alpha.
    using Rgba = std::array<int, 4>;

protected:
    explicit GLTestFixture(int width = 256, int height = 256) : m_nWidth(width), m_nHeight(height) {}

    void SetUp() override
    {
        try {
            m_gl = std::make_unique<EglOffscreenContext>(m_nWidth, m_nHeight);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Clear();
    }

    EglOffscreenContext& Gl() { return *m_gl; }

    // Clears colour (opaque black) and depth (1.0).
    static void Clear()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // A perspective camera at eye looking at centre.
    void LookAt(const std::array<double, 3>& eye, const std::array<double, 3>& centre,
                const std::array<double, 3>& up, double fovYDegrees, double zNear, double zFar)
    {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(fovYDegrees, static_cast<double>(m_nWidth) / m_nHeight, zNear, zFar);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye[0], eye[1], eye[2], centre[0], centre[1], centre[2], up[0], up[1], up[2]);
        KeepMatrices();
    }

    // An orthographic view down the z axis: x to the right, y up, (centreX, centreY) in the middle
    // of the view and unitsPerPixel scene units across each pixel; depths from -1000 to 1000.
    void TopView(double centreX, double centreY, double unitsPerPixel)
    {
        const double halfWidth = m_nWidth * unitsPerPixel / 2.0;
        const double halfHeight = m_nHeight * unitsPerPixel / 2.0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(centreX - halfWidth, centreX + halfWidth, centreY - halfHeight, centreY + halfHeight, -1000.0,
                1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        KeepMatrices();
    }

    // Window position of a scene point under the camera.
    std::array<double, 2> Project(double x, double y, double z) const
    {
        std::array<double, 3> window{};
        gluProject(x, y, z, m_view.data(), m_projection.data(), m_viewport.data(), &window[0], &window[1],
                   &window[2]);
        return {window[0], window[1]};
    }

    // The pixel at window position (x, y).
    Rgba Pixel(int x, int y)
    {
        const std::vector<std::uint8_t> bytes = m_gl->ReadPixels(x, y, 1, 1);
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }

    // The pixel under a scene point.
    Rgba PixelAt(double x, double y, double z)
    {
        const std::array<double, 2> window = Project(x, y, z);
        return Pixel(static_cast<int>(window[0]), static_cast<int>(window[1]));
    }

    // Red, green and blue each within tolerance of expected's.
    static ::testing::AssertionResult ColorNear(const Rgba& actual, const Rgba& expected, int tolerance = 2)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(actual[i] - expected[i]) > tolerance) {
                return ::testing::AssertionFailure()
                       << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not within "
                       << tolerance << " of (" << expected[0] << ", " << expected[1] << ", " << expected[2]
                       << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // A scene point and the colour its pixel should have.
    struct PointColour {
        std::array<double, 3> point;
        Rgba colour;
    };

    // Every point's pixel is within tolerance of its colour (one failure per point that is not).
    void ExpectColoursAt(const std::vector<PointColour>& expected, int tolerance = 2)
    {
        for (const PointColour& entry : expected) {
            const auto& [x, y, z] = entry.point;
            EXPECT_TRUE(ColorNear(PixelAt(x, y, z), entry.colour, tolerance))
                << "at (" << x << ", " << y << ", " << z << ")";
        }
    }

    // Runs draw in GL_SELECT mode through a pick region of size x size pixels centred on window
    // position (x, y) in front of the camera's projection, with the camera's view loaded and the
    // name stack holding one name 0, as the view's picking sets it up. Answers the name on top of
    // each hit record, in the order of the records; a buffer overflow fails the test.
    std::vector<GLuint> Pick(double x, double y, const std::function<void()>& draw, double size = 15.0)
    {
        std::vector<GLuint> buffer(4096);
        glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix(x, y, size, size, m_viewport.data());
        glMultMatrixd(m_projection.data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(m_view.data());
        draw();
        const GLint records = glRenderMode(GL_RENDER);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(m_projection.data());
        glMatrixMode(GL_MODELVIEW);
        EXPECT_GE(records, 0) << "the selection buffer overflowed";
        std::vector<GLuint> names;
        std::size_t at = 0;
        for (GLint record = 0; record < records; ++record) {
            const GLuint depth = buffer[at];
            if (depth > 0)
                names.push_back(buffer[at + 2 + depth]);
            at += 3 + depth;
        }
        return names;
    }

private:
    void KeepMatrices()
    {
        glGetDoublev(GL_PROJECTION_MATRIX, m_projection.data());
        glGetDoublev(GL_MODELVIEW_MATRIX, m_view.data());
        glGetIntegerv(GL_VIEWPORT, m_viewport.data());
    }

    int m_nWidth;
    int m_nHeight;
    std::unique_ptr<EglOffscreenContext> m_gl;
    std::array<double, 16> m_projection{};
    std::array<double, 16> m_view{};
    std::array<GLint, 4> m_viewport{};
};
