#include "printerlink/CUsbPrinterMatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The value of KEY=="value" in a rule line, empty when the line has no such key.
std::string RuleValue(const std::string& strLine, const std::string& strKey)
{
    const std::string strStart = strKey + "==\"";
    const std::size_t nStart = strLine.find(strStart);
    if (nStart == std::string::npos)
        return {};
    const std::size_t nValue = nStart + strStart.size();
    const std::size_t nEnd = strLine.find('"', nValue);
    return nEnd == std::string::npos ? std::string{} : strLine.substr(nValue, nEnd - nValue);
}

// The shipped udev rule must open exactly the printers that the built-in id list accepts.
TEST(UdevRule, NamesTheBuiltInPrinterIds)
{
    std::ifstream rule(KESTRUNE_UDEV_RULE);
    ASSERT_TRUE(rule) << KESTRUNE_UDEV_RULE;
    std::string strIds;
    std::string strLine;
    while (std::getline(rule, strLine)) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        EXPECT_EQ(RuleValue(strLine, "SUBSYSTEM"), "usb") << strLine;
        EXPECT_EQ(RuleValue(strLine, "ENV{DEVTYPE}"), "usb_device") << strLine;
        EXPECT_NE(strLine.find("TAG+=\"uaccess\""), std::string::npos) << strLine;
        const std::string strVendor = RuleValue(strLine, "ATTR{idVendor}");
        const std::string strProduct = RuleValue(strLine, "ATTR{idProduct}");
        // udev compares the sysfs text: four lower-case hexadecimal digits.
        for (const std::string& strId : {strVendor, strProduct}) {
            EXPECT_EQ(strId.size(), 4u) << strLine;
            EXPECT_EQ(strId.find_first_not_of("0123456789abcdef"), std::string::npos) << strLine;
        }
        strIds += strVendor + ":" + strProduct + ",";
    }
    CUsbPrinterMatcher fromRule;
    ASSERT_TRUE(fromRule.SetIds(strIds));
    EXPECT_EQ(fromRule.Ids(), CUsbPrinterMatcher().Ids());
    EXPECT_FALSE(fromRule.Ids().empty());
}

} // namespace
