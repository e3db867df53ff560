/*
 * Keeps one process-wide scene pointer, null until installed; it is atomic, so any thread may ask.
 */
#include "printing/IPrintScene.h"

#include <atomic>

namespace {
std::atomic<IPrintScene*> g_scene{nullptr};
} // namespace

void InstallPrintScene(IPrintScene* pScene)
{
    g_scene.store(pScene);
}

IPrintScene* PrintScene()
{
    return g_scene.load();
}
