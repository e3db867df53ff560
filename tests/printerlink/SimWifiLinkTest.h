#pragma once

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/WifiApi.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A fixture whose tests talk to the process's link in Wi-Fi mode, connected on 127.0.0.1 to a
// simulated printer; TearDown leaves the link in USB mode with the Wi-Fi state of before.
class SimWifiLinkTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetWifiMode(0);
        SetWifiSockin(-1);
        CKSWifi::Instance().SetWaitSeconds(CKSWifi::kDefaultWaitSeconds);
        CKSWifi::Instance().ResetPacketCounter();
        CPrinterLink::Process().SetNewFirmware(false);
    }

    // Connects the link to a new simulated printer; the one before, if any, is dropped.
    void StartWifi(PrinterSimConfig config)
    {
        using namespace std::chrono_literals;
        SetWifiSockin(-1);
        server.reset();
        core = std::make_shared<CPrinterSimCore>(std::move(config));
        server = std::make_unique<CSimWifiServer>(core);
        const int hSocket = server->Connect();
        ASSERT_GE(hSocket, 0);
        SetWifiSockin(hSocket);
        SetWifiMode(1);
        CKSWifi::Instance().SetWaitLimit(5s);
        CKSWifi::Instance().ResetPacketCounter();
        CPrinterLink::Process().SetNewFirmware(false);
    }

    std::shared_ptr<CPrinterSimCore> core;
    std::unique_ptr<CSimWifiServer> server;
};
