#include "geometry/CLayer.h"

#include "geometry/GeometryFunctions.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace {

using LoopList = KS_CList<tagLoopTreeNode*, tagLoopTreeNode*>;
using PointList = KS_CList<CPoint2D, CPoint2D&>;

// Appends pLoop and its descendants to list, in depth-first pre-order.
void AppendSubtree(LoopList& list, tagLoopTreeNode* pLoop)
{
    list.AddTail(pLoop);
    for (KS__POSITION pos = pLoop->childList.GetHeadPosition(); pos;)
        AppendSubtree(list, pLoop->childList.GetNext(pos));
}

// 1 when pOuter contains the first point of pInner. A loop without points lies inside nothing,
// so the topology leaves it where it is instead of reading a point it does not have.
bool ContainsFirstPoint(const tagLoopTreeNode* pOuter, const tagLoopTreeNode* pInner)
{
    return pInner->pPointList && !pInner->pPointList->IsEmpty() &&
           IsPointInLoop(pOuter, pInner->pPointList->GetHead());
}

// A draw for the random modes of the travel optimisers, uniform in [0, 1).
double RandomDraw()
{
    thread_local std::minstd_rand generator;
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Picks the key of a candidate for the travel optimisers: the squared distance to ptFrom in the
// nearest (0) and farthest (1) modes, a random draw otherwise.
double CandidateKey(int nMode, const CPoint2D& pt, const CPoint2D& ptFrom)
{
    return nMode == 0 || nMode == 1 ? D2ofPtoP(pt, ptFrom) : RandomDraw();
}

// Whether a candidate key beats the best so far: smaller in mode 0, larger in every other mode.
bool IsBetterKey(int nMode, double dKey, double dBest)
{
    return nMode == 0 ? dKey < dBest : dKey > dBest;
}

// Selection by swapping: each position in turn takes every later entry with a smaller key, so the
// sort is not stable.
void SortLoops(LoopList& list, int (*isGreater)(const tagLoopTreeNode*, const tagLoopTreeNode*))
{
    for (KS__POSITION posI = list.GetHeadPosition(); posI; list.GetNext(posI)) {
        KS__POSITION posJ = posI;
        list.GetNext(posJ);
        while (posJ) {
            tagLoopTreeNode*& pJ = list.GetNext(posJ);
            tagLoopTreeNode*& pI = list.GetAt(posI);
            if (isGreater(pI, pJ))
                std::swap(pI, pJ);
        }
    }
}

} // namespace

CLayer::CLayer() = default;

CLayer::CLayer(const CLayer& src)
{
    CopyLayer(&src);
}

CLayer& CLayer::operator=(const CLayer& src)
{
    CopyLayer(&src);
    return *this;
}

CLayer::~CLayer()
{
    ReleaseAll();
}

void CLayer::CopyLayer(const CLayer* pSrc)
{
    // Releasing first would destroy the source of a copy onto itself.
    if (pSrc == this)
        return;
    ReleaseAll();
    m_dZ = pSrc->m_dZ;
    m_Box = pSrc->m_Box;
    m_dUnits = pSrc->m_dUnits;
    AddOtherLayer(pSrc, 0.0, 0.0, 0.0, 255);
}

void CLayer::ReleaseAll()
{
    for (KS__POSITION pos = m_RootLoopList.GetHeadPosition(); pos;)
        delete m_RootLoopList.GetNext(pos);
    for (KS__POSITION pos = m_HatchList.GetHeadPosition(); pos;)
        delete m_HatchList.GetNext(pos);
    m_RootLoopList.RemoveAll();
    m_LoopList.RemoveAll();
    m_HatchList.RemoveAll();
}

void CLayer::AddRawLoop(tagLoopTreeNode* pLoop)
{
    m_RootLoopList.AddTail(pLoop);
}

void CLayer::AddLoopNodeInList(tagLoopTreeNode* pLoop)
{
    AppendSubtree(m_LoopList, pLoop);
}

void CLayer::BuildLoopList()
{
    m_LoopList.RemoveAll();
    for (KS__POSITION pos = m_RootLoopList.GetHeadPosition(); pos;)
        AddLoopNodeInList(m_RootLoopList.GetNext(pos));
}

