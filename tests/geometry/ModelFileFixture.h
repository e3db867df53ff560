#pragma once

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"
#include "geometry/CSTLModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <vector>

// Switches the C++ global locale to one whose decimal point is a comma and, when one is
// installed, the C locale to a decimal-comma locale, as the GTK side may run. Restore (or the
// destructor) puts both back as they were.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : m_oldC(std::setlocale(LC_ALL, nullptr))
    {
        const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                            "nl_NL.UTF-8"};
        for (const char* name : commaLocales)
            if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
                m_bCLocale = true;
                break;
            }
        m_oldCpp = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;
    ~CommaDecimalLocale() { Restore(); }

    void Restore()
    {
        if (m_bRestored)
            return;
        m_bRestored = true;
        std::locale::global(m_oldCpp);
        std::setlocale(LC_ALL, m_oldC.c_str());
    }
    // Whether a decimal-comma C locale was found; without one only the C++ locale changed.
    bool HasCLocale() const { return m_bCLocale; }

private:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };

    std::string m_oldC;
    std::locale m_oldCpp;
    bool m_bCLocale = false;
    bool m_bRestored = false;
};

// A temporary folder per test, with helpers to write and read files as bytes and to compare
// meshes facet by facet.
class ModelFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kestrune-files-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

    std::string m_folder;
};

// Appends the little-endian bytes of a value.
template <typename T> void Put(std::string& bytes, T value)
{
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    bytes.append(b, sizeof(T));
}

inline void PutU24(std::string& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
    bytes.push_back(static_cast<char>((value >> 16) & 0xFF));
}

using Corners = std::array<double, 9>;

inline void AddTriangle(CSTLModel& model, const Corners& c)
{
    tagFACET facet;
    for (int k = 0; k < 3; ++k) {
        facet.pt[k].x = c[3 * k];
        facet.pt[k].y = c[3 * k + 1];
        facet.pt[k].z = c[3 * k + 2];
    }
    model.AddFacet(facet);
}

// Every facet of the mesh as its corners, turned in their cyclic order so that the smallest
// corner comes first, and sorted: two meshes compare equal when they hold the same oriented
// facets in any order, whichever corner each facet happens to start with.
inline std::vector<Corners> FacetsOf(const CSTLModel& model)
{
    std::vector<Corners> facets;
    for (int s = 0; s < model.m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = model.m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i) {
            const CFacet* pFacet = (*pSurface)[i];
            std::array<std::array<double, 3>, 3> p;
            for (int k = 0; k < 3; ++k)
                p[k] = {pFacet->pVertex[k]->x, pFacet->pVertex[k]->y, pFacet->pVertex[k]->z};
            const int first = static_cast<int>(std::min_element(p.begin(), p.end()) - p.begin());
            Corners c;
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i)
                    c[3 * k + i] = p[(first + k) % 3][i];
            facets.push_back(c);
        }
    }
    std::sort(facets.begin(), facets.end());
    return facets;
}

// A closed box of 4 * (nx * ny + ny * nz + nz * nx) facets on a grid of steps s (a power of two)
// from (x0, y0, z0), outward normals; every corner is exact in single precision.
inline void AddGridBox(CSTLModel& model, double s, int nx, int ny, int nz, double x0, double y0, double z0)
{
    auto quad = [&](auto p, int nu, int nv, bool bFlip) {
        for (int u = 0; u < nu; ++u)
            for (int v = 0; v < nv; ++v) {
                const auto a = p(u, v), b = p(u + 1, v), c = p(u + 1, v + 1), d = p(u, v + 1);
                if (bFlip) {
                    AddTriangle(model, {a[0], a[1], a[2], c[0], c[1], c[2], b[0], b[1], b[2]});
                    AddTriangle(model, {a[0], a[1], a[2], d[0], d[1], d[2], c[0], c[1], c[2]});
                } else {
                    AddTriangle(model, {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
                    AddTriangle(model, {a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]});
                }
            }
    };
    using P = std::array<double, 3>;
    for (int side = 0; side < 2; ++side) {
        const bool bFar = side == 1;
        quad(
            [&](int u, int v) {
                return P{x0 + u * s, y0 + v * s, z0 + (bFar ? nz * s : 0)};
            },
            nx, ny, !bFar);
        quad([&](int u, int v) { return P{x0 + u * s, y0 + (bFar ? ny * s : 0), z0 + v * s}; }, nx, nz, bFar);
        quad(
            [&](int u, int v) {
                return P{x0 + (bFar ? nx * s : 0), y0 + u * s, z0 + v * s};
            },
            ny, nz, !bFar);
    }
}
