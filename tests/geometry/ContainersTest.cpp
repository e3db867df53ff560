/*
 * Tests for the node list and the growable array, which check storage as well as contents. Two
 * probe classes derive from the containers and read their protected members, so a test can count
 * node blocks or read the capacity. The helper functions fill a container from a list of numbers
 * and copy it back out as a vector, which makes each expected state a single comparison. List
 * elements are mostly integers dressed up as pointers. Each test builds its own containers, so the
 * tests share no state and can run in any order.
 */
#include "geometry/CEdge2D.h"
#include "geometry/CPoint2D.h"
#include "geometry/KS_CArray.h"
#include "geometry/KS_CList.h"
#include "geometry/KS_CPtrArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// Opens the protected members so the tests can check the block and storage rules that code in
// other libraries relies on.
template <class TYPE, class ARG_TYPE> class ListProbe : public KS_CList<TYPE, ARG_TYPE> {
public:
    using Base = KS_CList<TYPE, ARG_TYPE>;
    using Base::Base;

    // Walks the chain of blocks and counts its links. The result counts blocks, not nodes: 11
    // elements in blocks of 10 give 2.
    int BlockCount() const
    {
        int n = 0;
        for (const KS_CNodeBlock* p = this->m_pNodeBlocks; p != nullptr; p = p->pNext)
            ++n;
        return n;
    }
    bool HasFreeNodes() const { return this->m_pFreeNodes != nullptr; }
    // Takes a node and appends it without assigning a value, to show how elements start out.
    TYPE& TakeNodeAtTail()
    {
        // The new node is handed the old tail and null as neighbours. What remains is to make the
        // list point at it: through the old tail's pNext, or through m_pHead when the list was
        // empty, and then through m_pTail.
        auto* pNode = this->NewNode(this->m_pTail, nullptr);
        if (this->m_pTail != nullptr)
            this->m_pTail->pNext = pNode;
        else
            this->m_pHead = pNode;
        this->m_pTail = pNode;
        return pNode->data;
    }
    // As integers, positions can be subtracted to give a distance in bytes, which the tests
    // compare with NodeSize().
    static std::uintptr_t Address(KS__POSITION pos) { return reinterpret_cast<std::uintptr_t>(pos); }
    static constexpr std::size_t NodeSize() { return sizeof(typename Base::KS_CNode); }
};

using IntPtrList = ListProbe<void*, void*>;
using PointList = ListProbe<CPoint2D, CPoint2D&>;

