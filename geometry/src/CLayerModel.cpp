#include "geometry/CLayerModel.h"

namespace {

// Grows the model box by the layer's box at its height. A layer without loops or hatches has an
// empty box, whose corners (+-1e20) would swallow the model box, so it adds nothing.
void GrowBox(CBoundBox3D& modelBox, const CLayer* pLayer)
{
    const CBoundBox2D& box = pLayer->m_Box;
    if (box.ptMin.x > box.ptMax.x || box.ptMin.y > box.ptMax.y)
        return;
    modelBox += CPoint3D(box.ptMin.x, box.ptMin.y, pLayer->m_dZ);
    modelBox += CPoint3D(box.ptMax.x, box.ptMax.y, pLayer->m_dZ);
}

} // namespace

CLayerModel::CLayerModel() = default;

CLayerModel::~CLayerModel()
{
    CloseCLIFile();
    ReleaseAllLayer();
}

KS__POSITION CLayerModel::AddHeadLayer(CLayer* pLayer)
{
    // The head of a file-form list is the scratch layer the next read reuses.
    if (!m_bInMemory)
        return nullptr;
    GrowBox(m_Box, pLayer);
    return m_LayerList.AddHead(pLayer);
}

KS__POSITION CLayerModel::AddTailLayer(CLayer* pLayer)
{
    GrowBox(m_Box, pLayer);
    return m_LayerList.AddTail(pLayer);
}

// In file form positions and indexes run over the offset list, and every layer is read into the
// scratch layer.

KS__POSITION CLayerModel::GetHeadLayerPos() const
{
    if (!m_bInMemory)
        return m_OffsetList.GetHeadPosition();
    return m_LayerList.GetHeadPosition();
}

KS__POSITION CLayerModel::GetTailLayerPos() const
{
    if (!m_bInMemory)
        return m_OffsetList.GetTailPosition();
    return m_LayerList.GetTailPosition();
}

CLayer* CLayerModel::GetNextLayer(KS__POSITION& pos)
{
    if (!m_bInMemory)
        return ReadScratchLayer(m_OffsetList.GetNext(pos));
    return m_LayerList.GetNext(pos);
}

CLayer* CLayerModel::GetPrevLayer(KS__POSITION& pos)
{
    if (!m_bInMemory)
        return ReadScratchLayer(m_OffsetList.GetPrev(pos));
    return m_LayerList.GetPrev(pos);
}

CLayer* CLayerModel::GetLayerAt(int nIndex)
{
    const KS__POSITION pos = LayerPosition(nIndex);
    return pos ? GetLayerAt(pos) : nullptr;
}

KS__POSITION CLayerModel::LayerPosition(int nIndex)
{
    if (nIndex < 1 || nIndex > GetLayerCount())
        return nullptr;
    if (!m_bInMemory)
        return IndexedPosition(m_OffsetList, nIndex);
    return IndexedPosition(m_LayerList, nIndex);
}

template <class List> KS__POSITION CLayerModel::IndexedPosition(const List& list, int nIndex)
{
    if (m_pIndexedList != &list || m_nIndexedChanges != list.GetChangeCount()) {
        m_LayerIndex.clear();
        m_LayerIndex.reserve(static_cast<std::size_t>(list.GetCount()));
        for (KS__POSITION pos = list.GetHeadPosition(); pos; ++m_nIndexSteps) {
            m_LayerIndex.push_back(pos);
            list.GetNext(pos);
        }
        m_pIndexedList = &list;
        m_nIndexedChanges = list.GetChangeCount();
    }
    return m_LayerIndex[static_cast<std::size_t>(nIndex - 1)];
}

CLayer* CLayerModel::GetLayerAt(KS__POSITION pos)
{
    if (!m_bInMemory)
        return ReadScratchLayer(m_OffsetList.GetAt(pos));
    return m_LayerList.GetAt(pos);
}

int CLayerModel::GetLayerCount() const
{
    if (!m_bInMemory)
        return m_OffsetList.GetCount();
    return m_LayerList.GetCount();
}

int CLayerModel::GetSupportAtLayer(int nIndex, KS_CList<void*, void*>* pList)
{
    if (nIndex % 2 != 0)
        return 0;
    CLayer* pLayer = GetLayerAt(nIndex);
    if (!pLayer)
        return 0;
    int nAdded = 0;
    for (KS__POSITION pos = pLayer->m_HatchList.GetHeadPosition(); pos;) {
        CHatch* pHatch = pLayer->m_HatchList.GetNext(pos);
        if (pHatch->m_nID >= 1000) {
            pList->AddTail(pHatch);
            ++nAdded;
        }
    }
    return nAdded;
}

// In file form a position belongs to the offset list and the layer list holds only the scratch
// layer, so these edits have nothing to work on there.

void CLayerModel::SetLayerAt(KS__POSITION pos, CLayer* pLayer)
{
    if (!m_bInMemory)
        return;
    m_LayerList.SetAt(pos, pLayer);
}

CLayer* CLayerModel::RemoveHeadLayer()
{
    if (m_bInMemory && !m_LayerList.IsEmpty())
        delete m_LayerList.RemoveHead();
    return nullptr;
}

CLayer* CLayerModel::RemoveTailLayer()
{
    if (m_bInMemory && !m_LayerList.IsEmpty())
        delete m_LayerList.RemoveTail();
    return nullptr;
}

void CLayerModel::RemoveLayerAt(KS__POSITION pos)
{
    if (!m_bInMemory)
        return;
    m_LayerList.RemoveAt(pos);
}

void CLayerModel::ReleaseLayerList()
{
    for (KS__POSITION pos = m_LayerList.GetHeadPosition(); pos;)
        delete m_LayerList.GetNext(pos);
    m_LayerList.RemoveAll();
}

void CLayerModel::ReleaseAllLayer()
{
    ReleaseLayerList();
    m_OffsetList.RemoveAll();
    m_Box = CBoundBox3D();
}

void CLayerModel::RemoveAllLayer()
{
    ReleaseAllLayer();
}

unsigned int CLayerModel::GetFileMode() const
{
    return static_cast<unsigned int>(m_nFileMode);
}
