#pragma once

#include "geometry/CEdge2D.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

struct tagVertexNode;

// Opaque handle of one list element: the address of its node. Null means "none" (before the
// first or after the last element, or an empty list). A position stays valid until its own
// element is removed; inserting or removing other elements never moves a node.
struct KS__POSITION_NODE;
using KS__POSITION = KS__POSITION_NODE*;

// Head of one node block. The block's nodes follow this link directly in the same allocation.
struct KS_CNodeBlock {
    KS_CNodeBlock* pNext;
};

// Doubly linked list whose nodes are allocated in blocks and recycled through a free list, so
// that adding and removing elements in inner loops rarely calls the allocator. Lists built by
// one library are walked, extended and freed by another, so the member order and the block
// rules are fixed: a removed node returns to the free list, and all block memory is released
// only when the list becomes empty (by removals or by RemoveAll).
//
// ARG_TYPE is how the list takes an element: a reference type (CEdge2D&) is taken as a const
// reference, so temporaries can be added; a pointer list takes the pointer itself.
//
// Positions and indexes are not validated: callers pass only positions of this list and never
// remove from, or ask for the head or tail of, an empty list.
//
// The list owns its nodes; a copy would share them (a double free), so copying is not allowed.
template <class TYPE, class ARG_TYPE> class KS_CList {
public:
    using ArgIn =
        std::conditional_t<std::is_reference_v<ARG_TYPE>, const std::remove_reference_t<ARG_TYPE>&, ARG_TYPE>;

    explicit KS_CList(int nBlockSize = 10);
    KS_CList(const KS_CList&) = delete;
    KS_CList& operator=(const KS_CList&) = delete;
    ~KS_CList();

    int GetCount() const { return m_nCount; }
    int IsEmpty() const { return m_nCount == 0 ? 1 : 0; }

    TYPE& GetHead();
    TYPE GetHead() const;
    TYPE& GetTail();
    TYPE GetTail() const;

    KS__POSITION GetHeadPosition() const { return ToPosition(m_pHead); }
    KS__POSITION GetTailPosition() const { return ToPosition(m_pTail); }

    // The element at rPosition; rPosition moves to the next node (null after the last).
    TYPE& GetNext(KS__POSITION& rPosition);
    const TYPE& GetNext(KS__POSITION& rPosition) const;
    // The element at rPosition; rPosition moves to the previous node (null before the first).
    TYPE& GetPrev(KS__POSITION& rPosition);
    const TYPE& GetPrev(KS__POSITION& rPosition) const;

    TYPE& GetAt(KS__POSITION position);
    TYPE GetAt(KS__POSITION position) const;
    void SetAt(KS__POSITION position, ArgIn newElement);

    KS__POSITION AddHead(ArgIn newElement);
    KS__POSITION AddTail(ArgIn newElement);
    // Inserts all elements of pNewList in their order at the front. pNewList may be this list.
    void AddHead(const KS_CList* pNewList);
    // Appends all elements of pNewList in their order. pNewList may be this list.
    void AddTail(const KS_CList* pNewList);

    // A null position inserts at the head.
    KS__POSITION InsertBefore(KS__POSITION position, ArgIn newElement);
    // A null position appends.
    KS__POSITION InsertAfter(KS__POSITION position, ArgIn newElement);

    TYPE RemoveHead();
    TYPE RemoveTail();
    void RemoveAt(KS__POSITION position);
    // Empties the list and releases every node block.
    void RemoveAll();
    // Makes room for nCount more elements in one node block of exactly that many nodes, unless
    // spare nodes are at hand already: an owner that knows how many elements follow (a copy)
    // holds them without the unused tail of blocks of the list's size. Blocks made later have
    // the list's size again.
    void Reserve(int nCount);
    // Exchanges the elements of this list and other, nodes and blocks included, without copying
    // any: positions go with their elements.
    void Swap(KS_CList& other);

    // Position of the element with the 0-based index; null when the index is out of range. Walks
    // the list from its head: a caller that looks up many indexes keeps its own index of positions
    // (see GetChangeCount).
    KS__POSITION FindIndex(int nIndex) const;

    // Grows with every element added or removed (and with RemoveAll), never with SetAt: positions
    // a caller noted by index still hold while it is unchanged.
    std::uint64_t GetChangeCount() const { return m_nChanges; }

protected:
    struct KS_CNode {
        KS_CNode* pNext;
        KS_CNode* pPrev;
        TYPE data;
    };
    static_assert(alignof(KS_CNode) <= alignof(KS_CNodeBlock),
                  "nodes follow the block link directly and must not need a stricter alignment");

    static KS__POSITION ToPosition(KS_CNode* pNode) { return reinterpret_cast<KS__POSITION>(pNode); }
    static KS_CNode* ToNode(KS__POSITION position) { return reinterpret_cast<KS_CNode*>(position); }

    // Puts a new block of nNodes nodes on the free list.
    void AddBlock(int nNodes);
    // Takes a node from the free list (allocating a block when it is empty), sets its links,
    // counts it and constructs its element. The caller assigns the value and links the
    // neighbours to the node.
    KS_CNode* NewNode(KS_CNode* pPrev, KS_CNode* pNext);
    // Destroys the element and returns the node to the free list; when the list becomes empty,
    // releases all blocks.
    void FreeNode(KS_CNode* pNode);
    void Unlink(KS_CNode* pNode);

    KS_CNode* m_pHead;
    KS_CNode* m_pTail;
    int m_nCount;
    KS_CNode* m_pFreeNodes;
    KS_CNodeBlock* m_pNodeBlocks;
    int m_nBlockSize;
    std::uint64_t m_nChanges = 0;
};

