#pragma once

// A point (or vector) of space in millimetres.
class CPoint3D {
public:
    CPoint3D() : x(0.0), y(0.0), z(0.0) {}
    CPoint3D(double dX, double dY, double dZ) : x(dX), y(dY), z(dZ) {}
    CPoint3D(const CPoint3D&) = default;
    CPoint3D& operator=(const CPoint3D&) = default;
    virtual ~CPoint3D() = default;

    CPoint3D& operator+=(const CPoint3D& pt);
    CPoint3D& operator-=(const CPoint3D& pt);

    // Maps the point as the row vector (x, y, z, 1) times m; m's last column is not used.
    void Transform(const double m[4][4]);

    double x;
    double y;
    double z;
};

// Equal when all three coordinates differ by strictly less than 1e-4.
bool operator==(const CPoint3D& a, const CPoint3D& b);
CPoint3D operator-(const CPoint3D& a, const CPoint3D& b);
