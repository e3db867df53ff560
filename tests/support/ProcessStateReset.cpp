/*
 * Puts the process-wide objects of the program back to a starting state before each test. A
 * listener registered with GoogleTest while static objects are initialised calls the reset when a
 * test starts, ahead of the fixture's construction, so tests need no call of their own. The reset
 * first waits for the model load thread and only then touches the shared state that thread may
 * use.
 */
#include "ProcessStateReset.h"

#include "Interface/IBrowserList.h"
#include "app/ClientHandler.h"
#include "app/UpdateInfo.h"
#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/ServiceRecordLists.h"
#include "printing/CPrintConfig.h"
#include "printing/CPrintModel.h"
#include "printing/ConnectionPageCommands.h"
#include "printing/HostIdentifier.h"
#include "printing/PrinterCtrl.h"
#include "printing/PrinterOperationCommands.h"
#include "printing/PrinterParameterCommands.h"
#include "printing/PrinterWIFI.h"
#include "printing/PrintingEnvironment.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ModelViewCommands.h"
#include "workspace/ViewMouseHandler.h"

#include <gtest/gtest.h>

void ResetProcessState()
{
    // The last test's model loader and its monitor use the process's semaphores: they end first.
    if (CModelProcess* process = CModelProcess::Instance();
        process != nullptr && process->m_hLoadThread.joinable())
        process->m_hLoadThread.join();
    // Held as pointers so that the loop resets the global semaphores themselves.
    for (CSemaphore* semaphore :
         {&g_sem_app_exit, &g_sem_status_cancel, &g_sem_printer_changed, &g_sem_config, &g_sem_model_loaded})
        semaphore->ResetForTests();
    ResetClientHandlerForTests();
    IBrowserList::Install(nullptr);
    PrintingEnvironment::Install({});
    PrinterCtrl::Instance().Unlock();
    ServiceRecordLists::InstallRecordSource({});
    ConfigStore::ResetForTests();
    ServiceRecordLists::ResetForTests();
    UpdateInfo::ResetForTests();
    CPrintConfig::ResetForTests();
    CPrintModel::ResetForTests();
    ResetConnectionCommandsForTests();
    PrinterWIFI::ResetForTests();
    ResetPrinterParameterCommandsForTests();
    ResetPrinterOperationCommandsForTests();
    HostIdentifier::ResetForTests();
    // Relies on the join at the top: the load thread has ended before its model process is reset.
    CModelProcess::ResetForTests();
    ResetRandomColorsForTests();
    GLDraw::ResetForTests();
    CDrawOnGL::ResetForTests();
    ImageModle::ResetForTests();
    ViewMouseHandler::ResetForTests();
    ResetModelViewCommandsForTests();
}

namespace {

class ResetBeforeEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ResetProcessState(); }
};

// The constant exists only so that its initialiser runs. The listener list takes ownership of the
// object, so nothing here deletes it.
const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return true;
}();

} // namespace
