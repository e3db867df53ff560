#pragma once

#include "base/ModelInfo.h"

#include <cstdint>
#include <list>
#include <string>

// The 3D workspace as printing sees it. Printing never includes the workspace: the workspace
// implements this (WorkspacePrintScene) and the program installs it at start-up.
class IPrintScene {
public:
    virtual ~IPrintScene() = default;

    // Queues a model file for the workspace's loader.
    virtual void LoadModelFile(const std::wstring& path) = 0;
    // True while a model file load is queued or running. Any thread.
    virtual bool IsLoading() = 0;
    // Places the visible models on the plate; false when none is visible. nNoUndo 1 records no
    // undo step.
    virtual bool AutoPlace(std::int32_t nNoUndo) = 0;
    // Clears list, then appends one entry per visible model in the scene's order.
    virtual void GetModelInfoList(std::list<ModelInfo>& list) = 0;
};

// The scene printing works on: the one installed last, null while none is. The installer keeps
// the object alive until it installs null.
void InstallPrintScene(IPrintScene* pScene);
IPrintScene* PrintScene();
