#include "OpenLoopJoiner.h"

#include "geometry/GeometryFunctions.h"
#include "geometry/tagLoopTreeNode.h"

#include <algorithm>
#include <cstddef>
#include <queue>
#include <tuple>
#include <vector>

namespace {

constexpr double kSolidTolerance = 0.005;
constexpr double kNoLimit = 1e20;

using PointList = KS_CList<CPoint2D, CPoint2D&>;

// One end of an open loop: side 0 its first point, side 1 its last.
struct LoopEnd {
    CPoint2D pt;
    int nLoop;
    int nSide;
};

// A pairing of two ends, ordered by squared distance, then by the loops (lower index first),
// then by kind: 0 end of the lower loop to start of the higher (and a loop's end to its own
// start), 1 end to end, 2 start to start, 3 start of the lower to end of the higher.
struct PairKey {
    double d2;
    int nLo;
    int nHi;
    int nKind;

    bool operator<(const PairKey& o) const
    {
        return std::tie(d2, nLo, nHi, nKind) < std::tie(o.d2, o.nLo, o.nHi, o.nKind);
    }
};

PairKey MakeKey(const LoopEnd& u, const LoopEnd& v)
{
    const double dx = u.pt.x - v.pt.x;
    const double dy = u.pt.y - v.pt.y;
    const double d2 = dx * dx + dy * dy;
    if (u.nLoop == v.nLoop)
        return {d2, u.nLoop, u.nLoop, 0};
    const LoopEnd& lo = u.nLoop < v.nLoop ? u : v;
    const LoopEnd& hi = u.nLoop < v.nLoop ? v : u;
    const int nKind = lo.nSide == 1 ? (hi.nSide == 0 ? 0 : 1) : (hi.nSide == 0 ? 2 : 3);
    return {d2, lo.nLoop, hi.nLoop, nKind};
}

// A k-d tree over the loop ends that forgets ends as their loops are joined. The tree is an
// implicit one over a permutation of the ends: the range [lo, hi) has its splitting end at
// (lo + hi) / 2, and m_Live of that position counts the range's ends still present, so ranges
// left empty are skipped.
class EndTree {
public:
    explicit EndTree(const std::vector<LoopEnd>& ends)
        : m_Ends(ends), m_Order(ends.size()), m_Pos(ends.size()), m_Axis(ends.size()), m_Live(ends.size()),
          m_Present(ends.size(), true)
    {
        for (std::size_t i = 0; i < ends.size(); ++i)
            m_Order[i] = static_cast<int>(i);
        Build(0, static_cast<int>(ends.size()), 0);
        for (std::size_t i = 0; i < ends.size(); ++i)
            m_Pos[static_cast<std::size_t>(m_Order[i])] = static_cast<int>(i);
    }

    void Remove(int nEnd)
    {
        if (!m_Present[static_cast<std::size_t>(nEnd)])
            return;
        m_Present[static_cast<std::size_t>(nEnd)] = false;
        const int nPos = m_Pos[static_cast<std::size_t>(nEnd)];
        int lo = 0;
        int hi = static_cast<int>(m_Order.size());
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            --m_Live[static_cast<std::size_t>(mid)];
            if (nPos == mid)
                return;
            if (nPos < mid)
                hi = mid;
            else
                lo = mid + 1;
        }
    }

    // The partner of end nEnd with the smallest key below dLimit; -1 when there is none. A loop
    // pairs with itself only when bSelfAllowed says so for its loop.
    int Best(int nEnd, double dLimit, const std::vector<bool>& bSelfAllowed, PairKey& best) const
    {
        Query q{nEnd, m_Ends[static_cast<std::size_t>(nEnd)], dLimit, &bSelfAllowed, -1, {}};
        Search(0, static_cast<int>(m_Order.size()), q);
        best = q.best;
        return q.nBest;
    }

private:
    struct Query {
        int nEnd;
        LoopEnd end;
        double dLimit;
        const std::vector<bool>* pSelfAllowed;
        int nBest;
        PairKey best;
    };

    static double Coord(const CPoint2D& pt, int nAxis) { return nAxis == 0 ? pt.x : pt.y; }

