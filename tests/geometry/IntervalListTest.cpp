/*
 * Checks the operations that merge, join, subtract and clean up intervals on a line. An interval
 * is stored as two boundaries, each an x with a flag: 0 opens and 1 closes a kept interval, 2
 * opens and 3 closes a subtracted one. Inserting brings two sets into one list, and the other
 * operations then walk that list and drop boundaries. Cases run on the linked list and, where a
 * flat form is given, on the vector as well, against the same expected result.
 */
#include "geometry/IntervalList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using PointList = KS_CList<CPoint2D, CPoint2D&>;
// (x, flag) of each boundary, in list order.
using Bounds = std::vector<std::pair<double, double>>;

void Fill(PointList& list, const Bounds& bounds)
{
    for (const auto& [x, flag] : bounds)
        list.AddTail(CPoint2D(x, flag));
}

Bounds Contents(const PointList& list)
{
    Bounds out;
    KS__POSITION pos = list.GetHeadPosition();
    while (pos != nullptr) {
        const CPoint2D& p = list.GetNext(pos);
        out.emplace_back(p.x, p.y);
    }
    return out;
}

// Used for failure messages only. Six decimals are printed while the comparison is exact, so two
// lists can differ and still look alike here.
std::string Show(const Bounds& bounds)
{
    std::string s;
    for (const auto& [x, flag] : bounds)
        s += std::to_string(x) + "(" + std::to_string(static_cast<int>(flag)) + ") ";
    return s;
}

IntervalBounds Flat(const Bounds& bounds)
{
    IntervalBounds out;
    for (const auto& [x, flag] : bounds)
        out.push_back({x, flag});
    return out;
}

Bounds Contents(const IntervalBounds& bounds)
{
    Bounds out;
    for (const IntervalBound& bound : bounds)
        out.emplace_back(bound.x, bound.y);
    return out;
}

// An operation in its list form and, where the kernel has one, its flat form, which must give
// the same result.
struct Operation {
    std::function<void(PointList*)> list;
    // Empty when a case passes nullptr. The loops test it first, because calling an empty
    // std::function throws.
    std::function<void(IntervalBounds&)> flat;
};

// Both forms of an operation written once for either argument.
template <class Apply> Operation Both(Apply apply)
{
    // The generic lambda is compiled once for a list pointer and once for a vector reference, and
    // overload resolution picks the matching form in each.
    return {[apply](PointList* l) { apply(l); }, [apply](IntervalBounds& b) { apply(b); }};
}

struct Case {
    const char* name;
    Bounds input;
    Operation operation;
    Bounds expected;
};

} // namespace

