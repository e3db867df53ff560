#pragma once

// A point (or vector) of the plane in millimetres.
//
// The y member doubles as storage for two floats (Y1 and Y2) or a coordinate plus a flag:
// code that uses a point that way reads and writes y only through Y1/Y2, and the double value
// of y is then meaningless. The two views share storage through a union, so the bytes of y
// are copied exactly with the point.
class CPoint2D {
public:
    CPoint2D() : x(0.0), y(0.0) {}
    CPoint2D(double dX, double dY) : x(dX), y(dY) {}
    CPoint2D(const CPoint2D&) = default;
    CPoint2D& operator=(const CPoint2D&) = default;
    virtual ~CPoint2D() = default;

    CPoint2D& operator+=(const CPoint2D& pt);
    CPoint2D& operator-=(const CPoint2D& pt);

    // Maps the point as the row vector (x, y, 1) times m; the translation is m's last row.
    void Transform(const double m[3][3]);

    // The float in the first four bytes of y (low half in memory order).
    float& Y1() { return m_fY[0]; }
    const float& Y1() const { return m_fY[0]; }
    // The float in the last four bytes of y.
    float& Y2() { return m_fY[1]; }
    const float& Y2() const { return m_fY[1]; }

    double x;
    union {
        double y;
        float m_fY[2];
    };
};

// Equal when both coordinates differ by strictly less than 1e-4.
bool operator==(const CPoint2D& a, const CPoint2D& b);
CPoint2D operator-(const CPoint2D& a, const CPoint2D& b);
CPoint2D operator+(const CPoint2D& a, const CPoint2D& b);
CPoint2D operator*(const CPoint2D& a, double d);
