/*
 * Checks how ROM programs and the end of a job are appended to a record list: either as one record
 * that makes the printer run its own copy, or inlined record by record. Each test builds a ROM
 * copy, appends from it and compares the drained list byte for byte.
 */
#include "slicer/ProgCmdList.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using RomArray = std::array<ProgCmd, kRomProgramRecords>;

std::vector<ProgCmd> Drain(ProgCmdList& records)
{
    // The list holds pointers, so the records are copied out before FreeProgCmds releases them.
    std::vector<ProgCmd> out;
    KS__POSITION pos = records.GetHeadPosition();
    while (pos)
        out.push_back(*records.GetNext(pos));
    FreeProgCmds(records);
    EXPECT_TRUE(records.IsEmpty());
    return out;
}

bool SameImage(const ProgCmd& a, const ProgCmd& b)
{
    // Compares all bytes, so arguments that a record's type does not use must match too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectRecords(const std::vector<ProgCmd>& actual, const std::vector<ProgCmd>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE(SameImage(actual[i], expected[i])) << "record " << i << " type " << actual[i].nType;
}

ProgCmd Terminator()
{
    ProgCmd cmd = ProgCmd::Zeroed();
    cmd.nType = -1;
    return cmd;
}

// A ROM copy whose first records are given and whose rest is filled with fill.
RomArray Rom(std::vector<ProgCmd> head, const ProgCmd& fill)
{
    // head may hold at most kRomProgramRecords entries, as the copy is not bounded by the array.
    RomArray rom;
    rom.fill(fill);
    std::copy(head.begin(), head.end(), rom.begin());
    return rom;
}

TEST(JobTailTest, OldFirmwareRunsThePrintersOwnJobEnd)
{
    const RomArray rom = Rom({ProgCmd::Output(4, 1)}, Terminator());
    ProgCmdList records;
    AppendJobTail(records, rom.data(), false);
    // The ROM content is ignored without inlining: its Output record does not appear, only the
    // call of program 5.
    ExpectRecords(Drain(records), {ProgCmd::SetVar(22, 0), ProgCmd::RunRom(5), ProgCmd::End(), ProgCmd::End(),
                                   ProgCmd::End()});
}

TEST(JobTailTest, BlockTransferInlinesTheJobEndUpToItsEnd)
{
    const ProgCmd a = ProgCmd::SetVar(20, 0);
    const ProgCmd b = ProgCmd::Move(10, 0, 10, 0);
    const ProgCmd c = ProgCmd::Param(250);
    struct Case {
        const char* szName;
        RomArray rom;
        std::vector<ProgCmd> inlined;
    };
    // Filling with a valid record shows that nothing after the terminator is taken. Without one,
    // copying stops at the array's length, giving 1 + 64 + 3 = 68 records. Type zero ends a
    // program just as a negative type does.
    const Case cases[] = {
        {"up to the first negative type", Rom({a, b, c, Terminator(), a}, a), {a, b, c}},
        {"an empty program", Rom({}, Terminator()), {}},
        {"64 records without terminator", Rom({}, c), std::vector<ProgCmd>(kRomProgramRecords, c)},
        {"a record of type zero ends it too", Rom({a, ProgCmd::Zeroed(), b}, Terminator()), {a}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.szName);
        ProgCmdList records;
        AppendJobTail(records, cs.rom.data(), true);
        std::vector<ProgCmd> expected = {ProgCmd::SetVar(22, 0)};
        expected.insert(expected.end(), cs.inlined.begin(), cs.inlined.end());
        expected.insert(expected.end(), 3, ProgCmd::End());
        ExpectRecords(Drain(records), expected);
    }
}

TEST(JobTailTest, RomProgramsRunOrInlineWhereverTheyAreAsked)
{
    const RomArray rom = Rom({ProgCmd::Output(7, 1), ProgCmd::Param(10)}, Terminator());
    ProgCmdList records;
    AppendRomProgram(records, 12, rom.data(), false);
    AppendRomProgram(records, 13, rom.data(), true);
    // Programs follow in call order, with neither the SetVar nor the End records of a job tail,
    // and the terminator is not copied.
    ExpectRecords(Drain(records), {ProgCmd::RunRom(12), ProgCmd::Output(7, 1), ProgCmd::Param(10)});
}

TEST(JobTailTest, InlinedRecordsAreCopiesOwnedByTheList)
{
    RomArray rom = Rom({ProgCmd::Param(1)}, Terminator());
    ProgCmdList records;
    AppendRomProgram(records, 2, rom.data(), true);
    // Changing the source afterwards must leave the list's record at 1, which a stored pointer
    // into the array would not.
    rom[0] = ProgCmd::Param(2);
    ASSERT_EQ(records.GetCount(), 1);
    EXPECT_NE(records.GetHead(), &rom[0]);
    EXPECT_EQ(records.GetHead()->ArgInt32(0), 1);
    FreeProgCmds(records);
}

} // namespace