void CLayer::AddInTree(tagLoopTreeNode* pParent, tagLoopTreeNode* pLoop)
{
    pLoop->LevelAdd();
    LoopList& children = pParent->childList;
    KS__POSITION pos = children.GetHeadPosition();
    while (pos) {
        const KS__POSITION posChild = pos;
        tagLoopTreeNode* pChild = children.GetNext(pos);
        const int nRelation = JudgeBoxRelation(pLoop->box, pChild->box);
        if (nRelation == 1 && ContainsFirstPoint(pChild, pLoop)) {
            AddInTree(pChild, pLoop);
            return;
        }
        if (nRelation == 0 && ContainsFirstPoint(pLoop, pChild)) {
            children.RemoveAt(posChild);
            AddInTree(pLoop, pChild);
        }
    }
    children.AddTail(pLoop);
}

void CLayer::MakeTopology(int bOrient)
{
    BuildLoopList();
    if (bOrient) {
        for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;)
            m_LoopList.GetNext(pos)->GetBoundBox();
    }

    KS__POSITION posL = m_RootLoopList.GetHeadPosition();
    while (posL) {
        tagLoopTreeNode* pL = m_RootLoopList.GetAt(posL);
        bool bMoved = false;
        KS__POSITION posM = posL;
        m_RootLoopList.GetNext(posM);
        while (pL->bClosed && posM) {
            const KS__POSITION posCur = posM;
            tagLoopTreeNode* pM = m_RootLoopList.GetNext(posM);
            if (!pM->bClosed)
                continue;
            const int nRelation = JudgeBoxRelation(pL->box, pM->box);
            if (nRelation == 1 && ContainsFirstPoint(pM, pL)) {
                const KS__POSITION posRemoved = posL;
                m_RootLoopList.GetNext(posL);
                m_RootLoopList.RemoveAt(posRemoved);
                AddInTree(pM, pL);
                bMoved = true;
                break;
            }
            if (nRelation == 0 && ContainsFirstPoint(pL, pM)) {
                m_RootLoopList.RemoveAt(posCur);
                AddInTree(pL, pM);
            }
        }
        if (!bMoved)
            m_RootLoopList.GetNext(posL);
    }

    BuildLoopList();
    if (bOrient) {
        for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
            tagLoopTreeNode* pLoop = m_LoopList.GetNext(pos);
            const LOOPDIRECT wanted = pLoop->nLevel % 2 == 0 ? LOOP_ANTICLOCKWISE : LOOP_CLOCKWISE;
            if (pLoop->GetLoopDirection() != wanted)
                pLoop->ReverseLoop();
            pLoop->nDirect = wanted;
        }
    }
}

void CLayer::AddBorder(const CPoint2D& ptMin, const CPoint2D& ptMax)
{
    auto* pLoop = new tagLoopTreeNode(0);
    pLoop->pPointList = new PointList(10);
    CPoint2D corners[5] = {ptMin, CPoint2D(ptMax.x, ptMin.y), ptMax, CPoint2D(ptMin.x, ptMax.y), ptMin};
    for (CPoint2D& pt : corners)
        pLoop->pPointList->AddTail(pt);
    pLoop->dZ = m_dZ;
    pLoop->bClosed = 1;
    pLoop->box = CBoundBox2D(ptMin, ptMax);
    pLoop->nDirect = LOOP_ANTICLOCKWISE;
    AddRawLoop(pLoop);
    MakeTopology(1);
}

