/*
 * Fills the global list with two models, releases them, then releases again to show that an empty
 * list is accepted.
 */
#include "slicer/SlicedModels.h"

#include "geometry/CLayerModel.h"

#include <gtest/gtest.h>

TEST(SlicedModels, ReleaseDeletesEveryModelAndEmptiesTheList)
{
    g_SlicedModels.AddTail(new CLayerModel);
    g_SlicedModels.AddTail(new CLayerModel);
    ASSERT_EQ(g_SlicedModels.GetCount(), 2);
    ReleaseAllSlicedModels();
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
    ReleaseAllSlicedModels();
    EXPECT_EQ(g_SlicedModels.GetCount(), 0);
}
