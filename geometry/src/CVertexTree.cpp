#include "geometry/CVertexTree.h"

#include "AvlTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace {

// Nodes in the first block of a tree.
constexpr int kFirstNodeBlock = 16;

// Distance by which a rebuild moves a node apart from an equal one, in tolerances.
constexpr double kApartTolerances = 3.0;

// The comparison of CompareVertex(n, p) with tolerance t, where every reader's corner passes
// about twenty times: kept inline in the search loop.
inline COMPARE CompareWithin(const CPoint3D& n, CPoint3D& p, double t)
{
    const double dz = n.z - p.z;
    if (dz > t)
        return COMPARE_GREATER;
    if (dz < -t)
        return COMPARE_LESS;
    p.z = n.z;
    const double dy = n.y - p.y;
    if (dy > t)
        return COMPARE_GREATER;
    if (dy < -t)
        return COMPARE_LESS;
    const double dx = n.x - p.x;
    if (dx > t)
        return COMPARE_GREATER;
    if (dx < -t)
        return COMPARE_LESS;
    return COMPARE_EQUAL;
}

// The descent of a search for p with tolerance t from the link ppLink (the root's): the link that
// holds the node equal to p, or the empty link where p's node belongs; p.z snaps on the way.
// Every link passed goes to pass with the side taken below its node.
template <typename Pass> tagVertexNode** Descend(tagVertexNode** ppLink, CPoint3D& p, double t, Pass pass)
{
    while (tagVertexNode* n = *ppLink) {
        const double dz = n->z - p.z;
        bool bRight = dz > t;
        // Nearly every level is decided by z alone; its side is then chosen without a branch,
        // since which side a corner goes is as good as random.
        if (!(std::fabs(dz) > t)) {
            const COMPARE order = CompareWithin(*n, p, t);
            if (order == COMPARE_EQUAL)
                return ppLink;
            bRight = order == COMPARE_GREATER;
        }
        pass(ppLink, bRight ? avl::kRight : avl::kLeft);
        ppLink = bRight ? &n->pRight : &n->pLeft;
    }
    return ppLink;
}

// A mix of the bits of p's coordinates, which places p among the recent corners. Coordinates
// that differ only in their exponent (0.5, 1, 2) differ only in high bits, which the final
// steps bring down to the low ones.
std::uint32_t RecentHash(const CPoint3D& p)
{
    std::uint64_t h = 0;
    for (const double v : {p.x, p.y, p.z})
        h = (h ^ std::bit_cast<std::uint64_t>(v)) * 0x9E3779B97F4A7C15u;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9u;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
}

// Equal to the last bit: a bracket gives back -0.0 where it found -0.0.
bool SameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Nodes of the subtree in the order node, right subtree, left subtree.
template <typename Visit> void VisitNodeRightLeft(tagVertexNode* pRoot, Visit visit)
{
    std::vector<tagVertexNode*> stack;
    if (pRoot != nullptr)
        stack.push_back(pRoot);
    while (!stack.empty()) {
        tagVertexNode* pNode = stack.back();
        stack.pop_back();
        if (pNode->pLeft != nullptr)
            stack.push_back(pNode->pLeft);
        if (pNode->pRight != nullptr)
            stack.push_back(pNode->pRight);
        visit(pNode);
    }
}

} // namespace

CVertexTree::CVertexTree()
    : pRoot(nullptr), nCounter(0), dTolerance(1e-4), dTolerance2(1e-4), m_Nodes(kFirstNodeBlock),
      m_pZCompRoot(nullptr), m_nZCompCounter(0), m_bZCompOpen(false), m_bZCompGrown(false)
{
}

CVertexTree::~CVertexTree()
{
    ReleaseVertexNode();
}

tagVertexNode* CVertexTree::FindNode(CPoint3D& p)
{
    return *Descend(&pRoot, p, dTolerance, [](tagVertexNode**, avl::Side) {});
}

