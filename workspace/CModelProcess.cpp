#include "workspace/CModelProcess.h"

#include "base/Log.h"
#include "base/TextUtils.h"

CModelProcess::CModelProcess() : m_hWnd(nullptr), m_bAutoPlace(0), m_bOpen3DModeling(0) {}

CModelProcess::~CModelProcess()
{
    if (m_hLoadThread.joinable())
        m_hLoadThread.join();
}

void CModelProcess::Load3DModel(const std::wstring& path)
{
    WriteLog(L"Load3DModel ", path);
}

std::wstring CModelProcess::AskSavePath()
{
    WriteLog(L"AskSavePath", L"");
    return {};
}

void CModelProcess::GetModelInfoList(std::list<ModelInfo>& list)
{
    list.clear();
    WriteLog(L"GetModelInfoList", L"");
}

bool CModelProcess::AutoPlace(std::int32_t nNoUndo)
{
    WriteLog(L"AutoPlace ", ToWString(nNoUndo));
    return false;
}
