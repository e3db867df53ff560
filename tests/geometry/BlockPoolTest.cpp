/*
 * Drives a pool through making, reserving, discarding and releasing objects, with Counted's static
 * live count showing that destructors run as often as constructors. Addresses are compared
 * directly, because callers keep raw pointers to the objects they made. Each pool test ends with
 * the count at zero, which the next one relies on. The last test checks the sizes and alignment of
 * raw blocks without a pool.
 */
#include "geometry/CBlockMemory.h"
#include "geometry/CBlockPool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Counts how often objects are made and destroyed.
struct Counted {
    explicit Counted(int n) : nValue(n) { ++s_nLive; }
    ~Counted() { --s_nLive; }
    int nValue;
    double dPad[3] = {};
    static int s_nLive;
};
int Counted::s_nLive = 0;

} // namespace

TEST(BlockPool, ObjectsStayWhereTheyWereMadeUntilReleased)
{
    // Enough objects to pass from the doubling blocks into blocks of huge pages.
    const int nObjects = static_cast<int>(3 * CBlockMemory::kHugeBytes / sizeof(Counted));
    {
        CBlockPool<Counted> pool(16);
        std::vector<Counted*> made;
        for (int i = 0; i < nObjects; ++i)
            made.push_back(pool.Make(i));
        EXPECT_EQ(Counted::s_nLive, nObjects);
        // Read back only after the last Make, so a pool that moved its objects while growing would
        // show up here.
        for (int i = 0; i < nObjects; ++i)
            ASSERT_EQ(made[static_cast<std::size_t>(i)]->nValue, i);
        pool.Release();
        EXPECT_EQ(Counted::s_nLive, 0);
        // A released pool can be used again. This object is left to the pool's destructor, which
        // must bring the count back to 0.
        pool.Make(7);
        EXPECT_EQ(Counted::s_nLive, 1);
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}

TEST(BlockPool, ReservedObjectsLieSideBySideAndADiscardedPlaceIsTakenAgain)
{
    for (const std::size_t nReserved : {std::size_t{5}, std::size_t{100000}}) {
        CBlockPool<Counted> pool(4);
        pool.Make(0);
        pool.Reserve(nReserved);
        Counted* pFirst = pool.Make(1);
        for (std::size_t i = 1; i < nReserved; ++i)
            ASSERT_EQ(pool.Make(2), pFirst + i);
        pool.DiscardLast();
        // One object was made before the reservation, so with 5 reserved the count is 1 + 5 - 1 =
        // 5.
        EXPECT_EQ(Counted::s_nLive, static_cast<int>(nReserved));
        EXPECT_EQ(pool.Make(3), pFirst + nReserved - 1);
    }
    EXPECT_EQ(Counted::s_nLive, 0);
}

TEST(BlockMemory, LargeBlocksAreWholeHugePagesAndSmallOnesAsAsked)
{
    const std::size_t huge = CBlockMemory::kHugeBytes;
    EXPECT_EQ(CBlockMemory::RoundUp(1000), 1000u);
    EXPECT_EQ(CBlockMemory::RoundUp(huge / 2), huge);
    EXPECT_EQ(CBlockMemory::RoundUp(huge + 1), 2 * huge);
    // huge + 1 reaches just into its last huge page (left in small pages), 2 * huge - 1 fills it.
    for (const std::size_t nBytes : {std::size_t{1000}, huge / 2, huge + 1, 2 * huge - 1}) {
        auto* pBytes = static_cast<unsigned char*>(CBlockMemory::Allocate(nBytes));
        const std::size_t nSize = CBlockMemory::RoundUp(nBytes);
        if (nSize >= huge) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pBytes) % huge, 0u);
        }
        pBytes[0] = 1;
        pBytes[nSize - 1] = 2;
        EXPECT_EQ(pBytes[0] + pBytes[nSize - 1], 3);
        // Free gets the size first asked for, not the rounded nSize.
        CBlockMemory::Free(pBytes, nBytes);
    }
}