tagVertexNode* CVertexTree::AddNode(CPoint3D& p)
{
    const double x = p.x, y = p.y, z = p.z;
    if (m_pRecent == nullptr) {
        // Most corners of a mesh repeat a vertex, so the search first runs without noting its
        // path. A new vertex is then placed by the same search again from the same point: the
        // descent depends only on the tree and the point, so it takes the same turns and snaps
        // alike.
        if (tagVertexNode* pFound = FindNode(p))
            return pFound;
        p.x = x;
        p.y = y;
        p.z = z;
        return InsertToTree(p, nullptr);
    }
    if (tagVertexNode* pRepeated = FindRecentCorner(p))
        return pRepeated;
    // A reader's corner: the path is noted anyway, to be remembered, and places a new vertex.
    avl::Path<tagVertexNode> path;
    tagVertexNode** ppLink =
        Descend(&pRoot, p, dTolerance,
                [&path](tagVertexNode** ppPassed, avl::Side side) { path.Push(ppPassed, side); });
    tagVertexNode* pNode = *ppLink;
    if (pNode == nullptr) {
        pNode = LinkNode(p, nullptr, ppLink, path);
        if (path.pRotated != nullptr)
            return pNode;
    }
    RememberCorner(CPoint3D(x, y, z), path, pNode);
    return pNode;
}

void CVertexTree::BeginRepeatedCorners()
{
    m_pRecent = std::make_unique<RecentCorners>();
}

void CVertexTree::EndRepeatedCorners()
{
    m_pRecent.reset();
}

tagVertexNode* CVertexTree::FindRecentCorner(CPoint3D& p)
{
    RecentCorners& recent = *m_pRecent;
    RecentCorner& corner = recent.corners[RecentHash(p) % kRecentCorners];
    if (corner.pNode == nullptr || corner.x != p.x || corner.y != p.y || corner.z != p.z)
        return nullptr;
    // A node on a path that no rotation touched still lies at the depth the path gives it, so
    // a path passed a rotated node exactly when it holds that node at its depth.
    if (recent.nRotations - corner.nRotationsSeen > kRotationLog) {
        corner.pNode = nullptr;
        return nullptr;
    }
    for (unsigned n = corner.nRotationsSeen; n != recent.nRotations; ++n) {
        const Rotation& rotation = recent.rotations[n % kRotationLog];
        if (rotation.nDepth < corner.nDepth && corner.pPath[rotation.nDepth] == rotation.pNode) {
            corner.pNode = nullptr;
            return nullptr;
        }
    }
    corner.nRotationsSeen = recent.nRotations;
    p.z = corner.pNode->z;
    return corner.pNode;
}

void CVertexTree::RememberCorner(const CPoint3D& p, const avl::Path<tagVertexNode>& path,
                                 tagVertexNode* pNode)
{
    if (path.nDepth >= kRecentPathDepth)
        return;
    RecentCorner& corner = m_pRecent->corners[RecentHash(p) % kRecentCorners];
    corner.x = p.x;
    corner.y = p.y;
    corner.z = p.z;
    corner.pNode = pNode;
    corner.nRotationsSeen = m_pRecent->nRotations;
    corner.nDepth = path.nDepth + 1;
    for (int i = 0; i < path.nDepth; ++i)
        corner.pPath[i] = *path.links[i];
    corner.pPath[path.nDepth] = pNode;
}

tagVertexNode* CVertexTree::InsertToTree(CPoint3D& p, tagVertexNode* pMoving)
{
    avl::Path<tagVertexNode> path;
    for (;;) {
        tagVertexNode** ppLink =
            Descend(&pRoot, p, dTolerance,
                    [&path](tagVertexNode** ppPassed, avl::Side side) { path.Push(ppPassed, side); });
        if (*ppLink == nullptr)
            return LinkNode(p, pMoving, ppLink, path);
        if (pMoving == nullptr)
            return *ppLink;
        // Keep the moving node apart. Its new position may equal a node that the descent passed
        // on its other side (several vertices collapsed onto one point), so the search starts
        // again from the root; x grows by at least two tolerances each time.
        p.x = (*ppLink)->x + kApartTolerances * dTolerance;
        path.nDepth = 0;
    }
}

