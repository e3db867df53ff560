#include "geometry/FeatureEdgeChain.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// One end of one edge.
struct EndRef {
    const tagVertexNode* pVertex;
    int nEdge;
};

// The ends of all edges sorted by vertex, then by edge index, so that the edges meeting at one
// vertex form one bucket in ascending order. Each bucket keeps a cursor past the edges that are
// no longer candidates: every edge before the one being grown is already final or absorbed, so
// a cursor only ever moves forward and all searches together cost one pass over the ends.
class EndIndex {
public:
    // Fills nFirstBucket / nLastBucket with the bucket of each edge's first and last vertex.
    EndIndex(const std::vector<tagVertexNode*>& first, const std::vector<tagVertexNode*>& last,
             const std::vector<char>& gone, std::vector<int>& nFirstBucket, std::vector<int>& nLastBucket)
        : m_Gone(gone)
    {
        for (size_t i = 0; i < first.size(); ++i) {
            if (first[i] == nullptr)
                continue;
            m_Ends.push_back({first[i], static_cast<int>(i)});
            if (last[i] != first[i])
                m_Ends.push_back({last[i], static_cast<int>(i)});
        }
        std::sort(m_Ends.begin(), m_Ends.end(), [](const EndRef& a, const EndRef& b) {
            return a.pVertex != b.pVertex ? a.pVertex < b.pVertex : a.nEdge < b.nEdge;
        });
        for (size_t k = 0; k < m_Ends.size(); ++k) {
            if (k == 0 || m_Ends[k].pVertex != m_Ends[k - 1].pVertex) {
                m_BucketEnd.push_back(k);
                m_Cursor.push_back(k);
            }
            m_BucketEnd.back() = k + 1;
            const int nBucket = static_cast<int>(m_Cursor.size()) - 1;
            const int nEdge = m_Ends[k].nEdge;
            if (first[nEdge] == m_Ends[k].pVertex)
                nFirstBucket[nEdge] = nBucket;
            if (last[nEdge] == m_Ends[k].pVertex)
                nLastBucket[nEdge] = nBucket;
        }
    }

    // The lowest index of an edge still in play that meets the bucket's vertex; INT_MAX if none.
    int FirstLive(int nBucket)
    {
        size_t& k = m_Cursor[nBucket];
        while (k < m_BucketEnd[nBucket] && m_Gone[m_Ends[k].nEdge] != 0)
            ++k;
        return k < m_BucketEnd[nBucket] ? m_Ends[k].nEdge : INT_MAX;
    }

private:
    std::vector<EndRef> m_Ends;
    std::vector<size_t> m_Cursor;
    std::vector<size_t> m_BucketEnd;
    const std::vector<char>& m_Gone;
};

} // namespace

void ChainFeatureEdges(KS_CArray<CFeatureEdge*, CFeatureEdge*>& edges)
{
    const int nEdges = edges.GetSize();
    const size_t nSize = static_cast<size_t>(nEdges);
    // Ends of every edge as it is now; an edge keeps them until it is grown or absorbed.
    std::vector<tagVertexNode*> first(nSize, nullptr);
    std::vector<tagVertexNode*> last(nSize, nullptr);
    // 1 once an edge is no longer a candidate for absorption: it is being grown, final or gone.
    std::vector<char> gone(nSize, 0);
    for (int i = 0; i < nEdges; ++i) {
        const CFeatureEdge* pEdge = edges[i];
        if (pEdge->GetCount() == 0) {
            gone[i] = 1;
            continue;
        }
        first[i] = pEdge->GetHead();
        last[i] = pEdge->GetTail();
    }
    std::vector<int> firstBucket(nSize, -1);
    std::vector<int> lastBucket(nSize, -1);
    EndIndex index(first, last, gone, firstBucket, lastBucket);

    for (int i = 0; i < nEdges; ++i) {
        if (gone[i] != 0)
            continue;
        gone[i] = 1;
        CFeatureEdge* pEdge = edges[i];
        int nHeadBucket = firstBucket[i];
        int nTailBucket = lastBucket[i];
        for (;;) {
            const int j = std::min(index.FirstLive(nHeadBucket), index.FirstLive(nTailBucket));
            if (j == INT_MAX)
                break;
            const tagVertexNode* f = pEdge->GetHead();
            const tagVertexNode* l = pEdge->GetTail();
            if (f == first[j]) {
                pEdge->AddHead(last[j]);
                nHeadBucket = lastBucket[j];
            } else if (l == first[j]) {
                pEdge->AddTail(last[j]);
                nTailBucket = lastBucket[j];
            } else if (f == last[j]) {
                pEdge->AddHead(first[j]);
                nHeadBucket = firstBucket[j];
            } else {
                pEdge->AddTail(first[j]);
                nTailBucket = firstBucket[j];
            }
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