template <class TYPE, class ARG_TYPE>
KS_CList<TYPE, ARG_TYPE>::KS_CList(int nBlockSize)
    : m_pHead(nullptr), m_pTail(nullptr), m_nCount(0), m_pFreeNodes(nullptr), m_pNodeBlocks(nullptr),
      m_nBlockSize(nBlockSize)
{
    assert(nBlockSize > 0);
}

template <class TYPE, class ARG_TYPE> KS_CList<TYPE, ARG_TYPE>::~KS_CList()
{
    RemoveAll();
}

template <class TYPE, class ARG_TYPE> TYPE& KS_CList<TYPE, ARG_TYPE>::GetHead()
{
    assert(m_pHead != nullptr);
    return m_pHead->data;
}

template <class TYPE, class ARG_TYPE> TYPE KS_CList<TYPE, ARG_TYPE>::GetHead() const
{
    assert(m_pHead != nullptr);
    return m_pHead->data;
}

template <class TYPE, class ARG_TYPE> TYPE& KS_CList<TYPE, ARG_TYPE>::GetTail()
{
    assert(m_pTail != nullptr);
    return m_pTail->data;
}

template <class TYPE, class ARG_TYPE> TYPE KS_CList<TYPE, ARG_TYPE>::GetTail() const
{
    assert(m_pTail != nullptr);
    return m_pTail->data;
}

template <class TYPE, class ARG_TYPE> TYPE& KS_CList<TYPE, ARG_TYPE>::GetNext(KS__POSITION& rPosition)
{
    KS_CNode* pNode = ToNode(rPosition);
    rPosition = ToPosition(pNode->pNext);
    return pNode->data;
}

template <class TYPE, class ARG_TYPE>
const TYPE& KS_CList<TYPE, ARG_TYPE>::GetNext(KS__POSITION& rPosition) const
{
    const KS_CNode* pNode = ToNode(rPosition);
    rPosition = ToPosition(pNode->pNext);
    return pNode->data;
}

template <class TYPE, class ARG_TYPE> TYPE& KS_CList<TYPE, ARG_TYPE>::GetPrev(KS__POSITION& rPosition)
{
    KS_CNode* pNode = ToNode(rPosition);
    rPosition = ToPosition(pNode->pPrev);
    return pNode->data;
}

template <class TYPE, class ARG_TYPE>
const TYPE& KS_CList<TYPE, ARG_TYPE>::GetPrev(KS__POSITION& rPosition) const
{
    const KS_CNode* pNode = ToNode(rPosition);
    rPosition = ToPosition(pNode->pPrev);
    return pNode->data;
}