// Makes a pointer value out of a number. It points at no object and must not be dereferenced; the
// tests only compare it or turn it back into the number. Tag(0) is a null pointer and still a
// valid element.
void* Tag(std::intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

std::vector<std::intptr_t> Contents(const KS_CList<void*, void*>& list)
{
    std::vector<std::intptr_t> out;
    // GetNext returns the element at pos and moves pos on. The loop ends on a null position, not
    // on a null element, so a stored Tag(0) does not cut the result short.
    KS__POSITION pos = list.GetHeadPosition();
    while (pos != nullptr)
        out.push_back(reinterpret_cast<std::intptr_t>(list.GetNext(pos)));
    return out;
}

// Follows the links from tail to head. A wrong backward link would not show in Contents, so tests
// that relink nodes compare both directions.
std::vector<std::intptr_t> ContentsBackwards(const KS_CList<void*, void*>& list)
{
    std::vector<std::intptr_t> out;
    KS__POSITION pos = list.GetTailPosition();
    while (pos != nullptr)
        out.push_back(reinterpret_cast<std::intptr_t>(list.GetPrev(pos)));
    return out;
}

// Appends to whatever the list already holds; nothing is cleared first.
void Fill(KS_CList<void*, void*>& list, std::initializer_list<std::intptr_t> values)
{
    for (std::intptr_t v : values)
        list.AddTail(Tag(v));
}

// Makes the capacity and the growth step readable, as the tests need to tell allocated room from
// elements in use.
template <class TYPE, class ARG_TYPE> class ArrayProbe : public KS_CArray<TYPE, ARG_TYPE> {
public:
    int Capacity() const { return this->m_nCapacity; }
    int GrowBy() const { return this->m_nGrowBy; }
};

using IntArray = ArrayProbe<int, int>;

std::vector<int> Contents(const KS_CArray<int, int>& a)
{
    // The range covers the elements in use, not the whole capacity. For an array without storage
    // it runs from null to null and gives an empty vector.
    return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

IntArray& Fill(IntArray& a, std::initializer_list<int> values)
{
    for (int v : values)
        a.Add(v);
    return a;
}

} // namespace

// The containers manage blocks or storage of their own, and a memberwise copy would leave two
// objects holding the same memory. These checks stop the build if copying becomes possible.
static_assert(!std::is_copy_constructible_v<KS_CList<CEdge2D, CEdge2D&>>);
static_assert(!std::is_copy_assignable_v<KS_CList<void*, void*>>);
static_assert(!std::is_copy_constructible_v<KS_CArray<void*, void*>>);
static_assert(!std::is_copy_assignable_v<KS_CPtrArray>);
// Equal sizes mean that the pointer array has no room for extra data of its own.
static_assert(sizeof(KS_CPtrArray) == sizeof(KS_CArray<void*, void*>));

TEST(KS_CList, ElevenElementsOwnTwoBlocksUntilTheLastIsRemoved)
{
    IntPtrList list(10);
    for (int i = 0; i < 11; ++i)
        list.AddTail(Tag(i));
    EXPECT_EQ(list.BlockCount(), 2);

    // Ten removals leave one element, and both blocks stay. Blocks are not given back one at a
    // time; they all go when the count reaches zero.
    for (int i = 0; i < 10; ++i)
        list.RemoveHead();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.BlockCount(), 2);

    list.RemoveHead();
    EXPECT_EQ(list.BlockCount(), 0);
    EXPECT_FALSE(list.HasFreeNodes());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    EXPECT_EQ(list.IsEmpty(), 1);

    // An emptied list remains usable and starts again with one new block.
    list.AddTail(Tag(42));
    EXPECT_EQ(list.BlockCount(), 1);
    EXPECT_EQ(Contents(list), std::vector<std::intptr_t>{42});
}

TEST(KS_CList, BlockNodesAreHandedOutInAscendingOrderAndRecycled)
{
    IntPtrList list(4);
    std::vector<KS__POSITION> positions;
    for (int i = 0; i < 4; ++i)
        positions.push_back(list.AddTail(Tag(i)));
    // The nodes of a fresh block are used from the lowest address upwards, so neighbouring
    // positions lie exactly one node size apart.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(IntPtrList::Address(positions[i]) - IntPtrList::Address(positions[i - 1]),
                  IntPtrList::NodeSize());

    // A removed node goes back to the free list and is the next one used; no block is added.
    list.RemoveAt(positions[2]);
    EXPECT_EQ(list.AddHead(Tag(9)), positions[2]);
    EXPECT_EQ(list.BlockCount(), 1);
    // All four nodes are in use again after the AddHead, so this fifth request needs a second
    // block.
    list.AddTail(Tag(5));
    EXPECT_EQ(list.BlockCount(), 2);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{9, 0, 1, 3, 5}));
}

TEST(KS_CList, ReserveMakesOneBlockOfThatSizeThenTheListsSizeAgain)
{
    IntPtrList list(4);
    list.Reserve(7);
    EXPECT_EQ(list.BlockCount(), 1);
    std::vector<KS__POSITION> positions;
    for (int i = 0; i < 7; ++i)
        positions.push_back(list.AddTail(Tag(i)));
    EXPECT_EQ(list.BlockCount(), 1);
    EXPECT_FALSE(list.HasFreeNodes());
    EXPECT_EQ(IntPtrList::Address(positions[6]) - IntPtrList::Address(positions[0]), 6 * IntPtrList::NodeSize());

    // Spare nodes at hand: no block is added.
    list.RemoveTail();
    list.Reserve(100);
    EXPECT_EQ(list.BlockCount(), 1);

    // Once the reserved nodes are used up, blocks have the list's size.
    for (int i = 0; i < 5; ++i)
        list.AddTail(Tag(10 + i));
    EXPECT_EQ(list.BlockCount(), 2);
    EXPECT_EQ(list.GetCount(), 11);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14}));

    list.RemoveAll();
    EXPECT_EQ(list.BlockCount(), 0);
}