TEST(IntervalList, SingleListOperations)
{
    // Most results follow from counting how many intervals are open. For 0, 2, 5, 7 the depth runs
    // 1, 2, 1, 0: union keeps the ends of depth 1 (0 and 7), while a join at depth 2 keeps 2 and
    // 5. IntersectPL keeps deeper boundaries too, and JoinPL at depth 1 leaves the list as it is
    // instead of forming the union. After SubPL a 2 can end a kept piece and a 3 can start one, so
    // [0, 3] and [5, 10] come out with flags 0, 2, 3, 1. The limits of LinkPL and RemoveShortPL
    // are strict.
    const Case cases[] = {
        {"union of two overlapping", {{0, 0}, {2, 0}, {5, 1}, {7, 1}}, Both([](auto&& l) { UnionPL(l); }), {{0, 0}, {7, 1}}},
        {"union of nested and separate",
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 1}},
         Both([](auto&& l) { UnionPL(l); }),
         {{0, 0}, {3, 1}, {4, 0}, {5, 1}}},
        {"union passes over other flags",
         {{0, 0}, {1, 2}, {2, 0}, {3, 1}, {4, 1}},
         Both([](auto&& l) { UnionPL(l); }),
         {{0, 0}, {1, 2}, {4, 1}}},
        {"intersect of two overlapping", {{0, 0}, {2, 0}, {5, 1}, {7, 1}}, {IntersectPL, nullptr}, {{2, 0}, {5, 1}}},
        {"intersect of separate intervals", {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {IntersectPL, nullptr}, {}},
        {"intersect keeps deeper nesting",
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}},
         {IntersectPL, nullptr},
         {{1, 0}, {2, 0}, {3, 1}, {4, 1}}},
        {"join of three at depth 3",
         {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}},
         Both([](auto&& l) { JoinPL(l, 3); }),
         {{2, 0}, {3, 1}}},
        {"join at depth 1 changes nothing",
         {{0, 0}, {2, 0}, {5, 1}, {7, 1}},
         Both([](auto&& l) { JoinPL(l, 1); }),
         {{0, 0}, {2, 0}, {5, 1}, {7, 1}}},
        {"join at depth 2 intersects",
         {{0, 0}, {2, 0}, {5, 1}, {7, 1}},
         Both([](auto&& l) { JoinPL(l, 2); }),
         {{2, 0}, {5, 1}}},
        {"subtract inside", {{0, 0}, {3, 2}, {5, 3}, {10, 1}}, Both([](auto&& l) { SubPL(l); }), {{0, 0}, {3, 2}, {5, 3}, {10, 1}}},
        {"subtract overlapping the start", {{0, 2}, {2, 0}, {4, 3}, {10, 1}}, Both([](auto&& l) { SubPL(l); }), {{4, 3}, {10, 1}}},
        {"subtract overlapping the end", {{0, 0}, {5, 2}, {10, 1}, {12, 3}}, Both([](auto&& l) { SubPL(l); }), {{0, 0}, {5, 2}}},
        {"subtract outside", {{0, 0}, {10, 1}, {12, 2}, {15, 3}}, Both([](auto&& l) { SubPL(l); }), {{0, 0}, {10, 1}}},
        {"subtract everything", {{0, 2}, {3, 0}, {5, 1}, {10, 3}}, Both([](auto&& l) { SubPL(l); }), {}},
        {"link a short gap",
         {{0, 0}, {2, 1}, {2.5, 0}, {4, 1}},
         Both([](auto&& l) { LinkPL(l, 1.0); }),
         {{0, 0}, {4, 1}}},
        {"link keeps a gap equal to the limit",
         {{0, 0}, {2, 1}, {2.5, 0}, {4, 1}},
         Both([](auto&& l) { LinkPL(l, 0.5); }),
         {{0, 0}, {2, 1}, {2.5, 0}, {4, 1}}},
        {"link several gaps",
         {{0, 0}, {1, 1}, {1.1, 0}, {2, 1}, {5, 0}, {6, 1}, {6.05, 0}, {7, 1}},
         Both([](auto&& l) { LinkPL(l, 0.2); }),
         {{0, 0}, {2, 1}, {5, 0}, {7, 1}}},
        {"link a single point", {{1, 0}}, Both([](auto&& l) { LinkPL(l, 1.0); }), {{1, 0}}},
        {"link an odd list",
         {{0, 0}, {1, 1}, {1.5, 0}, {3, 1}, {3.2, 0}, {4, 1}, {9, 0}},
         Both([](auto&& l) { LinkPL(l, 1.0); }),
         {{0, 0}, {4, 1}, {9, 0}}},
        {"remove a short interval",
         {{0, 0}, {0.5, 1}, {2, 0}, {5, 1}},
         Both([](auto&& l) { RemoveShortPL(l, 1.0); }),
         {{2, 0}, {5, 1}}},
        {"remove keeps an interval equal to the limit",
         {{0, 0}, {1, 1}, {2, 0}, {2.5, 1}},
         Both([](auto&& l) { RemoveShortPL(l, 1.0); }),
         {{0, 0}, {1, 1}}},
        {"remove stops at an unpaired last point",
         {{0, 0}, {0.5, 1}, {2, 0}},
         Both([](auto&& l) { RemoveShortPL(l, 1.0); }),
         {{2, 0}}},
        {"assert changes nothing", {{0, 0}, {5, 0}}, {AssertPL, nullptr}, {{0, 0}, {5, 0}}},
    };
    for (const Case& c : cases) {
        PointList list;
        Fill(list, c.input);
        c.operation.list(&list);
        // Exact comparison of doubles works because each expected boundary is copied from the
        // input and none is computed.
        EXPECT_EQ(Contents(list), c.expected) << c.name << ": " << Show(Contents(list));
        if (c.operation.flat) {
            IntervalBounds bounds = Flat(c.input);
            c.operation.flat(bounds);
            EXPECT_EQ(Contents(bounds), c.expected) << c.name << " (flat): " << Show(Contents(bounds));
        }
    }
}

TEST(IntervalList, EmptyListsStayEmpty)
{
    // Subtraction can leave no boundaries at all, as in "subtract everything" above, so the steps
    // after it have to accept an empty list.
    const Operation operations[] = {
        Both([](auto&& l) { UnionPL(l); }),
        {IntersectPL, nullptr},
        Both([](auto&& l) { SubPL(l); }),
        {AssertPL, nullptr},
        Both([](auto&& l) { JoinPL(l, 2); }),
        Both([](auto&& l) { LinkPL(l, 1.0); }),
        Both([](auto&& l) { RemoveShortPL(l, 1.0); }),
    };
    for (const Operation& operation : operations) {
        PointList list;
        operation.list(&list);
        EXPECT_EQ(list.GetCount(), 0);
        if (operation.flat) {
            IntervalBounds bounds;
            operation.flat(bounds);
            EXPECT_TRUE(bounds.empty());
        }
    }
}