void CLayer::AddOtherLayer(const CLayer* pSrc, double dx, double dy, double dz, int nFlags)
{
    const CPoint2D shift(dx, dy);
    if (nFlags & 1) {
        // Collected first, so that adding a layer to itself copies each loop once.
        LoopList sourceLoops;
        for (KS__POSITION pos = pSrc->m_RootLoopList.GetHeadPosition(); pos;)
            AppendSubtree(sourceLoops, pSrc->m_RootLoopList.GetNext(pos));
        for (KS__POSITION pos = sourceLoops.GetHeadPosition(); pos;) {
            const tagLoopTreeNode* pSrcLoop = sourceLoops.GetNext(pos);
            if (!pSrcLoop->pPointList)
                continue;
            auto* pLoop = new tagLoopTreeNode(0);
            pLoop->nID = pSrcLoop->nID;
            pLoop->bClosed = pSrcLoop->bClosed;
            pLoop->nDirect = pSrcLoop->nDirect;
            pLoop->dZ = pSrcLoop->dZ + dz;
            pLoop->pPointList = new PointList(10);
            pLoop->pPointList->Reserve(pSrcLoop->pPointList->GetCount());
            for (KS__POSITION posPt = pSrcLoop->pPointList->GetHeadPosition(); posPt;) {
                CPoint2D pt = pSrcLoop->pPointList->GetNext(posPt) + shift;
                pLoop->pPointList->AddTail(pt);
            }
            AddRawLoop(pLoop);
        }
    }
    BuildLoopList();

    // Counted, so that adding a layer to itself does not meet its own new hatches.
    KS__POSITION pos = pSrc->m_HatchList.GetHeadPosition();
    for (int n = pSrc->m_HatchList.GetCount(); n > 0; --n) {
        const CHatch* pSrcHatch = pSrc->m_HatchList.GetNext(pos);
        const int nWantedBit = pSrcHatch->m_nID < 1000 ? 2 : 4;
        if (pSrcHatch->IsEmpty() || !(nFlags & nWantedBit))
            continue;
        auto* pHatch = new CHatch(pSrcHatch->m_nID);
        pHatch->Reserve(pSrcHatch->GetCount());
        for (KS__POSITION posEdge = pSrcHatch->GetHeadPosition(); posEdge;) {
            const CEdge2D& edge = pSrcHatch->GetNext(posEdge);
            CEdge2D shifted(edge.pt1 + shift, edge.pt2 + shift);
            pHatch->AddTail(shifted);
        }
        m_HatchList.AddTail(pHatch);
    }
}

CLayer* CLayer::ConvertLoopToHatch(unsigned int nID)
{
    BuildLoopList();
    auto* pLayer = new CLayer;
    pLayer->m_dZ = m_dZ;
    pLayer->m_dUnits = m_dUnits;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
        const tagLoopTreeNode* pLoop = m_LoopList.GetNext(pos);
        if (!pLoop->pPointList || pLoop->pPointList->GetCount() < 2)
            continue;
        auto* pHatch = new CHatch(static_cast<int>(nID));
        pHatch->Reserve(pLoop->pPointList->GetCount() - 1);
        KS__POSITION posPt = pLoop->pPointList->GetHeadPosition();
        CPoint2D prev = pLoop->pPointList->GetNext(posPt);
        while (posPt) {
            const CPoint2D& cur = pLoop->pPointList->GetNext(posPt);
            CEdge2D edge(prev, cur);
            pHatch->AddTail(edge);
            prev = cur;
        }
        pLayer->m_HatchList.AddTail(pHatch);
    }
    return pLayer;
}

CLayer* CLayer::CopyLoop()
{
    BuildLoopList();
    auto* pLayer = new CLayer;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
        auto* pLoop = new tagLoopTreeNode(0);
        pLoop->CopyOtherLoop(m_LoopList.GetNext(pos));
        pLayer->AddRawLoop(pLoop);
    }
    pLayer->BuildLoopList();
    return pLayer;
}

double CLayer::GetAreaLength(double& dLength)
{
    BuildLoopList();
    double dArea = 0.0;
    dLength = 0.0;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
        const tagLoopTreeNode* pLoop = m_LoopList.GetNext(pos);
        dArea += pLoop->GetArea();
        dLength += pLoop->GetLength();
    }
    return dArea;
}

CBoundBox2D CLayer::GetBoundBox()
{
    BuildLoopList();
    CBoundBox2D box;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;)
        box += m_LoopList.GetNext(pos)->GetBoundBox();
    for (KS__POSITION pos = m_HatchList.GetHeadPosition(); pos;) {
        CHatch* pHatch = m_HatchList.GetNext(pos);
        for (KS__POSITION posEdge = pHatch->GetHeadPosition(); posEdge;) {
            const CEdge2D& edge = pHatch->GetNext(posEdge);
            box += edge.pt1;
            box += edge.pt2;
        }
    }
    m_Box = box;
    return box;
}