TEST(KS_CList, NewElementsStartZeroEvenInRecycledNodes)
{
    PointList points;
    points.AddTail(CPoint2D(7, 8));
    points.AddTail(CPoint2D(9, 10));
    // The freed node held (9, 10) and is the next one handed out, so the zeros below show that a
    // recycled node is cleared before use.
    points.RemoveTail();
    const CPoint2D& fresh = points.TakeNodeAtTail();
    EXPECT_EQ(fresh.x, 0.0);
    EXPECT_EQ(fresh.y, 0.0);

    IntPtrList pointers;
    pointers.AddTail(Tag(1));
    pointers.AddTail(Tag(2));
    pointers.RemoveTail();
    EXPECT_EQ(pointers.TakeNodeAtTail(), nullptr);
}

TEST(KS_CList, FindIndex)
{
    IntPtrList empty;
    EXPECT_EQ(empty.FindIndex(0), nullptr);

    IntPtrList list;
    Fill(list, {10, 11, 12});
    struct Case {
        int index;
        std::intptr_t expected; // -1: no position
    };
    // Index 3 is the first one past the end of three elements. Negative and too large indexes give
    // a null position.
    const Case cases[] = {{-1, -1}, {0, 10}, {1, 11}, {2, 12}, {3, -1}, {100, -1}};
    for (const Case& c : cases) {
        const KS__POSITION pos = list.FindIndex(c.index);
        if (c.expected < 0)
            EXPECT_EQ(pos, nullptr) << c.index;
        else
            EXPECT_EQ(reinterpret_cast<std::intptr_t>(list.GetAt(pos)), c.expected) << c.index;
    }
}

TEST(KS_CList, InsertBeforeAndAfter)
{
    IntPtrList list;
    const KS__POSITION two = list.InsertBefore(nullptr, Tag(2)); // (2)
    EXPECT_EQ(two, list.GetHeadPosition());
    list.InsertBefore(nullptr, Tag(1)); // AddHead: (1 2)
    list.InsertAfter(nullptr, Tag(4));  // AddTail: (1 2 4)
    const KS__POSITION four = list.GetTailPosition();
    // Inserting before the tail must leave the tail alone, whereas the InsertAfter on the same
    // node must make the new node the tail.
    list.InsertBefore(four, Tag(3));                          // (1 2 3 4)
    const KS__POSITION five = list.InsertAfter(four, Tag(5)); // (1 2 3 4 5)
    list.InsertBefore(list.GetHeadPosition(), Tag(0));        // (0 1 2 3 4 5)
    EXPECT_EQ(list.GetTailPosition(), five);
    EXPECT_EQ(list.GetCount(), 6);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ContentsBackwards(list), (std::vector<std::intptr_t>{5, 4, 3, 2, 1, 0}));
}

TEST(KS_CList, AddAnotherListKeepsItsOrder)
{
    IntPtrList other;
    Fill(other, {1, 2, 3});

    IntPtrList front;
    Fill(front, {9});
    // The whole list goes in front with its order kept. Adding its elements at the head one by one
    // from the front would give 3 2 1 9.
    front.AddHead(&other);
    EXPECT_EQ(Contents(front), (std::vector<std::intptr_t>{1, 2, 3, 9}));
    EXPECT_EQ(ContentsBackwards(front), (std::vector<std::intptr_t>{9, 3, 2, 1}));

    IntPtrList back;
    Fill(back, {9});
    back.AddTail(&other);
    EXPECT_EQ(Contents(back), (std::vector<std::intptr_t>{9, 1, 2, 3}));
    EXPECT_EQ(Contents(other), (std::vector<std::intptr_t>{1, 2, 3}));
}

