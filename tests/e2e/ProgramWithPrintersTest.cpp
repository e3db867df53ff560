/*
 * One run beside both simulators in which nothing is connected or printed: the steps only check
 * that the program turns to the USB backend and the discovery address SetUp gave it. The settings
 * file is read before and after the run to see that the address survives the program's own saving.
 */
#include "ProgramWithPrinters.h"

#include "app/AppShutdown.h"
#include "printing/PrinterWIFI.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives empty text.
std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program starts beside both printers, looks for the USB one on the backend it was given, and
// ends cleanly through the caption's close, keeping the discovery setting it was started with.
TEST_F(ProgramWithPrinters, StartsAndEndsCleanlyBesideBothPrinters)
{
    const std::string destinationBefore = FileText(Host().SettingsFile());
    const int code = Run([&](ProgramDriver& driver) {
        ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";
        ASSERT_TRUE(driver.WaitUntil([this] { return UsbBackend().EnumerationCount() > 0; }))
            << "the program never looked for USB printers on the simulated backend";
        std::uint16_t nDiscoveryPort = 0;
        ASSERT_TRUE(driver.OnUiThread([&nDiscoveryPort] {
            const WifiNetConfig config = PrinterWIFI::Instance()->NetConfig();
            // Zero stands for no destination and cannot match, since SetUp requires a nonzero
            // port. Both ports are in network byte order.
            nDiscoveryPort = config.destination ? config.destination->sin_port : 0;
        }));
        EXPECT_EQ(nDiscoveryPort, Responder().Address().sin_port)
            << "discovery does not ask the simulated printer";
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ShutdownWasClean());
    const std::string settings = FileText(Host().SettingsFile());
    const std::string port = destinationBefore.substr(destinationBefore.find("127.0.0.1:"));
    EXPECT_NE(settings.find(port.substr(0, port.find('"'))), std::string::npos) << settings;
    const std::string log = Host().LogText();
    EXPECT_EQ(log.find("WifiDiscoveryDestination setting unusable"), std::string::npos) << log;
    EXPECT_EQ(log.find("not implemented"), std::string::npos) << log;
}

} // namespace
