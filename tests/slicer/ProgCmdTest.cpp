/*
 * Pins the exact bytes of the printer program records and the records that the segment and move
 * builders append to a list. Single records are compared as 20-byte images. Lists go through
 * Drain, which copies the records out and frees the list, and ExpectMove then checks each move as
 * two speed and position pairs.
 */
#include "slicer/ProgCmd.h"
#include "slicer/ProgCmdList.h"
#include "slicer/tagPathSegment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Image = std::array<std::uint8_t, 20>;

// The record must be exactly 20 bytes: the array starts uninitialised and the copy takes its
// length from the record.
Image ImageOf(const ProgCmd& cmd)
{
    Image image;
    std::memcpy(image.data(), &cmd, sizeof cmd);
    return image;
}

std::vector<ProgCmd> Drain(ProgCmdList& records)
{
    std::vector<ProgCmd> out;
    // The list holds pointers, so the records are copied by value before FreeProgCmds is called on
    // it.
    KS__POSITION pos = records.GetHeadPosition();
    while (pos)
        out.push_back(*records.GetNext(pos));
    FreeProgCmds(records);
    return out;
}

struct MoveValues {
    float fSpeedA;
    float fPositionA;
    float fSpeedB;
    float fPositionB;
};

void ExpectMove(const ProgCmd& cmd, const MoveValues& expected)
{
    EXPECT_EQ(cmd.nType, PC_MOVE);
    EXPECT_FLOAT_EQ(cmd.ArgFloat(0), expected.fSpeedA);
    EXPECT_FLOAT_EQ(cmd.ArgFloat(1), expected.fPositionA);
    EXPECT_FLOAT_EQ(cmd.ArgFloat(2), expected.fSpeedB);
    EXPECT_FLOAT_EQ(cmd.ArgFloat(3), expected.fPositionB);
}

TEST(ProgCmdTest, EveryTypeHasItsByteImage)
{
    struct Case {
        const char* szName;
        ProgCmd cmd;
        Image image;
    };
    // Bytes left out of an image are zero, so each case also requires the unused argument bytes to
    // be zero. Numbers are little-endian: 70000 cut to 16 bits is 70000 - 65536 = 4464 = 0x1170,
    // stored as 0x70, 0x11, and -2 becomes 0xFE, 0xFF.
    const Case cases[] = {
        {"end", ProgCmd::End(), {1}},
        {"output", ProgCmd::Output(4, 1), {2, 0, 0, 0, 4, 0, 0, 0, 1}},
        {"move",
         ProgCmd::Move(-30.0f, 12.5f, -30.0f, -7.25f),
         {3, 0, 0, 0, 0, 0, 0xF0, 0xC1, 0, 0, 0x48, 0x41, 0, 0, 0xF0, 0xC1, 0, 0, 0xE8, 0xC0}},
        {"segment, fields cut to 16 bits",
         ProgCmd::Segment(301, 25000, 70000, -2, 3, 4, 5, -1),
         {4, 0, 0, 0, 0x2D, 0x01, 0xA8, 0x61, 0x70, 0x11, 0xFE, 0xFF, 3, 0, 4, 0, 5, 0, 0xFF, 0xFF}},
        {"param", ProgCmd::Param(500), {5, 0, 0, 0, 0xF4, 0x01}},
        {"set variable", ProgCmd::SetVar(57, 275), {6, 0, 0, 0, 57, 0, 0, 0, 0x13, 0x01}},
        {"set float variable",
         ProgCmd::SetVarFloat(11, 0.2f),
         {6, 0, 0, 0, 11, 0, 0, 0, 0xCD, 0xCC, 0x4C, 0x3E}},
        {"layer setup", ProgCmd::LayerSetup(), {7, 0, 0, 0, 18, 0, 0, 0, 1, 0, 0, 0, 61}},
        {"run ROM", ProgCmd::RunRom(5), {10, 0, 0, 0, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageOf(c.cmd), c.image) << c.szName;
}

TEST(ProgCmdTest, SegmentRecordCarriesThePlannedFieldsInOrder)
{
    // The values 99, 98 and 97 must not reach the record; the other eight follow each other
    // without a gap.
    const tagPathSegment seg{12, 25000, 99, 98, 97, -3, 4, 5, 6, -7, 8};
    const ProgCmd cmd = SegmentRecord(seg);
    const std::uint16_t expected[8] = {12, 25000, static_cast<std::uint16_t>(-3), 4,
                                       5,  6,     static_cast<std::uint16_t>(-7), 8};
    EXPECT_EQ(cmd.nType, PC_SEGMENT);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cmd.ArgUInt16(i), expected[i]) << i;
}

TEST(ProgCmdTest, TravelMovesNegateSpeedsAndZeroUntouchedAxes)
{
    const double u = kUntouchedAxis;
    struct Case {
        const char* szName;
        double x, y, z, e;
        MoveValues xy;
        MoveValues ze;
    };
    // An untouched X, Y or Z gets speed 0 and position 0, but the extruder keeps speed 10000 in a
    // travel move even when it is untouched.
    const Case cases[] = {
        {"travel without Z", 12.5, -7.25, u, -2.0, {-30, 12.5f, -30, -7.25f}, {0, 0, 10000, -2}},
        {"lift and retract", u, u, 5.5, -1.5, {0, 0, 0, 0}, {-10000, 5.5f, 10000, -1.5f}},
        {"untouched extruder", 1.0, 2.0, 3.0, u, {-30, 1, -30, 2}, {-10000, 3, 10000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ProgCmdList records;
        AppendTravelMove(records, c.x, c.y, c.z, c.e, 30.0);
        const std::vector<ProgCmd> out = Drain(records);
        // One move gives two records, X and Y first, then Z and the extruder.
        ASSERT_EQ(out.size(), 2u);
        ExpectMove(out[0], c.xy);
        ExpectMove(out[1], c.ze);
    }
}

TEST(ProgCmdTest, PlainMovesKeepPositiveSpeeds)
{
    ProgCmdList records;
    AppendPlainMove(records, 0.0, 0.0, 30.0, 0.0, 40.0);
    AppendPlainMove(records, kUntouchedAxis, 8.0, kUntouchedAxis, kUntouchedAxis, 40.0);
    const std::vector<ProgCmd> out = Drain(records);
    ASSERT_EQ(out.size(), 4u);
    // A coordinate of 0.0 is a real target and keeps its speed; only kUntouchedAxis turns the
    // speed to 0.
    ExpectMove(out[0], {40, 0, 40, 0});
    ExpectMove(out[1], {10000, 30, 10000, 0});
    ExpectMove(out[2], {0, 0, 40, 8});
    // Unlike in a travel move, an untouched extruder gets speed 0 here, and the second record is
    // still appended with nothing to move.
    ExpectMove(out[3], {0, 0, 0, 0});
}

} // namespace