int CLayer::IsInCounter(const CPoint2D& pt)
{
    if (!m_Box.IsInBox(pt))
        return 0;
    BuildLoopList();
    int nInside = 0;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;)
        nInside += IsPointInLoop(m_LoopList.GetNext(pos), pt);
    return nInside % 2;
}

int CLayer::CompareBoxCenterX(const tagLoopTreeNode* pA, const tagLoopTreeNode* pB)
{
    return pA->box.Center().x > pB->box.Center().x;
}

int CLayer::CompareBoxCenterY(const tagLoopTreeNode* pA, const tagLoopTreeNode* pB)
{
    return pA->box.Center().y > pB->box.Center().y;
}

void CLayer::SortLoopListByBoxCenterX()
{
    SortLoops(m_LoopList, &CLayer::CompareBoxCenterX);
}

void CLayer::SortLoopListByBoxCenterY()
{
    SortLoops(m_LoopList, &CLayer::CompareBoxCenterY);
}

void CLayer::LimitInBox(CBoundBox2D box, int bClampLoops, int bClipHatches)
{
    if (bClampLoops) {
        BuildLoopList();
        for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
            PointList* pPoints = m_LoopList.GetNext(pos)->pPointList;
            if (!pPoints)
                continue;
            for (KS__POSITION posPt = pPoints->GetHeadPosition(); posPt;)
                box.LimitPointInBox(pPoints->GetNext(posPt));
        }
    }

    if (bClipHatches) {
        KS_CList<CHatch*, CHatch*> clipped;
        for (KS__POSITION pos = m_HatchList.GetHeadPosition(); pos;) {
            CHatch* pHatch = m_HatchList.GetNext(pos);
            // A piece that comes back into the box on the side where the previous piece left it
            // continues that piece's output hatch; any other piece starts a new one.
            CPoint2D ptJoin(-1e10, -1e10);
            CHatch* pCreated = nullptr;
            CHatch* pOut = nullptr;
            // The edges not yet clipped. The first hatch created gets room for all of them, as
            // most hatches lie wholly inside the box; the rest grow block by block, so that a
            // hatch cut into many pieces does not reserve its length many times over.
            int nLeft = pHatch->GetCount();
            for (KS__POSITION posEdge = pHatch->GetHeadPosition(); posEdge; --nLeft) {
                CEdge2D piece;
                if (!ClipEdgeInBox(pHatch->GetNext(posEdge), box, piece)) {
                    pOut = nullptr;
                    continue;
                }
                if (!pOut) {
                    // Before the first piece there is nothing to continue, wherever it starts.
                    if (pCreated && (std::fabs(piece.pt1.x - ptJoin.x) < 0.1 ||
                                     std::fabs(piece.pt1.y - ptJoin.y) < 0.1)) {
                        pOut = pCreated;
                    } else {
                        const bool bFirst = pCreated == nullptr;
                        pOut = pCreated = new CHatch(pHatch->m_nID);
                        if (bFirst)
                            pCreated->Reserve(nLeft);
                        clipped.AddTail(pCreated);
                    }
                }
                pOut->AddTail(piece);
                ptJoin = piece.pt2;
            }
            delete pHatch;
        }
        m_HatchList.RemoveAll();
        for (KS__POSITION pos = clipped.GetHeadPosition(); pos;)
            m_HatchList.AddTail(clipped.GetNext(pos));
    }

    GetBoundBox();
}

void CLayer::Transform(const double m[3][3], int bLoopsOnly)
{
    BuildLoopList();
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;) {
        PointList* pPoints = m_LoopList.GetNext(pos)->pPointList;
        if (!pPoints)
            continue;
        for (KS__POSITION posPt = pPoints->GetHeadPosition(); posPt;)
            pPoints->GetNext(posPt).Transform(m);
    }
    if (!bLoopsOnly) {
        for (KS__POSITION pos = m_HatchList.GetHeadPosition(); pos;) {
            CHatch* pHatch = m_HatchList.GetNext(pos);
            for (KS__POSITION posEdge = pHatch->GetHeadPosition(); posEdge;) {
                CEdge2D& edge = pHatch->GetNext(posEdge);
                edge.pt1.Transform(m);
                edge.pt2.Transform(m);
            }
        }
    }
    GetBoundBox();
}

