/*
 * Keeps points in a balanced tree ordered by y, then x, within a tolerance. Nodes live in blocks
 * that stay put as more are added, so the links and the pointers AddNode returns remain valid
 * until the nodes are ended. An insertion compares its way down from the root, may adjust the new
 * point on the way, and then rebalances along the recorded path. Transform can change the order
 * and so rebuilds the tree, while Transfer keeps the links.
 */
#include "geometry/CPointTree.h"

#include "AvlTree.h"

#include <memory>
#include <new>
#include <vector>

namespace {

// Points whose coordinates differ by no more than this compare equal.
constexpr double kTolerance = 1e-6;
// Move that keeps an added point apart from an equal one.
constexpr double kApart = 1e-5;

// Orders p against q, y first (q.y takes p.y when they agree), then x.
COMPARE Order(const CPoint2D& p, CPoint2D& q)
{
    if (p.y - q.y > kTolerance)
        return COMPARE_GREATER;
    if (p.y - q.y < -kTolerance)
        return COMPARE_LESS;
    // Done even when x then decides, so the rest of the descent and the stored node use the
    // snapped value: 2.0000005 met against 2.0 becomes 2.0.
    q.y = p.y;
    if (p.x - q.x > kTolerance)
        return COMPARE_GREATER;
    if (p.x - q.x < -kTolerance)
        return COMPARE_LESS;
    return COMPARE_EQUAL;
}

} // namespace

CPointTree::CPointTree() : pRoot(nullptr), nCount(0) {}

CPointTree::~CPointTree()
{
    EndNodes();
}

tagPointNode* CPointTree::NewNode(const CPoint2D& p)
{
    const std::size_t nBlock = m_nNodes / kBlockNodes;
    // Blocks outlive EndNodes, so a new one is needed only when the count has run past those
    // already held.
    if (nBlock == m_Blocks.size())
        m_Blocks.push_back(std::make_unique_for_overwrite<Block>());
    std::byte* pSlot = m_Blocks[nBlock]->storage + (m_nNodes % kBlockNodes) * sizeof(tagPointNode);
    tagPointNode* pNode = ::new (pSlot) tagPointNode(p);
    ++m_nNodes;
    return pNode;
}

void CPointTree::EndNodes()
{
    // The nodes were built by placement new, so their destructors must be run by hand; the storage
    // stays for reuse.
    for (std::size_t k = 0; k < m_nNodes; ++k)
        std::destroy_at(std::launder(reinterpret_cast<tagPointNode*>(m_Blocks[k / kBlockNodes]->storage +
                                                                    (k % kBlockNodes) * sizeof(tagPointNode))));
    m_nNodes = 0;
}

tagPointNode* CPointTree::AddNode(CPoint2D& p)
{
    tagPointNode* pNode = NewNode(p);
    InsertToTree(pNode, true);
    // Insertion may have snapped y or moved x, so the caller gets the coordinates actually stored.
    p = *pNode;
    return pNode;
}

void CPointTree::InsertToTree(tagPointNode* pNode, bool bMoveEqual)
{
    CPoint2D& p = *pNode;
    avl::Path<tagPointNode> path;
    tagPointNode** ppLink = &pRoot;
    while (*ppLink != nullptr) {
        tagPointNode* n = *ppLink;
        // Without bMoveEqual an equal node compares greater and the new one goes right unmoved.
        const COMPARE order = bMoveEqual ? CompareVertex(*n, p) : ComparePoint(n, pNode);
        // The order is that of the tree's node against the new one, so smaller points lie to the
        // right.
        const avl::Side side = order == COMPARE_GREATER ? avl::kRight : avl::kLeft;
        path.Push(ppLink, side);
        ppLink = side == avl::kLeft ? &n->pLeft : &n->pRight;
    }
    *ppLink = pNode;
    ++nCount;
    box += p;
    path.Rebalance();
}

void CPointTree::ReleaseAll()
{
    EndNodes();
    pRoot = nullptr;
}

void CPointTree::ReBuildTree()
{
    // The pointers are gathered before any link is cleared. The same nodes are linked again, and
    // InsertToTree regrows the count and box.
    const std::vector<tagPointNode*> order = avl::CollectRightLeftNode(pRoot);
    pRoot = nullptr;
    nCount = 0;
    box = CBoundBox2D();
    for (tagPointNode* pNode : order) {
        pNode->pLeft = nullptr;
        pNode->pRight = nullptr;
        pNode->nBalance = 0;
        InsertToTree(pNode, false);
    }
}

void CPointTree::Transform(const double m[3][3])
{
    for (tagPointNode* pNode : avl::CollectRightLeftNode(pRoot))
        pNode->Transform(m);
    ReBuildTree();
}

void CPointTree::Transfer(const double d[2])
{
    const CPoint2D shift(d[0], d[1]);
    box.ptMin += shift;
    box.ptMax += shift;
    for (tagPointNode* pNode : avl::CollectRightLeftNode(pRoot))
        *pNode += shift;
}

COMPARE CPointTree::ComparePoint(const tagPointNode* a, tagPointNode* b)
{
    const COMPARE order = Order(*a, *b);
    return order == COMPARE_EQUAL ? COMPARE_GREATER : order;
}

COMPARE CPointTree::CompareVertex(const CPoint2D& p, CPoint2D& q)
{
    const COMPARE order = Order(p, q);
    if (order != COMPARE_EQUAL)
        return order;
    // The step exceeds the tolerance, so the point now differs from p; a further match below moves
    // it again. Adding x = 1 three times at one y stores 1, 1.00001 and 1.00002.
    q.x += kApart;
    return COMPARE_LESS;
}

void CPointTree::RotateLeft(tagPointNode* pNode, tagPointNode*& pSubRoot)
{
    avl::RotateLeft(pNode, pSubRoot);
}

void CPointTree::RotateRight(tagPointNode* pNode, tagPointNode*& pSubRoot)
{
    avl::RotateRight(pNode, pSubRoot);
}

void CPointTree::BalanceLeft(tagPointNode*& pSubRoot)
{
    avl::BalanceLeft(pSubRoot);
}

void CPointTree::BalanceRight(tagPointNode*& pSubRoot)
{
    avl::BalanceRight(pSubRoot);
}
