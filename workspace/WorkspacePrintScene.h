#pragma once

#include "printing/IPrintScene.h"

// The scene that printing works on, over the workspace's singletons (CModelProcess). Holds no
// state of its own; the program installs Shared() at start-up.
class WorkspacePrintScene : public IPrintScene {
public:
    void LoadModelFile(const std::wstring& path) override;
    bool IsLoading() override;
    bool AutoPlace(std::int32_t nNoUndo) override;
    void GetModelInfoList(std::list<ModelInfo>& list) override;

    // The one the start-up installs; lives until program exit.
    static WorkspacePrintScene& Shared();
};
