#pragma once

#include "base/IUIDispatch.h"
#include "base/ModelInfo.h"
#include "base/OnceSingleton.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

// The owner of the 3D scene: its models, the loader of model files and the placement of the
// scene. Until the scene exists, the operations that need it only record their call in the log.
class CModelProcess : public OnceSingleton<CModelProcess> {
    friend class OnceSingleton<CModelProcess>;

public:
    ~CModelProcess() override;
    CModelProcess(const CModelProcess&) = delete;
    CModelProcess& operator=(const CModelProcess&) = delete;

    // Queues a model file for the loader thread.
    void Load3DModel(const std::wstring& path);
    // The save dialog of the program's model file: the chosen path, empty when cancelled.
    std::wstring AskSavePath();
    // Clears list, then appends one entry per visible model in the scene's order.
    void GetModelInfoList(std::list<ModelInfo>& list);
    // Places the visible models on the plate; false when none is visible. nNoUndo 1 records no
    // undo step.
    bool AutoPlace(std::int32_t nNoUndo);

    // The 3D view's window: the main window first, then its 3D child window. Written on the UI
    // thread before any worker uses it.
    utils::win::WindowHandle m_hWnd;
    // 1: newly loaded models are placed automatically (the setting "AutoPlace").
    std::int32_t m_bAutoPlace;
    // 1 while a model file load is queued or running; polled by other threads.
    std::atomic<std::int32_t> m_bOpen3DModeling;
    // The model loader thread; empty while none runs. Joined at the end of the run.
    std::thread m_hLoadThread;

private:
    CModelProcess();
};
