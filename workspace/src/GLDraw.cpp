#include "workspace/GLDraw.h"

#include "base/Log.h"
#include "base/TextUtils.h"

GLDraw::GLDraw() : m_nColorTheme(0) {}

void GLDraw::SetPlaneSize(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    std::wstring args;
    for (const float value : {minX, minY, minZ, maxX, maxY, maxZ}) {
        if (!args.empty())
            args += L',';
        args += ToWString(static_cast<double>(value));
    }
    WriteLog(L"SetPlaneSize ", args);
}

void GLDraw::FitCameraToScene()
{
    WriteLog(L"FitCameraToScene", L"");
}
