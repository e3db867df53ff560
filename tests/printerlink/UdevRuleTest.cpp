#include "printerlink/CUsbPrinterMatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

// The shipped udev rule must open exactly the printers that the built-in id list accepts.
TEST(UdevRule, NamesTheBuiltInPrinterIds)
{
    std::ifstream rule(KESTRUNE_UDEV_RULE);
    ASSERT_TRUE(rule) << KESTRUNE_UDEV_RULE;
    const std::regex line(
        R"re(^SUBSYSTEM=="usb", ENV\{DEVTYPE\}=="usb_device", ATTR\{idVendor\}=="([0-9a-f]{4})", )re"
        R"re(ATTR\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re");
    std::string strIds;
    std::string strLine;
    while (std::getline(rule, strLine)) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(strLine, match, line)) << strLine;
        strIds += match[1].str() + ":" + match[2].str() + ",";
    }
    CUsbPrinterMatcher fromRule;
    ASSERT_TRUE(fromRule.SetIds(strIds));
    EXPECT_EQ(fromRule.Ids(), CUsbPrinterMatcher().Ids());
    EXPECT_FALSE(fromRule.Ids().empty());
}

} // namespace
