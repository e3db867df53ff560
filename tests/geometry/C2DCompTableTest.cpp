/*
 * Checks a grid of values that is read between its nodes by linear interpolation and, outside its
 * box, at the nearest edge. SetRowColandBox fixes the size and the box and clears the values,
 * SetPoint then fills nodes by index, and CalComp reads at a position. Axes without width, indexes
 * out of range and refused sizes are covered too.
 */
#include "geometry/C2DCompTable.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(C2DCompTable, NewGridGivesZeroEverywhere)
{
    const C2DCompTable grid;
    EXPECT_EQ(grid.CalComp(0, 0), 0.0);
    EXPECT_EQ(grid.CalComp(-1e9, 1e9), 0.0);
    EXPECT_EQ(grid.GetPoint(0, 0), 0.0);
}

TEST(C2DCompTable, SlopeAlongXOnThreeByThree)
{
    C2DCompTable grid;
    ASSERT_EQ(grid.SetRowColandBox(3, 3, 0, 100, 0, 100), 1);
    // Nodes lie 50 apart and hold their x index, so x = 25 gives 0.5 and x = 75 gives 1.5, while x
    // = 250 is held at the edge value 2. The y position has no effect.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 3; ++j)
            grid.SetPoint(i, i, j);

    struct Case {
        double x, y, expected;
    };
    const Case cases[] = {
        {25, 80, 0.5}, {100, 0, 2}, {-50, 50, 0}, {250, 50, 2}, {50, 50, 1}, {75, -300, 1.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(grid.CalComp(c.x, c.y), c.expected, 1e-12) << c.x << "," << c.y;
}

TEST(C2DCompTable, ThreeByTwoGridIndexesRowByRow)
{
    C2DCompTable grid;
    ASSERT_EQ(grid.SetRowColandBox(3, 2, 0, 100, 0, 100), 1);
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 2; ++j)
            grid.SetPoint(10.0 * i + j, i, j);
    EXPECT_EQ(grid.GetPoint(2, 1), 21);
    // The y index runs fastest: node (2, 1) lies at 2 * 2 + 1 = 5, the last of the six values.
    EXPECT_EQ(grid.pValues[2 * 2 + 1], 21);
    EXPECT_NEAR(grid.CalComp(100, 100), 21, 1e-12);
    EXPECT_NEAR(grid.CalComp(50, 0), 10, 1e-12);
    EXPECT_NEAR(grid.CalComp(0, 50), 0.5, 1e-12);

    double replacement[6] = {};
    grid.SetPoints(replacement, 3, 2);
    EXPECT_EQ(grid.GetPoint(2, 1), 21);
}

TEST(C2DCompTable, ValuesAreZeroUntilSetAndBadIndexesAreRefused)
{
    C2DCompTable grid;
    ASSERT_EQ(grid.SetRowColandBox(3, 3, 0, 100, 0, 100), 1);
    EXPECT_EQ(grid.CalComp(40, 60), 0.0);
    grid.SetPoint(5, 3, 0);
    grid.SetPoint(5, 0, 3);
    for (unsigned k = 0; k < 9; ++k)
        EXPECT_EQ(grid.pValues[k], 0.0);
    EXPECT_EQ(grid.GetPoint(3, 0), 0.0);
    EXPECT_EQ(grid.GetPoint(0, 99), 0.0);
}

TEST(C2DCompTable, DegenerateAxesDoNotDivideByZero)
{
    C2DCompTable single;
    ASSERT_EQ(single.SetRowColandBox(1, 3, 0, 100, 0, 100), 1);
    single.SetPoint(4, 0, 0);
    single.SetPoint(6, 0, 2);
    EXPECT_NEAR(single.CalComp(1e6, 0), 4, 1e-12);
    EXPECT_NEAR(single.CalComp(-3, 100), 6, 1e-12);

    C2DCompTable flat;
    ASSERT_EQ(flat.SetRowColandBox(3, 3, 50, 50, 0, 100), 1);
    flat.SetPoint(2, 0, 1);
    flat.SetPoint(9, 2, 1);
    // With no width in x the first row answers: y = 50 falls on node 1, which holds 2 there and 9
    // in the last row.
    EXPECT_NEAR(flat.CalComp(50, 50), 2, 1e-12);
    EXPECT_TRUE(std::isfinite(flat.CalComp(70, 25)));

    C2DCompTable grid;
    ASSERT_EQ(grid.SetRowColandBox(3, 3, 0, 100, 0, 100), 1);
    grid.SetPoint(3, 2, 2);
    EXPECT_EQ(grid.CalComp(-1e300, -1e300), 0.0);
    EXPECT_EQ(grid.CalComp(1e300, 1e300), 3.0);
}

TEST(C2DCompTable, RefusesGridsThatCannotBeAllocated)
{
    C2DCompTable grid;
    // 2^15 * 2^14 doubles take 2^32 bytes, which would wrap to 0 in a 32-bit size.
    EXPECT_EQ(grid.SetRowColandBox(1 << 15, 1 << 14, 0, 1, 0, 1), 0);
    EXPECT_EQ(grid.pValues, nullptr);
    EXPECT_EQ(grid.nX, 0);
    EXPECT_EQ(grid.SetRowColandBox(-3, 3, 0, 1, 0, 1), 0);
    EXPECT_EQ(grid.CalComp(0.5, 0.5), 0.0);

    ASSERT_EQ(grid.SetRowColandBox(2, 2, 0, 1, 0, 1), 1);
    grid.SetPoint(1, 1, 1);
    // Setting the size again drops the old values, even at an index that both grids have.
    ASSERT_EQ(grid.SetRowColandBox(3, 3, 0, 1, 0, 1), 1);
    EXPECT_EQ(grid.GetPoint(1, 1), 0.0);
}
