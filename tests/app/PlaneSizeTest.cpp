#include "AppTestSupport.h"

#include "printerlink/tag_KSPrint.h"
#include "printing/CPrintConfig.h"
#include "printing/PrintingEnvironment.h"
#include "workspace/GLDraw.h"
#include "workspace/WorkspacePrintScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Through the program's own scene, the default record's area from (-140, 0) to (0, 140) under a
// 140 mm nozzle becomes the 3D view's build volume, minimum corner first, and the camera fits it.
TEST(PrinterPlaneSize, TheDefaultRecordSizesTheViewsBuildVolume)
{
    app_test::ScopedAppData appData;
    PrintingEnvironment::Install({.pScene = &WorkspacePrintScene::Shared()});
    CPrintConfig::ApplyPrinterPlaneSize(tag_KSPrint::MakeDefault(), L"SetPlaneSize1 ", L" ");
    const GLDraw& view = *GLDraw::Instance();
    const float plate[6] = {-140.0f, 0.0f, 0.0f, 0.0f, 140.0f, 140.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(view.m_fPlate[i], plate[i]) << i;
    // The camera fitted to the 140 mm cube: h = 140 x (sqrt 3 - 1 / 2), at a margin of 0.8.
    const double h = 140.0 * (std::sqrt(3.0) - 0.5);
    EXPECT_NEAR(view.m_dCamDist, h / std::tan(7.5 * M_PI / 180.0) * 0.8, 1e-3);
}

} // namespace