tagVertexNode* CVertexTree::LinkNode(const CPoint3D& p, tagVertexNode* pMoving, tagVertexNode** ppLink,
                                     avl::Path<tagVertexNode>& path)
{
    tagVertexNode* pNew = pMoving;
    if (pNew == nullptr) {
        pNew = m_Nodes.Make(p);
        pNew->nSerial = nCounter;
        if (m_bZCompOpen)
            m_bZCompGrown = true;
    }
    *ppLink = pNew;
    ++nCounter;
    box += static_cast<const CPoint3D&>(*pNew);
    path.Rebalance();
    // A new leaf changes no path that ended at a node; a rotation changes those through the
    // rotated node.
    if (m_pRecent != nullptr && path.pRotated != nullptr)
        m_pRecent->rotations[m_pRecent->nRotations++ % kRotationLog] = {path.pRotated, path.nRotatedDepth};
    return pNew;
}

void CVertexTree::RotateLeft(tagVertexNode* pNode, tagVertexNode*& pSubRoot)
{
    avl::RotateLeft(pNode, pSubRoot);
}

void CVertexTree::RotateRight(tagVertexNode* pNode, tagVertexNode*& pSubRoot)
{
    avl::RotateRight(pNode, pSubRoot);
}

void CVertexTree::BalanceRight(tagVertexNode*& pSubRoot)
{
    avl::BalanceRight(pSubRoot);
}

void CVertexTree::BalanceLeft(tagVertexNode*& pSubRoot)
{
    avl::BalanceLeft(pSubRoot);
}

CBoundBox3D CVertexTree::GetBoundBox(const double m[4][4]) const
{
    CBoundBox3D result;
    GetBoundBox(pRoot, result, m);
    return result;
}

void CVertexTree::GetBoundBox(CBoundBox3D& boxOut, const double m[4][4]) const
{
    boxOut = GetBoundBox(m);
}

void CVertexTree::GetBoundBox(const tagVertexNode* pNode, CBoundBox3D& boxOut, const double m[4][4])
{
    if (pNode == nullptr)
        return;
    CPoint3D pt(pNode->x, pNode->y, pNode->z);
    if (m != nullptr)
        pt.Transform(m);
    boxOut += pt;
    GetBoundBox(pNode->pRight, boxOut, m);
    GetBoundBox(pNode->pLeft, boxOut, m);
}

void CVertexTree::Transform(const double m[4][4])
{
    ForgetZCompensate();
    Transform(pRoot, m);
    ReBuildTree();
}

void CVertexTree::Transform(tagVertexNode* pNode, const double m[4][4])
{
    if (pNode == nullptr)
        return;
    pNode->CPoint3D::Transform(m);
    Transform(pNode->pRight, m);
    Transform(pNode->pLeft, m);
}

void CVertexTree::Transfer(const double d[3])
{
    EndRepeatedCorners();
    const CPoint3D shift(d[0], d[1], d[2]);
    Transfer(pRoot, d);
    box.ptMin += shift;
    box.ptMax += shift;
    // A move keeps the order, so an open compensation bracket moves along and still restores.
    for (SavedPosition& saved : m_ZCompMoved) {
        saved.x += d[0];
        saved.z += d[2];
    }
    m_ZCompBox.ptMin += shift;
    m_ZCompBox.ptMax += shift;
}

void CVertexTree::Transfer(tagVertexNode* pNode, const double d[3])
{
    if (pNode == nullptr)
        return;
    pNode->x += d[0];
    pNode->y += d[1];
    pNode->z += d[2];
    Transfer(pNode->pRight, d);
    Transfer(pNode->pLeft, d);
}

void CVertexTree::ExchangeXYZ(int nMode)
{
    ForgetZCompensate();
    ExchangeXYZ(pRoot, nMode);
    ReBuildTree();
}