    void Build(int lo, int hi, int nDepth)
    {
        if (hi - lo <= 0)
            return;
        const int mid = lo + (hi - lo) / 2;
        const int nAxis = nDepth % 2;
        std::nth_element(m_Order.begin() + lo, m_Order.begin() + mid, m_Order.begin() + hi,
                         [&](int a, int b) {
                             return Coord(m_Ends[static_cast<std::size_t>(a)].pt, nAxis) <
                                    Coord(m_Ends[static_cast<std::size_t>(b)].pt, nAxis);
                         });
        m_Axis[static_cast<std::size_t>(mid)] = static_cast<char>(nAxis);
        m_Live[static_cast<std::size_t>(mid)] = hi - lo;
        Build(lo, mid, nDepth + 1);
        Build(mid + 1, hi, nDepth + 1);
    }

    void Search(int lo, int hi, Query& q) const
    {
        if (hi - lo <= 0)
            return;
        const int mid = lo + (hi - lo) / 2;
        if (m_Live[static_cast<std::size_t>(mid)] == 0)
            return;
        const int nCand = m_Order[static_cast<std::size_t>(mid)];
        const LoopEnd& cand = m_Ends[static_cast<std::size_t>(nCand)];
        if (m_Present[static_cast<std::size_t>(nCand)] && nCand != q.nEnd &&
            (cand.nLoop != q.end.nLoop || (*q.pSelfAllowed)[static_cast<std::size_t>(cand.nLoop)])) {
            const PairKey key = MakeKey(q.end, cand);
            if (key.d2 < q.dLimit && (q.nBest < 0 || key < q.best)) {
                q.nBest = nCand;
                q.best = key;
            }
        }
        const int nAxis = m_Axis[static_cast<std::size_t>(mid)];
        const double diff = Coord(q.end.pt, nAxis) - Coord(cand.pt, nAxis);
        const bool bLeftFirst = diff < 0.0;
        if (bLeftFirst)
            Search(lo, mid, q);
        else
            Search(mid + 1, hi, q);
        // Ties are searched too: equal distances are decided by the rest of the key.
        const double dBound = q.nBest < 0 ? q.dLimit : q.best.d2;
        if (diff * diff <= dBound) {
            if (bLeftFirst)
                Search(mid + 1, hi, q);
            else
                Search(lo, mid, q);
        }
    }

    const std::vector<LoopEnd>& m_Ends;
    std::vector<int> m_Order;
    std::vector<int> m_Pos;
    std::vector<char> m_Axis;
    std::vector<int> m_Live;
    std::vector<bool> m_Present;
};

struct HeapEntry {
    PairKey key;
    int nEnd;
    int nPartner;

    bool operator>(const HeapEntry& o) const
    {
        if (key < o.key)
            return false;
        if (o.key < key)
            return true;
        return std::tie(nEnd, nPartner) > std::tie(o.nEnd, o.nPartner);
    }
};

// Appends the points of pFrom to pTo, without repeating a point that equals pTo's last one.
void AppendPoints(tagLoopTreeNode* pTo, const tagLoopTreeNode* pFrom)
{
    PointList& to = *pTo->pPointList;
    KS__POSITION pos = pFrom->pPointList->GetHeadPosition();
    if (pos != nullptr && to.GetCount() > 0 && to.GetTail() == pFrom->pPointList->GetAt(pos))
        pFrom->pPointList->GetNext(pos);
    while (pos != nullptr) {
        CPoint2D pt = pFrom->pPointList->GetNext(pos);
        to.AddTail(pt);
    }
}

void CloseLoop(tagLoopTreeNode* pLoop)
{
    CPoint2D first = pLoop->pPointList->GetHead();
    pLoop->pPointList->AddTail(first);
    pLoop->bClosed = 1;
    pLoop->nDirect = JudgeLoopDirection(pLoop->pPointList);
    pLoop->GetBoundBox();
}

int PointCount(const tagLoopTreeNode* pLoop)
{
    return pLoop->pPointList == nullptr ? 0 : pLoop->pPointList->GetCount();
}

} // namespace

