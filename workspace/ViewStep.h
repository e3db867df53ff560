#pragma once

// One camera step of the 3D view, filled in full by the mouse, the wheel and the pan keys and
// applied by the view: turns in degrees about the view's axes A, B and C, a pan, and a zoom factor
// (1 = no zoom).
struct ViewStep {
    float fAngleA = 0.0f;
    float fAngleB = 0.0f;
    float fAngleC = 0.0f;
    float fPan[3] = {};
    float fZoom = 1.0f;
};
