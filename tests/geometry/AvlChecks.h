#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// Checks the AVL invariants and the descending order (left greater) of a subtree whose keys are
// far apart compared with the tolerance; key(node) gives a node's comparable key (a tuple of its
// coordinates, most significant first). pLow and pHigh bound the keys the subtree may hold.
// Counts the nodes into nNodes and returns the subtree's height.
template <class Node, class Key>
int CheckAvlSubtree(const Node* n, const Node* pLow, const Node* pHigh, Key key, int& nNodes)
{
    if (n == nullptr)
        return 0;
    if (pLow != nullptr) {
        EXPECT_GT(key(n), key(pLow));
    }
    if (pHigh != nullptr) {
        EXPECT_LT(key(n), key(pHigh));
    }
    ++nNodes;
    const int hLeft = CheckAvlSubtree(n->pLeft, n, pHigh, key, nNodes);
    const int hRight = CheckAvlSubtree(n->pRight, pLow, n, key, nNodes);
    EXPECT_EQ(n->nBalance, hLeft - hRight);
    EXPECT_LE(std::abs(hLeft - hRight), 1);
    return 1 + std::max(hLeft, hRight);
}

// Checks the whole tree as above and returns its number of nodes.
template <class Node, class Key> int CheckAvlTree(const Node* pRoot, Key key)
{
    int nNodes = 0;
    CheckAvlSubtree(pRoot, static_cast<const Node*>(nullptr), static_cast<const Node*>(nullptr), key, nNodes);
    return nNodes;
}
