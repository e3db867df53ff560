#pragma once

#include <cmath>
#include <numbers>

// The rotation by dRadians counter-clockwise, for row vectors (x, y, 1): the matrix that
// CLayer::Transform and CLayerProcessor::Transform take.
inline void RotationMatrix(double dRadians, double m[3][3])
{
    const double c = std::cos(dRadians);
    const double s = std::sin(dRadians);
    const double rotation[3][3] = {{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = rotation[i][j];
}

// The same rotation by dDegrees.
inline void RotationMatrixDegrees(double dDegrees, double m[3][3])
{
    RotationMatrix(dDegrees * std::numbers::pi / 180.0, m);
}
