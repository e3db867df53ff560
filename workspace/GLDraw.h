#pragma once

#include "base/OnceSingleton.h"

#include <cstdint>

// The 3D view: build volume, camera and the colours of the scene. Until the view exists, the
// operations that need it only record their call in the log.
class GLDraw : public OnceSingleton<GLDraw> {
    friend class OnceSingleton<GLDraw>;

public:
    ~GLDraw() override = default;
    GLDraw(const GLDraw&) = delete;
    GLDraw& operator=(const GLDraw&) = delete;

    // New build volume from its minimum to its maximum corner; the models move with the minimum
    // corner. The caller then fits the camera.
    void SetPlaneSize(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    // Places the camera around the build volume and the models.
    void FitCameraToScene();

    // Background theme: 0 "color-default", 1 "color-one"; set by the colour-theme switch.
    std::int32_t m_nColorTheme;

private:
    GLDraw();
};
