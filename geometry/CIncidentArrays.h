#pragma once

#include <cstddef>
#include <vector>

class CFacet;
struct tagVertexNode;

// The incident-facet arrays of the nodes a CVertexTree made, carved from blocks that the tree
// owns (CBlockMemory, so a large mesh's arrays lie on huge pages): a mesh costs no allocation
// per vertex, and an array that a vertex outgrew is handed to the next vertex that needs one
// of its size. Capacities follow tagVertexNode::IncidentCapacity, as the arrays of a node that
// is in no tree.
class CIncidentArrays {
public:
    CIncidentArrays() = default;
    CIncidentArrays(const CIncidentArrays&) = delete;
    CIncidentArrays& operator=(const CIncidentArrays&) = delete;
    ~CIncidentArrays();

    // Appends pFacet to the incident facets of pNode, whose array is one of these or none.
    void Append(tagVertexNode* pNode, CFacet* pFacet);
    // Makes the arrays of nPlaces facets in all come from one block. Arrays beyond it come from
    // blocks that grow from the smallest again, so that a reserve a little short costs little.
    void Reserve(std::size_t nPlaces);
    // Frees every array at once; the nodes that held them must let go of them first.
    void Release();

private:
    // An array of nCapacity places: a free one of that size, else carved from the blocks.
    CFacet** Take(unsigned nCapacity);
    // Continues carving from a new block of at least nBytes.
    void AddBlock(std::size_t nBytes);
    // Keeps an array that is no longer used for the next Take of its size.
    void Give(CFacet** ppArray, unsigned nCapacity);

    struct Block {
        void* pBytes;
        std::size_t nBytes;
    };
    std::vector<Block> m_Blocks;
    char* m_pNext = nullptr; // the free rest of the last block
    char* m_pEnd = nullptr;
    // Bytes of the last block made by growing (none by Reserve); 0 before the first.
    std::size_t m_nGrownBytes = 0;
    // Free arrays by capacity class; each holds the next free one of its class in its first place.
    static constexpr int kClasses = 40;
    CFacet** m_pFree[kClasses] = {};
};
