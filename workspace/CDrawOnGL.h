#pragma once

#include "base/OnceSingleton.h"

// The drawing helpers of the 3D view; the shell only creates and destroys the object.
class CDrawOnGL : public OnceSingleton<CDrawOnGL> {
    friend class OnceSingleton<CDrawOnGL>;

public:
    ~CDrawOnGL() override = default;
    CDrawOnGL(const CDrawOnGL&) = delete;
    CDrawOnGL& operator=(const CDrawOnGL&) = delete;

private:
    CDrawOnGL();
};