// A swap moves the nodes with their blocks: positions stay with their elements, and each list
// goes on growing and shrinking on the blocks it took over.
TEST(KS_CList, SwapTakesTheNodesAlong)
{
    IntPtrList a;
    Fill(a, {1, 2, 3});
    const KS__POSITION posTwo = a.FindIndex(1);
    IntPtrList b;
    Fill(b, {7});
    a.Swap(b);
    EXPECT_EQ(Contents(a), (std::vector<std::intptr_t>{7}));
    EXPECT_EQ(Contents(b), (std::vector<std::intptr_t>{1, 2, 3}));
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(b.GetAt(posTwo)), 2);
    // Each list now changes nodes it took over. Removing the only element of a empties it and
    // releases its block, so the 8 needs a new one, while b must keep its elements.
    b.RemoveAt(posTwo);
    Fill(b, {4});
    a.RemoveHead();
    Fill(a, {8});
    EXPECT_EQ(ContentsBackwards(b), (std::vector<std::intptr_t>{4, 3, 1}));
    EXPECT_EQ(Contents(a), (std::vector<std::intptr_t>{8}));
}

TEST(KS_CList, AddItselfDoublesTheElements)
{
    IntPtrList list;
    Fill(list, {1, 2, 3});
    // The source grows while it is being read, so the copy has to stop after the elements present
    // at the start: 3 become 6, then 12. Walking until the source ends would never finish.
    list.AddTail(&list);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{1, 2, 3, 1, 2, 3}));
    list.AddHead(&list);
    EXPECT_EQ(list.GetCount(), 12);
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(KS_CList, WalkingEnds)
{
    IntPtrList list;
    Fill(list, {1, 2});
    KS__POSITION pos = list.GetTailPosition();
    // Reading the last element still returns it, and only the position becomes null. GetPrev does
    // the same at the head.
    EXPECT_EQ(list.GetNext(pos), Tag(2));
    EXPECT_EQ(pos, nullptr);
    pos = list.GetHeadPosition();
    EXPECT_EQ(list.GetPrev(pos), Tag(1));
    EXPECT_EQ(pos, nullptr);
}

TEST(KS_CList, RemovingWhileWalkingKeepsOtherPositions)
{
    IntPtrList list(3);
    std::vector<KS__POSITION> positions;
    for (int i = 0; i < 8; ++i)
        positions.push_back(list.AddTail(Tag(i)));

    KS__POSITION pos = list.GetHeadPosition();
    while (pos != nullptr) {
        // GetNext must move pos on before the removal, because a removed node goes back to the
        // free list and can no longer lead to its neighbour.
        const KS__POSITION current = pos;
        const auto value = reinterpret_cast<std::intptr_t>(list.GetNext(pos));
        if (value % 2 == 0)
            list.RemoveAt(current);
    }
    EXPECT_EQ(Contents(list), (std::vector<std::intptr_t>{1, 3, 5, 7}));
    EXPECT_EQ(ContentsBackwards(list), (std::vector<std::intptr_t>{7, 5, 3, 1}));
    for (int i = 1; i < 8; i += 2)
        EXPECT_EQ(list.GetAt(positions[i]), Tag(i));

    // Removing the rest while walking empties the list and releases its blocks.
    pos = list.GetHeadPosition();
    while (pos != nullptr) {
        const KS__POSITION current = pos;
        // At the last element this sets pos to null. The RemoveAt that follows releases all
        // blocks, and the loop ends without reading a freed node.
        list.GetNext(pos);
        list.RemoveAt(current);
    }
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.BlockCount(), 0);
}

TEST(KS_CList, HeadTailAndRemoval)
{
    KS_CList<CEdge2D, CEdge2D&> edges;
    edges.AddTail(CEdge2D(CPoint2D(0, 0), CPoint2D(1, 0)));
    edges.AddTail(CEdge2D(CPoint2D(1, 0), CPoint2D(1, 1)));
    edges.AddHead(CEdge2D(CPoint2D(-1, 0), CPoint2D(0, 0)));
    EXPECT_EQ(edges.GetHead().pt1.x, -1.0);
    EXPECT_EQ(edges.GetTail().pt2.y, 1.0);

    // GetHead on a non-const list returns a reference, so this changes the stored edge itself, as
    // the read through the const list confirms.
    edges.GetHead().pt1.x = -2;
    const auto& constEdges = edges;
    EXPECT_EQ(constEdges.GetHead().pt1.x, -2.0);

    edges.SetAt(edges.FindIndex(1), CEdge2D(CPoint2D(5, 5), CPoint2D(6, 6)));
    EXPECT_EQ(edges.GetAt(edges.FindIndex(1)).pt1.x, 5.0);

    // Index 1 was replaced above, so the tail is still the edge starting at (1, 0). The result is
    // kept by value, since its node leaves the list.
    const CEdge2D tail = edges.RemoveTail();
    EXPECT_EQ(tail.pt1.x, 1.0);
    const CEdge2D head = edges.RemoveHead();
    EXPECT_EQ(head.pt1.x, -2.0);
    EXPECT_EQ(edges.GetCount(), 1);
    EXPECT_EQ(edges.GetHeadPosition(), edges.GetTailPosition());
    edges.RemoveAll();
    EXPECT_EQ(edges.IsEmpty(), 1);
    edges.AddTail(CEdge2D());
    EXPECT_EQ(edges.GetCount(), 1);
}

