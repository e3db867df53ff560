#include "AppTestSupport.h"

#include "app/AppStart.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "printerlink/tag_KSPrint.h"
#include "workspace/GLDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string LogText()
{
    std::wstring file;
    GetLogPath(file, true);
    return app_test::ReadBytes(WidePath(file));
}

// The default record's area runs from (-140, 0) to (0, 140) under a 140 mm nozzle.
TEST(PrinterPlaneSize, TheDefaultRecordGivesTheMinimumCornerFirst)
{
    app_test::ScopedAppData appData;
    ApplyPrinterPlaneSize(tag_KSPrint::MakeDefault());
    EXPECT_NE(LogText().find("SetPlaneSize1 -140 0 0 140 140\r"), std::string::npos) << LogText();
    const GLDraw& view = *GLDraw::Instance();
    const float plate[6] = {-140.0f, 0.0f, 0.0f, 0.0f, 140.0f, 140.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(view.m_fPlate[i], plate[i]) << i;
    // The camera fitted to the 140 mm cube: h = 140 x (sqrt 3 - 1 / 2), at a margin of 0.8.
    const double h = 140.0 * (std::sqrt(3.0) - 0.5);
    EXPECT_NEAR(view.m_dCamDist, h / std::tan(7.5 * M_PI / 180.0) * 0.8, 1e-3);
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