void CVertexTree::ExchangeXYZ(tagVertexNode* pNode, int nMode)
{
    if (pNode == nullptr)
        return;
    if (nMode == 1)
        std::swap(pNode->x, pNode->z);
    else if (nMode == 2)
        std::swap(pNode->y, pNode->z);
    else if (nMode == 3)
        std::swap(pNode->x, pNode->y);
    ExchangeXYZ(pNode->pRight, nMode);
    ExchangeXYZ(pNode->pLeft, nMode);
}

void CVertexTree::ReBuildTree()
{
    EndRepeatedCorners();
    if (pRoot == nullptr)
        return;
    const std::vector<tagVertexNode*> order = avl::CollectRightLeftNode(pRoot, m_Nodes.Count());
    pRoot = nullptr;
    nCounter = 0;
    box = CBoundBox3D();
    for (tagVertexNode* pNode : order) {
        pNode->pLeft = nullptr;
        pNode->pRight = nullptr;
        pNode->nBalance = 0;
        const double x = pNode->x;
        const double z = pNode->z;
        InsertToTree(*pNode, pNode);
        if (m_bZCompOpen && !(SameBits(x, pNode->x) && SameBits(z, pNode->z)))
            RememberPosition(pNode, x, z);
    }
}

void CVertexTree::ReleaseAll()
{
    EndRepeatedCorners();
    ForgetZCompensate();
    ReleaseVertexNode();
    pRoot = nullptr;
}

void CVertexTree::ReserveForFacets(int nFacets)
{
    if (nFacets <= 0)
        return;
    // A closed mesh has about half as many vertices as facets, six facets at a vertex; every
    // facet is listed at its three corners, and the arrays take a few places more than they
    // hold (those of four or five facets have room for four or six).
    const auto nCount = static_cast<std::size_t>(nFacets);
    m_Nodes.Reserve(nCount / 2);
    m_Incident.Reserve(3 * nCount + nCount / 8);
}

void CVertexTree::AddIncidentFacet(tagVertexNode* pNode, CFacet* pFacet)
{
    m_Incident.Append(pNode, pFacet);
}

void CVertexTree::ReleaseVertexNode()
{
    // The nodes' arrays are the tree's, freed in one go, not the nodes' own.
    m_Nodes.ForEach([](tagVertexNode& node) {
        node.ppFacets = nullptr;
        node.nFacetCount = 0;
    });
    m_Nodes.Release();
    m_Incident.Release();
}

void CVertexTree::ZCompensate(tagVertexNode* pNode, double dAmount)
{
    EndRepeatedCorners();
    if (!m_bZCompOpen) {
        ForgetZCompensate();
        const std::size_t nNodes = m_Nodes.Count();
        m_ZCompLinks.reserve(nNodes);
        m_ZCompBalance.reserve(nNodes);
        m_Nodes.ForEach([this](tagVertexNode& node) {
            m_ZCompLinks.push_back({node.pLeft, node.pRight});
            m_ZCompBalance.push_back(static_cast<signed char>(node.nBalance));
            // A lift left from before is taken off on resume like the bracket's own: the
            // vertex goes back to where it is now.
            if (node.dZComp != 0.0)
                m_ZCompMoved.push_back({&node, node.x, node.z});
        });
        m_pZCompRoot = pRoot;
        m_nZCompCounter = nCounter;
        m_ZCompBox = box;
        m_bZCompOpen = true;
    }
    auto lift = [this, dAmount](tagVertexNode* pLifted) {
        const double z = pLifted->z;
        pLifted->CalZCompensate(dAmount);
        if (pLifted->dZComp != 0.0 || !SameBits(z, pLifted->z))
            RememberPosition(pLifted, pLifted->x, z);
    };
    // The tree holds every node it made, so the whole tree is lifted in the order the nodes lie
    // in memory rather than by chasing the links; a lift depends on no other vertex.
    if (pNode == pRoot)
        m_Nodes.ForEach([&lift](tagVertexNode& node) { lift(&node); });
    else
        VisitNodeRightLeft(pNode, lift);
}

void CVertexTree::RememberPosition(tagVertexNode* pNode, double x, double z)
{
    if (m_bZCompGrown && m_Nodes.IndexOf(pNode) >= m_ZCompLinks.size())
        return;
    m_ZCompMoved.push_back({pNode, x, z});
}