TEST(KS_CArray, GrowthSteps)
{
    struct Case {
        int size;   // the array starts with exactly this size and capacity
        int growBy; // -1 keeps the computed step
        int newSize;
        int capacity;
    };
    // The computed step is an eighth of the size, held between 4 and 1024: 5 gives 4, 800 gives
    // 100, and 16000 gives 1024 instead of 2000. A request beyond size plus step is allocated
    // exactly, as with 5 to 100.
    const Case cases[] = {
        {5, -1, 6, 9},     {16, -1, 17, 20}, {800, -1, 801, 900}, {16000, -1, 16001, 17024},
        {5, -1, 100, 100}, {10, 3, 11, 13},  {10, 3, 20, 20},     {40, 1, 41, 41},
    };
    for (const Case& c : cases) {
        IntArray a;
        a.SetSize(c.size);
        ASSERT_EQ(a.Capacity(), c.size);
        a.SetSize(c.newSize, c.growBy);
        EXPECT_EQ(a.GetSize(), c.newSize) << c.size << " -> " << c.newSize;
        EXPECT_EQ(a.Capacity(), c.capacity) << c.size << " -> " << c.newSize;

        // Inserting in front of the elements grows the storage by the same rule and moves every
        // element up intact.
        IntArray b;
        b.SetSize(c.size);
        // Sets only the growth step; the size stays the same, so the storage is still exactly full
        // when InsertAt has to grow it.
        b.SetSize(c.size, c.growBy);
        for (int i = 0; i < c.size; ++i)
            b[i] = i + 1;
        const int nInserted = c.newSize - c.size;
        b.InsertAt(0, -1, nInserted);
        ASSERT_EQ(b.GetSize(), c.newSize);
        EXPECT_EQ(b.Capacity(), c.capacity) << c.size << " -> " << c.newSize;
        EXPECT_EQ(b[nInserted - 1], -1);
        EXPECT_EQ(b[nInserted], 1);
        EXPECT_EQ(b[c.newSize - 1], c.size);
    }
}

TEST(KS_CArray, ElementsComingIntoUseAreZero)
{
    IntArray a;
    a.SetSize(5);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 0, 0, 0, 0}));
    for (int i = 0; i < 5; ++i)
        a[i] = i + 1;

    // Shrinking keeps the storage, where 4 and 5 had been stored. Growing back within the capacity
    // must still show zeros in those two places.
    a.SetSize(3);
    EXPECT_EQ(a.Capacity(), 5);
    a.SetSize(5);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 0, 0}));

    // Setting index 7 of a five-element array makes the size 8 and fills the gap at 5 and 6 with
    // zeros. Add then returns the index of the new element, 8.
    a.SetAtGrow(7, 8);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 8}));
    EXPECT_EQ(a.Add(9), 8);
    EXPECT_EQ(a.GetUpperBound(), 8);
    EXPECT_EQ(a.GetAt(8), 9);
}

TEST(KS_CArray, InsertAt)
{
    IntArray past;
    Fill(past, {1, 2, 3});
    // An index past the end first extends the array, so 3 to 6 become zeros and the 5 lands at
    // index 7.
    past.InsertAt(7, 5);
    EXPECT_EQ(Contents(past), (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 5}));

    IntArray middle;
    Fill(middle, {1, 2, 3});
    middle.InsertAt(1, 7, 2);
    EXPECT_EQ(Contents(middle), (std::vector<int>{1, 7, 7, 2, 3}));
    // A count of zero inserts nothing.
    middle.InsertAt(0, 0, 0);
    EXPECT_EQ(Contents(middle), (std::vector<int>{1, 7, 7, 2, 3}));

    IntArray other;
    Fill(other, {8, 9});
    middle.InsertAt(2, &other);
    EXPECT_EQ(Contents(middle), (std::vector<int>{1, 7, 8, 9, 7, 2, 3}));

    IntArray empty;
    middle.InsertAt(0, &empty);
    EXPECT_EQ(middle.GetSize(), 7);
}

