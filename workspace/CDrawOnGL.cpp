#include "workspace/CDrawOnGL.h"

CDrawOnGL::CDrawOnGL() = default;