void CLayer::OptimizeHatchs(CPoint2D& ptStart, int nMode)
{
    KS_CList<CHatch*, CHatch*> pending;
    for (KS__POSITION pos = m_HatchList.GetHeadPosition(); pos;)
        pending.AddTail(m_HatchList.GetNext(pos));
    m_HatchList.RemoveAll();

    // The first candidate always wins, however far away it lies, so every hatch that can be
    // ranked gets its place in the order.
    const double dWorst = nMode == 0 ? std::numeric_limits<double>::infinity() : -1.0;
    for (;;) {
        KS__POSITION posBest = nullptr;
        bool bBestIsEnd = false;
        double dBest = dWorst;
        for (KS__POSITION pos = pending.GetHeadPosition(); pos;) {
            const KS__POSITION posCur = pos;
            CHatch* pHatch = pending.GetNext(pos);
            if (pHatch->IsEmpty())
                continue;
            const CPoint2D ends[2] = {pHatch->GetHead().pt1, pHatch->GetTail().pt2};
            for (int i = 0; i < 2; ++i) {
                const double dKey = CandidateKey(nMode, ends[i], ptStart);
                if (IsBetterKey(nMode, dKey, dBest)) {
                    dBest = dKey;
                    posBest = posCur;
                    bBestIsEnd = i == 1;
                }
            }
        }
        if (!posBest)
            break;

        CHatch* pHatch = pending.GetAt(posBest);
        pending.RemoveAt(posBest);
        if (!bBestIsEnd) {
            ptStart = pHatch->GetTail().pt2;
            m_HatchList.AddTail(pHatch);
            continue;
        }
        auto* pReversed = new CHatch(pHatch->m_nID);
        for (KS__POSITION pos = pHatch->GetTailPosition(); pos;) {
            const CEdge2D& edge = pHatch->GetPrev(pos);
            CEdge2D turned(edge.pt2, edge.pt1);
            pReversed->AddTail(turned);
        }
        ptStart = pHatch->GetHead().pt1;
        delete pHatch;
        m_HatchList.AddTail(pReversed);
    }

    // Hatches without segments are dropped. Those whose ends are not numbers cannot be ranked;
    // they keep their segments and follow the others.
    for (KS__POSITION pos = pending.GetHeadPosition(); pos;) {
        CHatch* pHatch = pending.GetNext(pos);
        if (pHatch->IsEmpty())
            delete pHatch;
        else
            m_HatchList.AddTail(pHatch);
    }
}

