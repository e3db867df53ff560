#include "geometry/CPointTree.h"

#include "AvlTree.h"

#include <vector>

namespace {

// Points whose coordinates differ by no more than this compare equal.
constexpr double kTolerance = 1e-6;
// Move that keeps an added point apart from an equal one.
constexpr double kApart = 1e-5;

// All nodes of the subtree, right subtree before left subtree before the node.
std::vector<tagPointNode*> CollectRightLeftNode(tagPointNode* pRoot)
{
    std::vector<tagPointNode*> order;
    std::vector<tagPointNode*> stack;
    if (pRoot != nullptr)
        stack.push_back(pRoot);
    while (!stack.empty()) {
        tagPointNode* pNode = stack.back();
        stack.pop_back();
        order.push_back(pNode);
        if (pNode->pRight != nullptr)
            stack.push_back(pNode->pRight);
        if (pNode->pLeft != nullptr)
            stack.push_back(pNode->pLeft);
    }
    return {order.rbegin(), order.rend()};
}

} // namespace

CPointTree::CPointTree() : pRoot(nullptr), nCount(0) {}

CPointTree::~CPointTree()
{
    ReleasePointNode(pRoot);
}

tagPointNode* CPointTree::AddNode(CPoint2D& p)
{
    auto* pNode = new tagPointNode(p);
    InsertToTree(pNode, true);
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
        const CPoint2D& q = *n;
        avl::Side side;
        if (q.y - p.y > kTolerance) {
            side = avl::kRight;
        } else if (q.y - p.y < -kTolerance) {
            side = avl::kLeft;
        } else {
            p.y = q.y;
            if (q.x - p.x > kTolerance) {
                side = avl::kRight;
            } else if (q.x - p.x < -kTolerance) {
                side = avl::kLeft;
            } else if (bMoveEqual) {
                // Now greater than n: on n's left, where a search for it will look.
                p.x += kApart;
                side = avl::kLeft;
            } else {
                side = avl::kRight;
            }
        }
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
    ReleasePointNode(pRoot);
    pRoot = nullptr;
}

void CPointTree::ReleasePointNode(tagPointNode* pNode)
{
    for (tagPointNode* pDone : CollectRightLeftNode(pNode))
        delete pDone;
}

void CPointTree::ReBuildTree()
{
    const std::vector<tagPointNode*> order = CollectRightLeftNode(pRoot);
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
    for (tagPointNode* pNode : CollectRightLeftNode(pRoot))
        pNode->Transform(m);
    ReBuildTree();
}

void CPointTree::Transfer(const double d[2])
{
    const CPoint2D shift(d[0], d[1]);
    box.ptMin += shift;
    box.ptMax += shift;
    for (tagPointNode* pNode : CollectRightLeftNode(pRoot))
        *pNode += shift;
}

COMPARE CPointTree::ComparePoint(const tagPointNode* a, tagPointNode* b)
{
    const CPoint2D& p = *a;
    CPoint2D& q = *b;
    if (p.y - q.y > kTolerance)
        return COMPARE_GREATER;
    if (p.y - q.y < -kTolerance)
        return COMPARE_LESS;
    q.y = p.y;
    if (p.x - q.x > kTolerance)
        return COMPARE_GREATER;
    if (p.x - q.x < -kTolerance)
        return COMPARE_LESS;
    return COMPARE_GREATER;
}

COMPARE CPointTree::CompareVertex(const CPoint2D& p, CPoint2D& q)
{
    if (p.y - q.y > kTolerance)
        return COMPARE_GREATER;
    if (p.y - q.y < -kTolerance)
        return COMPARE_LESS;
    q.y = p.y;
    if (p.x - q.x > kTolerance)
        return COMPARE_GREATER;
    if (p.x - q.x < -kTolerance)
        return COMPARE_LESS;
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