template <class TYPE, class ARG_TYPE> TYPE& KS_CList<TYPE, ARG_TYPE>::GetAt(KS__POSITION position)
{
    return ToNode(position)->data;
}

template <class TYPE, class ARG_TYPE> TYPE KS_CList<TYPE, ARG_TYPE>::GetAt(KS__POSITION position) const
{
    return ToNode(position)->data;
}

template <class TYPE, class ARG_TYPE>
void KS_CList<TYPE, ARG_TYPE>::SetAt(KS__POSITION position, ArgIn newElement)
{
    ToNode(position)->data = newElement;
}

template <class TYPE, class ARG_TYPE> KS__POSITION KS_CList<TYPE, ARG_TYPE>::AddHead(ArgIn newElement)
{
    KS_CNode* pNode = NewNode(nullptr, m_pHead);
    pNode->data = newElement;
    if (m_pHead != nullptr)
        m_pHead->pPrev = pNode;
    else
        m_pTail = pNode;
    m_pHead = pNode;
    return ToPosition(pNode);
}

template <class TYPE, class ARG_TYPE> KS__POSITION KS_CList<TYPE, ARG_TYPE>::AddTail(ArgIn newElement)
{
    KS_CNode* pNode = NewNode(m_pTail, nullptr);
    pNode->data = newElement;
    if (m_pTail != nullptr)
        m_pTail->pNext = pNode;
    else
        m_pHead = pNode;
    m_pTail = pNode;
    return ToPosition(pNode);
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::AddHead(const KS_CList* pNewList)
{
    // Counting the elements first keeps the walk finite when pNewList is this list.
    const KS_CNode* pNode = pNewList->m_pTail;
    for (int n = pNewList->m_nCount; n > 0; --n) {
        const KS_CNode* pPrev = pNode->pPrev;
        AddHead(pNode->data);
        pNode = pPrev;
    }
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::AddTail(const KS_CList* pNewList)
{
    const KS_CNode* pNode = pNewList->m_pHead;
    for (int n = pNewList->m_nCount; n > 0; --n) {
        const KS_CNode* pNext = pNode->pNext;
        AddTail(pNode->data);
        pNode = pNext;
    }
}

template <class TYPE, class ARG_TYPE>
KS__POSITION KS_CList<TYPE, ARG_TYPE>::InsertBefore(KS__POSITION position, ArgIn newElement)
{
    if (position == nullptr)
        return AddHead(newElement);
    KS_CNode* pOld = ToNode(position);
    KS_CNode* pNode = NewNode(pOld->pPrev, pOld);
    pNode->data = newElement;
    if (pOld->pPrev != nullptr)
        pOld->pPrev->pNext = pNode;
    else
        m_pHead = pNode;
    pOld->pPrev = pNode;
    return ToPosition(pNode);
}

template <class TYPE, class ARG_TYPE>
KS__POSITION KS_CList<TYPE, ARG_TYPE>::InsertAfter(KS__POSITION position, ArgIn newElement)
{
    if (position == nullptr)
        return AddTail(newElement);
    KS_CNode* pOld = ToNode(position);
    KS_CNode* pNode = NewNode(pOld, pOld->pNext);
    pNode->data = newElement;
    if (pOld->pNext != nullptr)
        pOld->pNext->pPrev = pNode;
    else
        m_pTail = pNode;
    pOld->pNext = pNode;
    return ToPosition(pNode);
}

template <class TYPE, class ARG_TYPE> TYPE KS_CList<TYPE, ARG_TYPE>::RemoveHead()
{
    assert(m_pHead != nullptr);
    KS_CNode* pNode = m_pHead;
    TYPE value = pNode->data;
    Unlink(pNode);
    FreeNode(pNode);
    return value;
}

template <class TYPE, class ARG_TYPE> TYPE KS_CList<TYPE, ARG_TYPE>::RemoveTail()
{
    assert(m_pTail != nullptr);
    KS_CNode* pNode = m_pTail;
    TYPE value = pNode->data;
    Unlink(pNode);
    FreeNode(pNode);
    return value;
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::RemoveAt(KS__POSITION position)
{
    KS_CNode* pNode = ToNode(position);
    Unlink(pNode);
    FreeNode(pNode);
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::RemoveAll()
{
    for (KS_CNode* pNode = m_pHead; pNode != nullptr; pNode = pNode->pNext)
        std::destroy_at(&pNode->data);
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_nCount = 0;
    ++m_nChanges;
    m_pFreeNodes = nullptr;
    KS_CNodeBlock* pBlock = m_pNodeBlocks;
    while (pBlock != nullptr) {
        KS_CNodeBlock* pOlder = pBlock->pNext;
        ::operator delete(pBlock);
        pBlock = pOlder;
    }
    m_pNodeBlocks = nullptr;
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::Swap(KS_CList& other)
{
    std::swap(m_pHead, other.m_pHead);
    std::swap(m_pTail, other.m_pTail);
    std::swap(m_nCount, other.m_nCount);
    std::swap(m_pFreeNodes, other.m_pFreeNodes);
    std::swap(m_pNodeBlocks, other.m_pNodeBlocks);
    std::swap(m_nBlockSize, other.m_nBlockSize);
    ++m_nChanges;
    ++other.m_nChanges;
}

template <class TYPE, class ARG_TYPE> KS__POSITION KS_CList<TYPE, ARG_TYPE>::FindIndex(int nIndex) const
{
    if (nIndex < 0 || nIndex >= m_nCount)
        return nullptr;
    KS_CNode* pNode = m_pHead;
    for (; nIndex > 0; --nIndex)
        pNode = pNode->pNext;
    return ToPosition(pNode);
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::Reserve(int nCount)
{
    if (nCount > 0 && m_pFreeNodes == nullptr)
        AddBlock(nCount);
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::AddBlock(int nNodes)
{
    void* pMemory = ::operator new(sizeof(KS_CNodeBlock) + static_cast<std::size_t>(nNodes) * sizeof(KS_CNode));
    KS_CNodeBlock* pBlock = static_cast<KS_CNodeBlock*>(pMemory);
    pBlock->pNext = m_pNodeBlocks;
    m_pNodeBlocks = pBlock;
    // Pushed from the last node to the first, so the free list hands them out in ascending
    // address order.
    KS_CNode* pFirst = reinterpret_cast<KS_CNode*>(pBlock + 1);
    for (int i = nNodes - 1; i >= 0; --i) {
        pFirst[i].pNext = m_pFreeNodes;
        m_pFreeNodes = &pFirst[i];
    }
}

template <class TYPE, class ARG_TYPE>
typename KS_CList<TYPE, ARG_TYPE>::KS_CNode* KS_CList<TYPE, ARG_TYPE>::NewNode(KS_CNode* pPrev,
                                                                               KS_CNode* pNext)
{
    if (m_pFreeNodes == nullptr)
        AddBlock(m_nBlockSize);
    KS_CNode* pNode = m_pFreeNodes;
    m_pFreeNodes = pNode->pNext;
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    ++m_nCount;
    ++m_nChanges;
    // Class elements are zero-filled before construction; pointer elements become null.
    std::memset(static_cast<void*>(&pNode->data), 0, sizeof(TYPE));
    ::new (static_cast<void*>(&pNode->data)) TYPE();
    return pNode;
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::FreeNode(KS_CNode* pNode)
{
    std::destroy_at(&pNode->data);
    pNode->pNext = m_pFreeNodes;
    m_pFreeNodes = pNode;
    --m_nCount;
    ++m_nChanges;
    if (m_nCount == 0)
        RemoveAll();
}

template <class TYPE, class ARG_TYPE> void KS_CList<TYPE, ARG_TYPE>::Unlink(KS_CNode* pNode)
{
    if (pNode->pPrev != nullptr)
        pNode->pPrev->pNext = pNode->pNext;
    else
        m_pHead = pNode->pNext;
    if (pNode->pNext != nullptr)
        pNode->pNext->pPrev = pNode->pPrev;
    else
        m_pTail = pNode->pPrev;
}

// Instantiations compiled once into the kernel library; other libraries link to them.
extern template class KS_CList<tagVertexNode*, tagVertexNode*>;
extern template class KS_CList<CEdge2D, CEdge2D&>;
