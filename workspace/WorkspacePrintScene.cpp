#include "workspace/WorkspacePrintScene.h"

#include "workspace/CModelProcess.h"

// Once the shutdown has destroyed the workspace's singletons, every call finds no scene: nothing
// loads, nothing is loading, nothing is placed and the list is empty.

void WorkspacePrintScene::LoadModelFile(const std::wstring& path)
{
    if (CModelProcess* process = CModelProcess::Instance())
        process->Load3DModel(path);
}

bool WorkspacePrintScene::IsLoading()
{
    CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->m_bOpen3DModeling.load() != 0;
}

bool WorkspacePrintScene::AutoPlace(std::int32_t nNoUndo)
{
    CModelProcess* process = CModelProcess::Instance();
    return process != nullptr && process->AutoPlace(nNoUndo);
}

void WorkspacePrintScene::GetModelInfoList(std::list<ModelInfo>& list)
{
    list.clear();
    if (CModelProcess* process = CModelProcess::Instance())
        process->GetModelInfoList(list);
}

WorkspacePrintScene& WorkspacePrintScene::Shared()
{
    static WorkspacePrintScene scene;
    return scene;
}
