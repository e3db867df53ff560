#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Rebalancing and walking steps shared by the vertex and point trees. A node type has pLeft (greater keys),
// pRight (smaller keys) and nBalance (+1 left higher, 0 balanced, -1 right higher).
namespace avl {

// An AVL tree of 2^31 nodes is at most about 45 levels high.
constexpr int kMaxDepth = 96;

enum Side { kLeft, kRight };

// pSubRoot is the link that points to pNode; its left child takes its place.
template <class Node> void RotateLeft(Node* pNode, Node*& pSubRoot)
{
    Node* pChild = pNode->pLeft;
    pNode->pLeft = pChild->pRight;
    pChild->pRight = pNode;
    pSubRoot = pChild;
}

// pSubRoot is the link that points to pNode; its right child takes its place.
template <class Node> void RotateRight(Node* pNode, Node*& pSubRoot)
{
    Node* pChild = pNode->pRight;
    pNode->pRight = pChild->pLeft;
    pChild->pLeft = pNode;
    pSubRoot = pChild;
}

// The left side of pSubRoot became two levels higher.
template <class Node> void BalanceRight(Node*& pSubRoot)
{
    Node* pNode = pSubRoot;
    Node* pLeft = pNode->pLeft;
    if (pLeft->nBalance == 1) {
        pNode->nBalance = 0;
        pLeft->nBalance = 0;
        RotateLeft(pNode, pSubRoot);
        return;
    }
    Node* pInner = pLeft->pRight;
    pNode->nBalance = pInner->nBalance == 1 ? -1 : 0;
    pLeft->nBalance = pInner->nBalance == -1 ? 1 : 0;
    pInner->nBalance = 0;
    RotateRight(pLeft, pNode->pLeft);
    RotateLeft(pNode, pSubRoot);
}

// The right side of pSubRoot became two levels higher.
template <class Node> void BalanceLeft(Node*& pSubRoot)
{
    Node* pNode = pSubRoot;
    Node* pRight = pNode->pRight;
    if (pRight->nBalance == -1) {
        pNode->nBalance = 0;
        pRight->nBalance = 0;
        RotateRight(pNode, pSubRoot);
        return;
    }
    Node* pInner = pRight->pLeft;
    pNode->nBalance = pInner->nBalance == -1 ? 1 : 0;
    pRight->nBalance = pInner->nBalance == 1 ? -1 : 0;
    pInner->nBalance = 0;
    RotateLeft(pRight, pNode->pRight);
    RotateRight(pNode, pSubRoot);
}

// All nodes of the subtree in the order right subtree, left subtree, node: every node comes
// after its children, so the list can free the nodes or re-insert them one by one. nNodes, when
// the caller knows how many the subtree holds, spares the list its growing.
template <class Node> std::vector<Node*> CollectRightLeftNode(Node* pRoot, std::size_t nNodes = 0)
{
    std::vector<Node*> order;
    order.reserve(nNodes);
    std::vector<Node*> stack;
    if (pRoot != nullptr)
        stack.push_back(pRoot);
    while (!stack.empty()) {
        Node* pNode = stack.back();
        stack.pop_back();
        order.push_back(pNode);
        if (pNode->pRight != nullptr)
            stack.push_back(pNode->pRight);
        if (pNode->pLeft != nullptr)
            stack.push_back(pNode->pLeft);
    }
    std::reverse(order.begin(), order.end());
    return order;
}

// The search path of one insertion: the links it followed and the side taken at each.
template <class Node> struct Path {
    Node** links[kMaxDepth];
    Side sides[kMaxDepth];
    int nDepth = 0;
    // After Rebalance: the node at whose place the tree was rotated and its depth (the root's is
    // 0), or null and -1 when no rotation was needed. Only paths through that node changed.
    Node* pRotated = nullptr;
    int nRotatedDepth = -1;

    void Push(Node** ppLink, Side side)
    {
        links[nDepth] = ppLink;
        sides[nDepth] = side;
        ++nDepth;
    }

    // After a new leaf was linked at the end of the path: updates the balances on the way back
    // up and makes the one rotation an insertion can need.
    void Rebalance()
    {
        for (int i = nDepth - 1; i >= 0; --i) {
            Node*& pSub = *links[i];
            const int nGrow = sides[i] == kLeft ? 1 : -1;
            if (pSub->nBalance == -nGrow) {
                pSub->nBalance = 0;
                return;
            }
            if (pSub->nBalance == 0) {
                pSub->nBalance = nGrow;
                continue;
            }
            pRotated = pSub;
            nRotatedDepth = i;
            if (nGrow == 1)
                BalanceRight(pSub);
            else
                BalanceLeft(pSub);
            return;
        }
    }
};

} // namespace avl
