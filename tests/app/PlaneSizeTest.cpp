#include "AppTestSupport.h"

#include "app/AppStart.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "printerlink/tag_KSPrint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string LogText()
{
    std::wstring file;
    GetLogPath(file, true);
    return app_test::ReadBytes(WidePath(file));
}

TEST(PrinterPlaneSize, TheDefaultRecordGivesTheMinimumCornerFirst)
{
    app_test::ScopedAppData appData;
    ApplyPrinterPlaneSize(tag_KSPrint::MakeDefault());
    const std::string log = LogText();
    const std::size_t logged = log.find("SetPlaneSize1 -140 0 0 140 140\r");
    const std::size_t set = log.find("SetPlaneSize -140,0,0,0,140,140\r");
    const std::size_t fitted = log.find("FitCameraToScene");
    ASSERT_NE(logged, std::string::npos) << log;
    ASSERT_NE(set, std::string::npos) << log;
    ASSERT_NE(fitted, std::string::npos) << log;
    EXPECT_LT(logged, set);
    EXPECT_LT(set, fitted);
}

TEST(PrinterPlaneSize, ANozzleHeightOfOneOrLessChangesNothing)
{
    app_test::ScopedAppData appData;
    for (const double height : {1.0, 0.0, -5.0}) {
        tag_KSPrint printer = tag_KSPrint::MakeDefault();
        printer.dNozzleMaxHeight = height;
        ApplyPrinterPlaneSize(printer);
    }
    EXPECT_EQ(LogText(), "");
}

} // namespace
