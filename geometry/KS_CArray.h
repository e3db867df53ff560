#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

class CFacet;
class CFeatureSurface;

// Growable array of plain values (in practice pointers). Arrays built by one library are
// extended and freed by another, so the member order and the growth rules are fixed: storage
// grows to exactly the requested size the first time, and later by a step (m_nGrowBy, or when
// that is 0 one eighth of the size, at least 4 and at most 1024 elements). Elements that come
// into use are zero (null pointers); storage only shrinks through FreeExtra and RemoveAll.
//
// The array owns only its element storage, never the objects that stored pointers point to.
// A copy would share the storage (a double free), so copying is not allowed.
//
// Indexes are not validated: callers keep them within the array (SetAtGrow, Add and InsertAt
// may name an index at or past the end) and keep sizes and counts non-negative.
template <class TYPE, class ARG_TYPE> class KS_CArray {
    // Elements are moved, copied and zeroed as bytes.
    static_assert(std::is_trivially_copyable_v<TYPE> && std::is_trivially_destructible_v<TYPE>,
                  "the array holds plain values only");
    static_assert(alignof(TYPE) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using ArgIn =
        std::conditional_t<std::is_reference_v<ARG_TYPE>, const std::remove_reference_t<ARG_TYPE>&, ARG_TYPE>;

    KS_CArray() : m_pData(nullptr), m_nSize(0), m_nCapacity(0), m_nGrowBy(0) {}
    KS_CArray(const KS_CArray&) = delete;
    KS_CArray& operator=(const KS_CArray&) = delete;
    ~KS_CArray();

    int GetSize() const { return m_nSize; }
    int GetUpperBound() const { return m_nSize - 1; }
    TYPE* GetData() { return m_pData; }
    const TYPE* GetData() const { return m_pData; }

    TYPE GetAt(int nIndex) const
    {
        assert(nIndex >= 0 && nIndex < m_nSize);
        return m_pData[nIndex];
    }
    TYPE operator[](int nIndex) const { return GetAt(nIndex); }
    TYPE& ElementAt(int nIndex)
    {
        assert(nIndex >= 0 && nIndex < m_nSize);
        return m_pData[nIndex];
    }
    TYPE& operator[](int nIndex) { return ElementAt(nIndex); }
    void SetAt(int nIndex, ArgIn newElement) { ElementAt(nIndex) = newElement; }

    // Grows the array to nIndex + 1 elements first when nIndex is at or past the end.
    void SetAtGrow(int nIndex, ArgIn newElement);
    // Appends; returns the index the element was stored at.
    int Add(ArgIn newElement);

    // Sets the size; a growth step other than -1 is stored first. See the class comment.
    void SetSize(int nNewSize, int nGrowBy = -1);
    // Frees the storage; the growth step is kept.
    void RemoveAll() { SetSize(0); }
    // Shrinks the storage to exactly the size.
    void FreeExtra();

    // Appends copies of src's elements (src may be this array); returns the old size.
    int Append(const KS_CArray& src);
    // Makes this array a copy of src's elements.
    void Copy(const KS_CArray& src);
    // Inserts nCount copies of newElement at nIndex; an index past the end leaves zero
    // elements between the old end and the inserted ones.
    void InsertAt(int nIndex, ArgIn newElement, int nCount = 1);
    // Inserts all elements of pNewArray (which may be this array) at nStartIndex.
    void InsertAt(int nStartIndex, const KS_CArray* pNewArray);
    // Removes nCount elements at nIndex; the storage stays allocated.
    void RemoveAt(int nIndex, int nCount = 1);

protected:
    static TYPE* Allocate(int nCount)
    {
        return static_cast<TYPE*>(::operator new(static_cast<std::size_t>(nCount) * sizeof(TYPE)));
    }
    static void Zero(TYPE* pFirst, int nCount)
    {
        std::memset(static_cast<void*>(pFirst), 0, static_cast<std::size_t>(nCount) * sizeof(TYPE));
    }
    static void CopyElements(TYPE* pTo, const TYPE* pFrom, int nCount)
    {
        std::memcpy(static_cast<void*>(pTo), pFrom, static_cast<std::size_t>(nCount) * sizeof(TYPE));
    }
    // Capacity for growing past the current capacity to nNewSize elements: the current
    // capacity plus the growth step, or nNewSize when that is larger.
    int GrownCapacity(int nNewSize) const
    {
        int nStep = m_nGrowBy;
        if (nStep == 0) {
            nStep = m_nSize / 8;
            nStep = nStep < 4 ? 4 : (nStep > 1024 ? 1024 : nStep);
        }
        return nNewSize > m_nCapacity + nStep ? nNewSize : m_nCapacity + nStep;
    }
    // Moves the elements from nIndex (below the size) up by nCount, growing the storage as
    // SetSize does, and zeroes the opened gap.
    void OpenGap(int nIndex, int nCount);
    void FreeData()
    {
        ::operator delete(m_pData);
        m_pData = nullptr;
    }

    TYPE* m_pData;
    int m_nSize;
    int m_nCapacity;
    int m_nGrowBy;
};

template <class TYPE, class ARG_TYPE> KS_CArray<TYPE, ARG_TYPE>::~KS_CArray()
{
    FreeData();
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::SetAtGrow(int nIndex, ArgIn newElement)
{
    // Taken before growing: newElement may refer to storage that growing frees.
    const TYPE value = newElement;
    if (nIndex >= m_nSize)
        SetSize(nIndex + 1);
    m_pData[nIndex] = value;
}

template <class TYPE, class ARG_TYPE> int KS_CArray<TYPE, ARG_TYPE>::Add(ArgIn newElement)
{
    const int nIndex = m_nSize;
    SetAtGrow(nIndex, newElement);
    return nIndex;
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::SetSize(int nNewSize, int nGrowBy)
{
    assert(nNewSize >= 0);
    if (nGrowBy != -1)
        m_nGrowBy = nGrowBy;

    if (nNewSize == 0) {
        FreeData();
        m_nSize = 0;
        m_nCapacity = 0;
        return;
    }
    if (m_pData == nullptr) {
        m_pData = Allocate(nNewSize);
        Zero(m_pData, nNewSize);
        m_nSize = nNewSize;
        m_nCapacity = nNewSize;
        return;
    }
    if (nNewSize <= m_nCapacity) {
        if (nNewSize > m_nSize)
            Zero(m_pData + m_nSize, nNewSize - m_nSize);
        m_nSize = nNewSize;
        return;
    }

    const int nNewCapacity = GrownCapacity(nNewSize);
    TYPE* pNewData = Allocate(nNewCapacity);
    CopyElements(pNewData, m_pData, m_nSize);
    Zero(pNewData + m_nSize, nNewSize - m_nSize);
    ::operator delete(m_pData);
    m_pData = pNewData;
    m_nSize = nNewSize;
    m_nCapacity = nNewCapacity;
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::FreeExtra()
{
    if (m_nSize == m_nCapacity)
        return;
    TYPE* pNewData = nullptr;
    if (m_nSize > 0) {
        pNewData = Allocate(m_nSize);
        CopyElements(pNewData, m_pData, m_nSize);
    }
    ::operator delete(m_pData);
    m_pData = pNewData;
    m_nCapacity = m_nSize;
}

template <class TYPE, class ARG_TYPE> int KS_CArray<TYPE, ARG_TYPE>::Append(const KS_CArray& src)
{
    const int nOldSize = m_nSize;
    const int nCount = src.m_nSize;
    SetSize(nOldSize + nCount);
    // Read after growing: when src is this array, its old storage may have just been freed,
    // and its elements now lie at the front of the new storage.
    if (nCount > 0)
        CopyElements(m_pData + nOldSize, src.m_pData, nCount);
    return nOldSize;
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::Copy(const KS_CArray& src)
{
    if (&src == this)
        return;
    SetSize(src.m_nSize);
    if (m_nSize > 0)
        CopyElements(m_pData, src.m_pData, m_nSize);
}

template <class TYPE, class ARG_TYPE>
void KS_CArray<TYPE, ARG_TYPE>::InsertAt(int nIndex, ArgIn newElement, int nCount)
{
    assert(nIndex >= 0 && nCount >= 0);
    // Taken before growing: newElement may refer to storage that growing frees.
    const TYPE value = newElement;
    if (nIndex < m_nSize)
        OpenGap(nIndex, nCount);
    else
        SetSize(nIndex + nCount);
    for (int i = 0; i < nCount; ++i)
        m_pData[nIndex + i] = value;
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::OpenGap(int nIndex, int nCount)
{
    const int nOldSize = m_nSize;
    const int nNewSize = nOldSize + nCount;
    TYPE* pData = m_pData;
    if (nNewSize > m_nCapacity) {
        // Each element is copied once, straight to its final place in the new storage, which
        // grows exactly as SetSize would grow it.
        const int nNewCapacity = GrownCapacity(nNewSize);
        pData = Allocate(nNewCapacity);
        CopyElements(pData, m_pData, nIndex);
        CopyElements(pData + nIndex + nCount, m_pData + nIndex, nOldSize - nIndex);
        ::operator delete(m_pData);
        m_pData = pData;
        m_nCapacity = nNewCapacity;
    } else {
        // Element by element from the end, as the ranges overlap. A byte move here, inlined
        // with constant indexes, made the sanitizer build's null-argument check produce a
        // move from a null address on a path that cannot run (elements below the size exist).
        for (int i = nOldSize - 1; i >= nIndex; --i)
            pData[i + nCount] = pData[i];
    }
    Zero(pData + nIndex, nCount);
    m_nSize = nNewSize;
}

template <class TYPE, class ARG_TYPE>
void KS_CArray<TYPE, ARG_TYPE>::InsertAt(int nStartIndex, const KS_CArray* pNewArray)
{
    const int nCount = pNewArray->m_nSize;
    if (nCount == 0)
        return;
    // Inserting into the source itself would move its elements under the copy: copy them
    // aside first.
    const std::vector<TYPE> source(pNewArray->m_pData, pNewArray->m_pData + nCount);
    InsertAt(nStartIndex, source[0], nCount);
    CopyElements(m_pData + nStartIndex, source.data(), nCount);
}

template <class TYPE, class ARG_TYPE> void KS_CArray<TYPE, ARG_TYPE>::RemoveAt(int nIndex, int nCount)
{
    assert(nIndex >= 0 && nCount >= 0 && nIndex + nCount <= m_nSize);
    const int nMoveCount = m_nSize - (nIndex + nCount);
    if (nMoveCount > 0)
        std::memmove(static_cast<void*>(m_pData + nIndex), m_pData + nIndex + nCount,
                     static_cast<std::size_t>(nMoveCount) * sizeof(TYPE));
    m_nSize -= nCount;
}

// Instantiations compiled once into the kernel library; other libraries link to them.
extern template class KS_CArray<CFacet*, CFacet*>;
extern template class KS_CArray<CFeatureSurface*, CFeatureSurface*>;
