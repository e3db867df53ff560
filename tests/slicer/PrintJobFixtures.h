#pragma once

#include "CompilerFixtures.h"

#include "geometry/CLayerModel.h"
#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/WifiApi.h"
#include "slicer/PrintJobInfo.h"
#include "slicer/PrintModel.h"
#include "slicer/SlicedModels.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace print_job_test {

enum class Kind { kSquare, kEmpty, kSupported };

// A sliced model of 0.2 mm layers: a 10 mm square contour per kSquare layer, nothing on an
// empty one, and a support hatch under the square on a supported one.
inline CLayerModel* MakeModel(const std::vector<Kind>& layers, double dX = -70.0, double dY = 70.0)
{
    auto* pModel = new CLayerModel;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        auto* pLayer = new CLayer;
        pLayer->m_dZ = 0.2 * static_cast<double>(i + 1);
        if (layers[i] != Kind::kEmpty)
            compiler_test::AddLoop(*pLayer,
                                   {{dX, dY}, {dX + 10, dY}, {dX + 10, dY + 10}, {dX, dY + 10}, {dX, dY}});
        if (layers[i] == Kind::kSupported)
            compiler_test::AddHatch(*pLayer, 1000,
                                    {CEdge2D(CPoint2D(dX + 1, dY + 2), CPoint2D(dX + 9, dY + 2)),
                                     CEdge2D(CPoint2D(dX + 1, dY + 4), CPoint2D(dX + 9, dY + 4))});
        pModel->AddTailLayer(pLayer);
    }
    return pModel;
}

inline std::vector<Kind> Cube(int nLayers)
{
    return std::vector<Kind>(static_cast<std::size_t>(nLayers), Kind::kSquare);
}

// A job name as SetPrintJobInfo reads it: 32 bytes, the text and zeros after it.
inline std::array<char, 32> JobName(const char* szName)
{
    std::array<char, 32> name{};
    std::strncpy(name.data(), szName, name.size() - 1);
    return name;
}

// Replaces the engine's sliced models by one model of these layers.
inline void SliceInto(const std::vector<Kind>& layers)
{
    ReleaseAllSlicedModels();
    g_bAppendSlice = 0;
    g_SlicedModels.AddTail(MakeModel(layers));
}

// The options of the main program: start point -110 minus an adhesion of 0.25, and 60; one
// nozzle; factors 1; no pause layers.
inline PrintMode MainProgramMode()
{
    PrintMode mode;
    mode.bUseStartPoint = 1;
    mode.dStartX = -110.25;
    mode.dStartY = 60.0;
    for (int& n : mode.nPauseLayer)
        n = 0;
    return mode;
}

inline std::vector<ProgCmd> RomRecords(int nProgram, int nCount)
{
    std::vector<ProgCmd> out;
    for (int i = 0; i < nCount; ++i)
        out.push_back(ProgCmd::SetVar(200 + nProgram, i));
    return out;
}

inline std::vector<std::uint8_t> Bytes(const std::vector<ProgCmd>& records)
{
    std::vector<std::uint8_t> bytes(records.size() * sizeof(ProgCmd));
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

inline std::vector<ProgCmd> Records(const std::vector<CSimJobStore::Record>& images)
{
    std::vector<ProgCmd> out(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        std::memcpy(&out[i], images[i].data(), sizeof(ProgCmd));
    return out;
}

// The ROM programs the simulated printers carry: 2, 4, 5, 12 and 13.
constexpr int kRomPrograms[] = {2, 4, 5, 12, 13};
inline constexpr int kRomLength = 3;

enum class Channel { kUsb, kWifi };

// PrintModel against a simulated printer connected over USB or on loopback Wi-Fi, whose
// description the test reads first. The driver's waits take no time.
class SimPrinterJobTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetPrintModelClock(nullptr);
        SetWifiMode(0);
        SetWifiSockin(-1);
        server.reset();
        CKSWifi::Instance().SetWaitSeconds(CKSWifi::kDefaultWaitSeconds);
        CKSWifi::Instance().ResetPacketCounter();
        CPrinterLink::Process().Usb().SetBackend(nullptr);
        CPrinterLink::Process().SetNewFirmware(false);
        ReleaseAllSlicedModels();
    }

    void Start(Channel channel, int nFirmware, bool bWithRoms = true)
    {
        using namespace std::chrono_literals;
        SetPrintModelClock(&clock);
        SetWifiMode(0);
        SetWifiSockin(-1);
        server.reset();
        CPrinterLink::Process().SetNewFirmware(false);
        PrinterSimConfig config;
        config.nFirmwareVersion = nFirmware;
        if (channel == Channel::kUsb) {
            backend = std::make_shared<CSimUsbBackend>();
            SimUsbPrinterSetup setup;
            setup.printer = config;
            backend->AddPrinter(setup);
            core = backend->Core(0);
            CPrinterLink::Process().Usb().SetBackend(backend);
        } else {
            core = std::make_shared<CPrinterSimCore>(config);
            server = std::make_unique<CSimWifiServer>(core);
            const int hSocket = server->Connect();
            ASSERT_GE(hSocket, 0);
            SetWifiSockin(hSocket);
            SetWifiMode(1);
            CKSWifi::Instance().SetWaitLimit(5s);
            CKSWifi::Instance().ResetPacketCounter();
        }
        if (bWithRoms)
            for (int n : kRomPrograms)
                core->SetRomProgramRecords(n, Bytes(RomRecords(n, kRomLength)));
        ASSERT_EQ(GetPrinterInfo(&printer), 1);
        printer.dMaterialTotal1 = 1.0;
        printer.dMaterialTotal2 = 1.0;
        nCommandsBefore = core->ReceivedCommands().size();
    }

    // The commands since the description was read.
    std::vector<CPrinterSimCore::Reply> JobCommands() const
    {
        const auto all = core->ReceivedCommands();
        return {all.begin() + static_cast<long>(nCommandsBefore), all.end()};
    }

    CSimClock clock{true};
    std::shared_ptr<CSimUsbBackend> backend;
    std::shared_ptr<CPrinterSimCore> core;
    std::unique_ptr<CSimWifiServer> server;
    tag_KSPrint printer;
    std::size_t nCommandsBefore = 0;
};

} // namespace print_job_test