bool CVertexTree::ResumeZCompensate(tagVertexNode* pNode)
{
    EndRepeatedCorners();
    VisitNodeRightLeft(pNode, [](tagVertexNode* pLifted) {
        pLifted->z -= pLifted->dZComp;
        pLifted->dZComp = 0.0;
    });
    if (!m_bZCompOpen)
        return false;
    const bool bWhole = !m_bZCompGrown;
    // Newest first, so that a vertex moved more than once ends where it was before the first.
    for (auto it = m_ZCompMoved.rbegin(); it != m_ZCompMoved.rend(); ++it) {
        it->pNode->x = it->x;
        it->pNode->z = it->z;
    }
    std::size_t k = 0;
    m_Nodes.ForEach([&](tagVertexNode& node) {
        if (k < m_ZCompLinks.size()) {
            node.dZComp = 0.0;
            if (bWhole) {
                node.pLeft = m_ZCompLinks[k].pLeft;
                node.pRight = m_ZCompLinks[k].pRight;
                node.nBalance = m_ZCompBalance[k];
            }
        }
        ++k;
    });
    if (bWhole) {
        pRoot = m_pZCompRoot;
        nCounter = m_nZCompCounter;
        box = m_ZCompBox;
    }
    ForgetZCompensate();
    return bWhole;
}

void CVertexTree::ForgetZCompensate()
{
    m_ZCompLinks.clear();
    m_ZCompLinks.shrink_to_fit();
    m_ZCompBalance.clear();
    m_ZCompBalance.shrink_to_fit();
    m_ZCompMoved.clear();
    m_ZCompMoved.shrink_to_fit();
    m_pZCompRoot = nullptr;
    m_bZCompOpen = false;
    m_bZCompGrown = false;
}

void CVertexTree::FindSuspendPoint(KS_CList<void*, void*>& list, int nMode) const
{
    FindSuspendPoint(pRoot, list, nMode);
}

void CVertexTree::FindSuspendPoint(tagVertexNode* pNode, KS_CList<void*, void*>& list, int nMode)
{
    if (pNode == nullptr)
        return;
    if (pNode->IsSuspendPoint(nMode) != 0)
        list.AddTail(pNode);
    FindSuspendPoint(pNode->pRight, list, nMode);
    FindSuspendPoint(pNode->pLeft, list, nMode);
}

void CVertexTree::SetPointID(int nStart)
{
    SetPointID(pRoot, nStart);
}

void CVertexTree::SetPointID(tagVertexNode* pNode, int& nNext)
{
    if (pNode == nullptr)
        return;
    pNode->nFileID = nNext++;
    SetPointID(pNode->pRight, nNext);
    SetPointID(pNode->pLeft, nNext);
}

void CVertexTree::SavePoint(std::FILE* pFile, unsigned& nCounter)
{
    SavePoint(pRoot, pFile, nCounter);
}

void CVertexTree::SavePoint(tagVertexNode* pNode, std::FILE* pFile, unsigned& nCounter)
{
    if (pNode == nullptr)
        return;
    pNode->nFileID = static_cast<int>(nCounter++);
    const float coords[3] = {static_cast<float>(pNode->x), static_cast<float>(pNode->y),
                             static_cast<float>(pNode->z)};
    std::fwrite(coords, sizeof(float), 3, pFile);
    SavePoint(pNode->pRight, pFile, nCounter);
    SavePoint(pNode->pLeft, pFile, nCounter);
}

COMPARE CVertexTree::CompareVertex(const CPoint3D& p, CPoint3D& q) const
{
    return CompareWithin(p, q, dTolerance);
}

COMPARE CVertexTree::CompareVertex(const tagVertexNode* p, tagVertexNode* q) const
{
    const COMPARE result = CompareVertex(static_cast<const CPoint3D&>(*p), static_cast<CPoint3D&>(*q));
    if (result != COMPARE_EQUAL)
        return result;
    q->x = p->x + kApartTolerances * dTolerance;
    return COMPARE_LESS;
}
