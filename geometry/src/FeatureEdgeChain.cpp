#include "geometry/FeatureEdgeChain.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

namespace {

// The edges that have one vertex as an end, by ascending array index. Removed edges stay listed
// and are skipped: every edge before the one being grown is already final or gone, so the cursor
// only moves forward.
struct EndBucket {
    std::vector<int> edges;
    size_t nCursor = 0;
};

class EndIndex {
public:
    EndIndex(const std::vector<tagVertexNode*>& first, const std::vector<tagVertexNode*>& last,
             const std::vector<char>& gone)
        : m_Gone(gone)
    {
        m_Buckets.reserve(first.size() * 2);
        for (size_t i = 0; i < first.size(); ++i) {
            if (first[i] == nullptr)
                continue;
            m_Buckets[first[i]].edges.push_back(static_cast<int>(i));
            if (last[i] != first[i])
                m_Buckets[last[i]].edges.push_back(static_cast<int>(i));
        }
    }

    // The lowest index of an edge still in play that has v as an end; INT_MAX when none.
    int FirstLive(const tagVertexNode* v)
    {
        const auto it = m_Buckets.find(v);
        if (it == m_Buckets.end())
            return INT_MAX;
        EndBucket& bucket = it->second;
        while (bucket.nCursor < bucket.edges.size() && m_Gone[bucket.edges[bucket.nCursor]] != 0)
            ++bucket.nCursor;
        return bucket.nCursor < bucket.edges.size() ? bucket.edges[bucket.nCursor] : INT_MAX;
    }

private:
    std::unordered_map<const tagVertexNode*, EndBucket> m_Buckets;
    const std::vector<char>& m_Gone;
};

} // namespace

void ChainFeatureEdges(KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges)
{
    const int nEdges = edges.GetSize();
    // Ends of every edge as it is now; an edge keeps them until it is grown or absorbed.
    std::vector<tagVertexNode*> first(static_cast<size_t>(nEdges), nullptr);
    std::vector<tagVertexNode*> last(static_cast<size_t>(nEdges), nullptr);
    // 1 once an edge is no longer a candidate for absorption: it is being grown, final or gone.
    std::vector<char> gone(static_cast<size_t>(nEdges), 0);
    for (int i = 0; i < nEdges; ++i) {
        const CFeatureEdge* pEdge = edges[i];
        if (pEdge->GetCount() == 0) {
            gone[i] = 1;
            continue;
        }
        first[i] = pEdge->GetHead();
        last[i] = pEdge->GetTail();
    }
    EndIndex index(first, last, gone);

    for (int i = 0; i < nEdges; ++i) {
        if (gone[i] != 0)
            continue;
        gone[i] = 1;
        CFeatureEdge* pEdge = edges[i];
        for (;;) {
            tagVertexNode* f = pEdge->GetHead();
            tagVertexNode* l = pEdge->GetTail();
            const int j = std::min(index.FirstLive(f), index.FirstLive(l));
            if (j == INT_MAX)
                break;
            tagVertexNode* t = first[j];
            tagVertexNode* u = last[j];
            if (f == t)
                pEdge->AddHead(u);
            else if (l == t)
                pEdge->AddTail(u);
            else if (f == u)
                pEdge->AddHead(t);
            else
                pEdge->AddTail(t);
            gone[j] = 1;
            delete edges[j];
            edges[j] = nullptr;
        }
    }

    int nKept = 0;
    for (int i = 0; i < nEdges; ++i) {
        if (edges[i] != nullptr)
            edges[nKept++] = edges[i];
    }
    edges.SetSize(nKept);
}
