#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Triangles as a model object hands them to the picking tree: one block of nine floats per
// triangle and a table of pointers into it.
class TriangleTable {
public:
    void Add(const std::array<float, 9>& corners)
    {
        m_corners.insert(m_corners.end(), corners.begin(), corners.end());
        m_table.clear();
        for (std::size_t i = 0; i < m_corners.size(); i += 9)
            m_table.push_back(m_corners.data() + i);
    }
    const float* const* Table() const { return m_table.data(); }
    const float* Triangle(std::size_t i) const { return m_table[i]; }
    int Count() const { return static_cast<int>(m_table.size()); }

private:
    std::vector<float> m_corners;
    std::vector<const float*> m_table;
};