TEST(IntervalList, InsertToPLMergesStablyByX)
{
    struct MergeCase {
        Bounds list;
        Bounds other;
        Bounds expected;
    };
    // Both inputs are sorted by x. At equal x the list's own boundary goes first: the first row
    // closes at 5 before it opens at 5, so the depth falls to 0 between the two touching
    // intervals.
    const MergeCase cases[] = {
        {{{0, 0}, {5, 1}}, {{5, 0}, {8, 1}}, {{0, 0}, {5, 1}, {5, 0}, {8, 1}}},
        {{{2, 0}, {6, 1}},
         {{0, 2}, {3, 3}, {4, 2}, {9, 3}},
         {{0, 2}, {2, 0}, {3, 3}, {4, 2}, {6, 1}, {9, 3}}},
        {{}, {{1, 0}, {2, 1}}, {{1, 0}, {2, 1}}},
        {{{1, 0}, {2, 1}}, {}, {{1, 0}, {2, 1}}},
        {{{3, 0}, {4, 1}}, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}, {3, 0}, {4, 1}}},
    };
    for (const MergeCase& c : cases) {
        PointList list;
        PointList other;
        Fill(list, c.list);
        Fill(other, c.other);
        InsertToPL(&list, &other);
        EXPECT_EQ(Contents(list), c.expected) << Show(Contents(list));
        // The second list is only read and keeps its flags, unlike in InsertToPLWithFlag, which
        // rewrites them.
        EXPECT_EQ(Contents(other), c.other);
        IntervalBounds bounds = Flat(c.list);
        InsertToPL(bounds, Flat(c.other));
        EXPECT_EQ(Contents(bounds), c.expected) << "flat: " << Show(Contents(bounds));
    }
}

TEST(IntervalList, InsertToPLWithFlagInsertsPairsByMidpoint)
{
    struct PairCase {
        Bounds list;
        Bounds other;
        Bounds expected;
        Bounds otherAfter;
    };
    // Pairs move as a whole and are placed by midpoint, so the result need not be sorted by x: [1,
    // 2] has midpoint 1.5 and goes before [0, 10] with midpoint 5, leaving 2 ahead of 0. The new
    // flags 2 and 3 replace whatever the pair carried, in the other list as well.
    const PairCase cases[] = {
        {{{0, 0}, {2, 1}, {6, 0}, {8, 1}},
         {{3, 0}, {5, 1}},
         {{0, 0}, {2, 1}, {3, 2}, {5, 3}, {6, 0}, {8, 1}},
         {{3, 2}, {5, 3}}},
        // A pair overlapping a list pair goes before it when its midpoint is smaller.
        {{{0, 0}, {10, 1}},
         {{1, 1}, {2, 0}, {20, 1}, {30, 0}},
         {{1, 2}, {2, 3}, {0, 0}, {10, 1}, {20, 2}, {30, 3}},
         {{1, 2}, {2, 3}, {20, 2}, {30, 3}}},
        {{}, {{1, 0}, {2, 1}}, {{1, 2}, {2, 3}}, {{1, 2}, {2, 3}}},
        // An unpaired last point of the other list is neither flagged nor inserted.
        {{{0, 0}, {1, 1}},
         {{4, 0}, {5, 1}, {7, 0}},
         {{0, 0}, {1, 1}, {4, 2}, {5, 3}},
         {{4, 2}, {5, 3}, {7, 0}}},
        // The walk stops at an unpaired last point of the list.
        {{{0, 0}, {1, 1}, {3, 0}},
         {{4, 0}, {5, 1}},
         {{0, 0}, {1, 1}, {4, 2}, {5, 3}, {3, 0}},
         {{4, 2}, {5, 3}}},
    };
    for (const PairCase& c : cases) {
        PointList list;
        PointList other;
        Fill(list, c.list);
        Fill(other, c.other);
        InsertToPLWithFlag(&list, &other, 2, 3);
        EXPECT_EQ(Contents(list), c.expected) << Show(Contents(list));
        EXPECT_EQ(Contents(other), c.otherAfter) << Show(Contents(other));
    }
}

TEST(IntervalList, SubtractionPipelineAsTheRegionCodeUsesIt)
{
    // Kept [0, 10] and [12, 20]; subtracted [8, 14]: pieces [0, 8] and [14, 20].
    PointList kept;
    Fill(kept, {{0, 0}, {10, 1}, {12, 0}, {20, 1}});
    PointList cut;
    Fill(cut, {{8, 2}, {14, 3}});
    // The merge has to come first, since SubPL sees a single list, and the cut must already carry
    // flags 2 and 3 because InsertToPL does not set them. The merged order is 0, 8, 10, 12, 14,
    // 20. The boundaries 10 and 12 lie inside the cut and drop out, which leaves 8 and 14 as the
    // new ends.
    InsertToPL(&kept, &cut);
    SubPL(&kept);
    EXPECT_EQ(Contents(kept), (Bounds{{0, 0}, {8, 2}, {14, 3}, {20, 1}}));
}