TEST(KS_CArray, ItselfAsSource)
{
    IntArray appended;
    Fill(appended, {1, 2, 3, 4});
    EXPECT_EQ(appended.Append(appended), 4);
    EXPECT_EQ(Contents(appended), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));

    IntArray inserted;
    Fill(inserted, {1, 2, 3, 4});
    // Opening the gap moves part of the source: 2, 3 and 4 shift from index 1 to index 5. The copy
    // must still deliver the elements in their old order.
    inserted.InsertAt(1, &inserted);
    EXPECT_EQ(Contents(inserted), (std::vector<int>{1, 1, 2, 3, 4, 2, 3, 4}));

    IntArray copied;
    Fill(copied, {1, 2, 3});
    copied.Copy(copied);
    EXPECT_EQ(Contents(copied), (std::vector<int>{1, 2, 3}));

    // An element of the array itself, passed by reference, as the value to store while the
    // storage grows.
    KS_CArray<double, double&> grown;
    grown.SetSize(4);
    grown[0] = 6;
    // The argument refers into storage that growing replaces, so its value has to be saved first.
    // The 6 lands at index 10, the 20 insertions move it to index 30, and Add puts another at 31.
    grown.SetAtGrow(10, grown[0]);
    grown.InsertAt(0, grown[10], 20);
    grown.Add(grown[30]);
    EXPECT_EQ(grown.GetSize(), 32);
    EXPECT_EQ(grown[0], 6);
    EXPECT_EQ(grown[30], 6);
    EXPECT_EQ(grown[31], 6);
}

TEST(KS_CArray, AppendAndCopy)
{
    IntArray a;
    Fill(a, {1, 2});
    IntArray b;
    Fill(b, {3, 4, 5});
    // Append returns the index of the first element added, which is the old size.
    EXPECT_EQ(a.Append(b), 2);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 4, 5}));
    b.Copy(a);
    EXPECT_EQ(Contents(b), (std::vector<int>{1, 2, 3, 4, 5}));
    IntArray empty;
    // Copying an empty array also releases the target's storage, hence the null data pointer.
    b.Copy(empty);
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(KS_CArray, RemovalKeepsStorageUntilFreed)
{
    IntArray a;
    a.SetSize(0, 16);
    Fill(a, {0, 1, 2, 3, 4, 5});
    // The first element is allocated exactly, the second grows by the step.
    EXPECT_EQ(a.Capacity(), 17);

    a.RemoveAt(1, 2);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 3, 4, 5}));
    a.RemoveAt(3);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(a.Capacity(), 17);

    a.FreeExtra();
    EXPECT_EQ(a.Capacity(), 3);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 3, 4}));

    // RemoveAll gives up the storage but keeps the growth step of 16 for later additions.
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GrowBy(), 16);

    IntArray spare;
    spare.SetSize(4);
    spare.SetSize(0);
    spare.FreeExtra();
    EXPECT_EQ(spare.GetData(), nullptr);
    spare.SetSize(2);
    spare.SetSize(1);
    spare.FreeExtra();
    EXPECT_EQ(spare.Capacity(), 1);
}

TEST(KS_CPtrArray, HoldsPointersWithoutOwningThem)
{
    int objects[3] = {};
    KS_CPtrArray a;
    for (int& o : objects)
        a.Add(&o);
    // InsertAt also accepts a pointer to another array. The cast gives the null the element type,
    // so it is stored as an element.
    a.InsertAt(1, static_cast<void*>(nullptr));
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[0], &objects[0]);
    EXPECT_EQ(a[1], nullptr);
    EXPECT_EQ(a.GetAt(3), &objects[2]);
    // The objects are local variables, so the array may only drop its pointers and must not delete
    // what they point to.
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
}