void JoinOpenLoops(CLayer* pLayer, double dLimitSquared)
{
    if (pLayer == nullptr)
        return;
    auto& roots = pLayer->m_RootLoopList;

    // Open loops that already end where they start are closed; loops too short to join go.
    std::vector<tagLoopTreeNode*> loops;
    std::vector<KS__POSITION> positions;
    for (KS__POSITION pos = roots.GetHeadPosition(); pos != nullptr;) {
        const KS__POSITION posLoop = pos;
        tagLoopTreeNode* pLoop = roots.GetNext(pos);
        if (pLoop->bClosed)
            continue;
        const int nPoints = PointCount(pLoop);
        const bool bEndsMeet = nPoints > 1 && pLoop->pPointList->GetHead() == pLoop->pPointList->GetTail();
        if (nPoints <= 1 || (bEndsMeet && nPoints <= 2)) {
            roots.RemoveAt(posLoop);
            delete pLoop;
            continue;
        }
        if (bEndsMeet) {
            pLoop->pPointList->RemoveTail();
            CloseLoop(pLoop);
            continue;
        }
        loops.push_back(pLoop);
        positions.push_back(posLoop);
    }

    std::vector<LoopEnd> ends;
    ends.reserve(loops.size() * 2);
    std::vector<bool> bSelfAllowed(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const int nLoop = static_cast<int>(i);
        ends.push_back({loops[i]->pPointList->GetHead(), nLoop, 0});
        ends.push_back({loops[i]->pPointList->GetTail(), nLoop, 1});
        bSelfAllowed[i] = PointCount(loops[i]) >= 3;
    }

    EndTree tree(ends);
    std::vector<bool> bAlive(loops.size(), true);
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<>> heap;
    auto pushBest = [&](int nEnd) {
        PairKey key{};
        const int nPartner = tree.Best(nEnd, dLimitSquared, bSelfAllowed, key);
        if (nPartner >= 0)
            heap.push({key, nEnd, nPartner});
    };
    for (std::size_t e = 0; e < ends.size(); ++e)
        pushBest(static_cast<int>(e));

    // The best pairing of every end is in the heap or has become stale; partners only go away,
    // so a stale entry never ranks behind the true best and the first live pairing popped is the
    // smallest of all.
    while (!heap.empty()) {
        const HeapEntry top = heap.top();
        heap.pop();
        const LoopEnd& u = ends[static_cast<std::size_t>(top.nEnd)];
        const LoopEnd& v = ends[static_cast<std::size_t>(top.nPartner)];
        if (!bAlive[static_cast<std::size_t>(u.nLoop)])
            continue;
        if (!bAlive[static_cast<std::size_t>(v.nLoop)]) {
            pushBest(top.nEnd);
            continue;
        }
        const PairKey& key = top.key;
        tagLoopTreeNode* pLo = loops[static_cast<std::size_t>(key.nLo)];
        bAlive[static_cast<std::size_t>(key.nLo)] = false;
        tree.Remove(2 * key.nLo);
        tree.Remove(2 * key.nLo + 1);
        if (key.nLo == key.nHi) {
            CloseLoop(pLo);
            continue;
        }
        tagLoopTreeNode* pHi = loops[static_cast<std::size_t>(key.nHi)];
        bAlive[static_cast<std::size_t>(key.nHi)] = false;
        tree.Remove(2 * key.nHi);
        tree.Remove(2 * key.nHi + 1);
        switch (key.nKind) {
        case 0:
            AppendPoints(pLo, pHi);
            break;
        case 1:
            pHi->ReverseLoop();
            AppendPoints(pLo, pHi);
            break;
        case 2:
            pLo->ReverseLoop();
            AppendPoints(pLo, pHi);
            break;
        default:
            AppendPoints(pHi, pLo);
            std::swap(pLo->pPointList, pHi->pPointList);
            break;
        }
        pLo->GetBoundBox();
        roots.RemoveAt(positions[static_cast<std::size_t>(key.nHi)]);
        delete pHi;
    }

    if (dLimitSquared < kNoLimit)
        return;
    for (KS__POSITION pos = roots.GetHeadPosition(); pos != nullptr;) {
        const KS__POSITION posLoop = pos;
        tagLoopTreeNode* pLoop = roots.GetNext(pos);
        pLoop->dTolerance = kSolidTolerance;
        pLoop->Optimize();
        if (PointCount(pLoop) < 2) {
            roots.RemoveAt(posLoop);
            delete pLoop;
        } else {
            pLoop->GetBoundBox();
        }
    }
}
