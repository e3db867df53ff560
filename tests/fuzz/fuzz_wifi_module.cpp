// The replies of a USB printer's Wi-Fi module on any bytes. The simulated printer's device takes
// the requests, but every read of its pipe brings the next piece of the input instead (a 16-bit
// little-endian length, then that many bytes) and fails once the input is used up, while the
// module scans, reads and sets its access mode, reads its status and joins a network. Reads take
// time on a test clock, so the module's time limits pass without waiting.

#include "printerlink/CPrinterLink.h"
#include "printerlink/CWifiModule.h"
#include "printerlink/LinkLog.h"
#include "support/FuzzUsbPrinter.h"
#include "tools/printer-sim/CSimClock.h"

#include <chrono>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    using namespace std::chrono_literals;
    static const bool bQuiet = [] {
        SetLinkLogSink([](std::string_view) {});
        return true;
    }();
    (void)bQuiet;

    FuzzReplyPieces replies(pData, nSize);
    CSimClock clock;
    CPrinterLink link(std::make_shared<FuzzPipeBackend>([&](std::uint8_t* pBuffer, int nCapacity, unsigned) {
                          clock.Sleep(8ms);
                          return replies.Next(pBuffer, nCapacity);
                      }),
                      clock);
    CWifiModule module(link);

    char names[CWifiModule::kMaxNames][CWifiModule::kNameSize];
    module.SearchAP(names);
    int nMode = 0;
    int nValue = 0;
    char a[CWifiModule::kModeFieldSize] = {};
    char b[CWifiModule::kModeFieldSize] = {};
    char c[CWifiModule::kModeFieldSize] = {};
    module.GetWifiAccessMode(&nMode, &nValue, a, b, c);
    std::uint8_t status[CWifiModule::kStatusSize];
    module.GetWifiConnectStatus(status);
    module.SetWifiAccessMode(1, 2, a, b, c);
    const std::uint8_t block[CWifiModule::kJoinBlockSize] = {};
    module.ConnectAP("network", "password", 0, 0, block);
    return 0;
}