void CLayer::OptimizeLoops(CPoint2D& ptStart, int nMode)
{
    BuildLoopList();
    LoopList pending;
    for (KS__POSITION pos = m_LoopList.GetHeadPosition(); pos;)
        pending.AddTail(m_LoopList.GetNext(pos));
    LoopList ordered;

    // The first candidate always wins, however far away it lies, so every loop with points
    // gets its place in the order.
    const double dWorst = nMode == 0 ? std::numeric_limits<double>::infinity() : -1.0;
    for (;;) {
        KS__POSITION posBest = nullptr;
        KS__POSITION posBestPoint = nullptr;
        double dBest = dWorst;
        for (KS__POSITION pos = pending.GetHeadPosition(); pos;) {
            const KS__POSITION posCur = pos;
            const tagLoopTreeNode* pLoop = pending.GetNext(pos);
            if (!pLoop->pPointList)
                continue;
            PointList& pts = *pLoop->pPointList;
            auto consider = [&](KS__POSITION posCandidate) {
                const double dKey = CandidateKey(nMode, pts.GetAt(posCandidate), ptStart);
                if (IsBetterKey(nMode, dKey, dBest)) {
                    dBest = dKey;
                    posBest = posCur;
                    posBestPoint = posCandidate;
                }
            };
            // A closed loop can be entered at any point, an open one only at an end.
            if (pLoop->bClosed) {
                for (KS__POSITION posPt = pts.GetHeadPosition(); posPt; pts.GetNext(posPt))
                    consider(posPt);
            } else if (!pts.IsEmpty()) {
                consider(pts.GetHeadPosition());
                consider(pts.GetTailPosition());
            }
        }
        if (!posBest)
            break;

        tagLoopTreeNode* pLoop = pending.GetAt(posBest);
        pending.RemoveAt(posBest);
        PointList& pts = *pLoop->pPointList;
        if (pts.GetCount() > 1) {
            if (pLoop->bClosed) {
                if (posBestPoint != pts.GetHeadPosition() && posBestPoint != pts.GetTailPosition()) {
                    // Drop the closing copy, rotate until the chosen point leads, close again.
                    pts.RemoveTail();
                    while (pts.GetHeadPosition() != posBestPoint) {
                        CPoint2D pt = pts.RemoveHead();
                        pts.AddTail(pt);
                    }
                    CPoint2D closing = pts.GetHead();
                    pts.AddTail(closing);
                }
            } else if (posBestPoint == pts.GetTailPosition()) {
                pLoop->ReverseLoop();
            }
        }
        ptStart = pts.GetTail();
        pLoop->childList.RemoveAll();
        ordered.AddTail(pLoop);
    }

    // Loops without points have no place to enter; they stay in the layer, after the others.
    for (KS__POSITION pos = pending.GetHeadPosition(); pos;) {
        tagLoopTreeNode* pLoop = pending.GetNext(pos);
        pLoop->childList.RemoveAll();
        ordered.AddTail(pLoop);
    }
    m_RootLoopList.RemoveAll();
    for (KS__POSITION pos = ordered.GetHeadPosition(); pos;)
        m_RootLoopList.AddTail(ordered.GetNext(pos));
    BuildLoopList();
}

int ClipEdgeInBox(const CEdge2D& s, const CBoundBox2D& box, CEdge2D& out)
{
    if (box.IsInBox(s.pt1) && box.IsInBox(s.pt2)) {
        out = s;
        return 1;
    }
    const CPoint2D corners[4] = {box.ptMin, CPoint2D(box.ptMax.x, box.ptMin.y), box.ptMax,
                                 CPoint2D(box.ptMin.x, box.ptMax.y)};
    // A segment through a corner meets both sides there: equal crossings count once, so the
    // piece never runs from a point to itself.
    CPoint2D crossings[4];
    int nCrossings = 0;
    for (int i = 0; i < 4; ++i) {
        CPoint2D pt;
        if (!LineIntersect(s.pt1, s.pt2, corners[i], corners[(i + 1) % 4], &pt))
            continue;
        bool bSeen = false;
        for (int j = 0; j < nCrossings; ++j)
            bSeen = bSeen || crossings[j] == pt;
        if (!bSeen)
            crossings[nCrossings++] = pt;
    }

    if (nCrossings == 0)
        return 0;
    if (nCrossings == 1) {
        if (box.IsInBox(s.pt1))
            out = CEdge2D(s.pt1, crossings[0]);
        else if (box.IsInBox2(s.pt2) && !(s.pt2 == crossings[0]))
            out = CEdge2D(crossings[0], s.pt2);
        else
            return 0; // s only touches the box
    } else {
        // Entry is the crossing nearest to the start, exit the farthest.
        int iNear = 0;
        int iFar = 0;
        for (int i = 1; i < nCrossings; ++i) {
            if (D2ofPtoP(crossings[i], s.pt1) < D2ofPtoP(crossings[iNear], s.pt1))
                iNear = i;
            if (D2ofPtoP(crossings[i], s.pt1) > D2ofPtoP(crossings[iFar], s.pt1))
                iFar = i;
        }
        out = CEdge2D(crossings[iNear], crossings[iFar]);
    }
    box.LimitPointInBox(out.pt1);
    box.LimitPointInBox(out.pt2);
    return 1;
}
