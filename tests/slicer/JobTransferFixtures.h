/*
 * Puts a CJobTransfer in front of a simulated printer, over USB or Wi-Fi, and helps tests compare
 * what was sent with what arrived. Records are numbered by position and go out as a list; the
 * expected ones are built as a vector, and the simulator's byte images are turned back into
 * records to compare them byte by byte. Both fixtures change link state that belongs to the
 * process, so they set it before the job begins and put it back in TearDown, and two such tests
 * can't share a process at the same time.
 */
#pragma once

#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/WifiApi.h"
#include "slicer/CJobTransfer.h"
#include "tools/printer-sim/CSimClock.h"
#include "tools/printer-sim/CSimUsbBackend.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace JobTransferFixtures {

// Records that tell their place: PC_PARAM with the value nFirst + i.
inline void AppendNumbered(ProgCmdList& records, int nCount, int nFirst = 0)
{
    for (int i = 0; i < nCount; ++i)
        AppendProgCmd(records, ProgCmd::Param(nFirst + i));
}

// The sequence that AppendNumbered makes, as a vector to compare with: Numbered(3, 80) holds 80,
// 81 and 82.
inline std::vector<ProgCmd> Numbered(int nCount, int nFirst = 0)
{
    std::vector<ProgCmd> out;
    for (int i = 0; i < nCount; ++i)
        out.push_back(ProgCmd::Param(nFirst + i));
    return out;
}

inline std::vector<ProgCmd> AsRecords(const std::vector<CSimJobStore::Record>& images)
{
    // Copies bytes into real records instead of casting the images, whose alignment may not suit
    // ProgCmd. An image must hold at least sizeof(ProgCmd) bytes.
    std::vector<ProgCmd> out(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        std::memcpy(&out[i], images[i].data(), sizeof(ProgCmd));
    return out;
}

inline std::vector<std::uint8_t> Images(const std::vector<ProgCmd>& records)
{
    std::vector<std::uint8_t> bytes(records.size() * sizeof(ProgCmd));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// The index of the first record that differs, -1 when both are the same.
inline long FirstDifference(const std::vector<ProgCmd>& a, const std::vector<ProgCmd>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(ProgCmd)) != 0)
            return static_cast<long>(i);
    // Lists that agree up to the shorter one's end differ at that end: 3 records against 5 that
    // begin alike give 3.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

inline std::vector<CPrinterSimCore::Reply> CommandsOf(const CPrinterSimCore& core, std::uint8_t nCommand)
{
    std::vector<CPrinterSimCore::Reply> out;
    // Keeps the order of arrival. The test for empty comes first, as command[0] would be out of
    // range otherwise.
    for (auto& command : core.ReceivedCommands())
        if (!command.empty() && command[0] == nCommand)
            out.push_back(command);
    return out;
}

// A transfer over the process's link to one simulated USB printer; waits take no time.
class UsbTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new backend on each call lets a test run SetUp again between cases. The clock and the
        // transfer are not renewed, so their state carries over.
        backend = std::make_shared<CSimUsbBackend>();
        SimUsbPrinterSetup setup;
        setup.printer.nFirmwareVersion = 340;
        backend->AddPrinter(setup);
        CPrinterLink::Process().Usb().SetBackend(backend);
        CPrinterLink::Process().SetNewFirmware(false);
        CPrinterLink::Process().SetWifiMode(false);
        // The slot is set before the job begins, and it stays in force when a test begins the job
        // again.
        ASSERT_TRUE(transfer.SetJobInfo(kSlot, nullptr, 0.2, 0));
        transfer.BeginJob("20240001", &progress, true);
    }
    // The link belongs to the process and would hand this test's printer to the next test.
    void TearDown() override { CPrinterLink::Process().Usb().SetBackend(nullptr); }

    // Looks the core up at each call and so follows the latest SetUp; a reference kept from before
    // it would mean the earlier printer.
    CPrinterSimCore& Printer() { return *backend->Core(0); }

    static constexpr int kSlot = 3;
    std::shared_ptr<CSimUsbBackend> backend;
    // Declared before transfer, which takes it in its initialiser: members are built in this order
    // and destroyed in reverse.
    CSimClock clock{true};
    CJobTransfer transfer{clock};
    PrintProgress progress;
};

// A transfer over the process's link in Wi-Fi mode, connected on 127.0.0.1 to a simulated
// printer; TearDown leaves the link in USB mode.
class WifiTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        core = std::make_shared<CPrinterSimCore>();
        server = std::make_unique<CSimWifiServer>(core);
        const int hSocket = server->Connect();
        ASSERT_GE(hSocket, 0);
        // The socket is in place before Wi-Fi mode is switched on, so the link is never in that
        // mode without a connection.
        SetWifiSockin(hSocket);
        SetWifiMode(1);
        // Bounds how long a broken exchange can hold up a test; TearDown puts the default back.
        CKSWifi::Instance().SetWaitLimit(5s);
        CKSWifi::Instance().ResetPacketCounter();
        CPrinterLink::Process().SetNewFirmware(false);
        ASSERT_TRUE(transfer.SetJobInfo(kSlot, nullptr, 0.2, 0));
        // No serial number here: a lost Wi-Fi connection is not searched for but asked for through
        // progress.
        transfer.BeginJob(nullptr, &progress, true);
    }
    void TearDown() override
    {
        SetWifiMode(0);
        SetWifiSockin(-1);
        CKSWifi::Instance().SetWaitSeconds(CKSWifi::kDefaultWaitSeconds);
        CKSWifi::Instance().ResetPacketCounter();
    }

    static constexpr int kSlot = 5;
    std::shared_ptr<CPrinterSimCore> core;
    std::unique_ptr<CSimWifiServer> server;
    CSimClock clock{true};
    CJobTransfer transfer{clock};
    PrintProgress progress;
};

} // namespace JobTransferFixtures
