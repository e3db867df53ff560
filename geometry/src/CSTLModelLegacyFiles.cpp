// Older mesh forms of CSTLModel: the plain indexed mesh (written and read), the "CSM2.0"
// advancing-front form (written only) and the mesh of 3MF model text (read only).
#include "geometry/CSTLModel.h"

#include "geometry/CFacet.h"
#include "geometry/CFeatureSurface.h"

#include "CModelFile.h"
#include "CTextLineReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace {

constexpr std::size_t HEADER_SIZE = 80;
constexpr char PLAIN_HEADER[] = "Kestrune Ziped Model";
constexpr char CSM2_HEADER[] = "Kestrune Ziped Model -- CSM2.0";
constexpr std::string_view CSM2_MARK = "CSM2.0";

// Coordinates of the CSM2.0 form are 24-bit steps of the largest extent.
constexpr double CSM2_STEPS = 16777216.0;
// The front operations of the CSM2.0 form fit a signed byte (rotation) and 7 bits (count).
constexpr int CSM2_MAX_COUNT = 127;

bool StopRequested(const CSTLModel& model)
{
    return model.m_bStopRead.load(std::memory_order_relaxed) != 0;
}

template <typename T> void Put(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Adds the facets of a table of vertices; the indexes have been checked against it.
int AddIndexedFacets(CSTLModel& model, const std::vector<std::array<double, 3>>& vertices,
                     const std::vector<std::array<std::int32_t, 3>>& facets)
{
    tagFACET facet;
    for (const std::array<std::int32_t, 3>& corners : facets) {
        if (StopRequested(model))
            return 0;
        for (int k = 0; k < 3; ++k) {
            const std::array<double, 3>& v = vertices[static_cast<std::size_t>(corners[k])];
            facet.pt[k].x = v[0];
            facet.pt[k].y = v[1];
            facet.pt[k].z = v[2];
        }
        model.AddFacet(facet);
    }
    return 1;
}

bool IndexesFit(const std::vector<std::array<std::int32_t, 3>>& facets, std::size_t nVertices)
{
    return std::all_of(facets.begin(), facets.end(), [nVertices](const std::array<std::int32_t, 3>& corners) {
        return std::all_of(corners.begin(), corners.end(), [nVertices](std::int32_t n) {
            return n >= 0 && static_cast<std::size_t>(n) < nVertices;
        });
    });
}

// ---- CSM2.0 writer ---------------------------------------------------------------------------

// One edge of the advancing front, with the unwritten facet beyond it and that facet's third
// corner (both null when there is none).
struct FrontEdge {
    tagVertexNode* a;
    tagVertexNode* b;
    tagVertexNode* apex;
    CFacet* facet;
};

// The facet and apex of an edge count only while that facet is unwritten: another edge of the
// front may have closed it since the edge was made, and closing it again would store it twice.
CFacet* FacetOf(const FrontEdge& edge)
{
    return edge.facet != nullptr && edge.facet->nMark != 0 ? edge.facet : nullptr;
}

const tagVertexNode* ApexOf(const FrontEdge& edge)
{
    return FacetOf(edge) != nullptr ? edge.apex : nullptr;
}

// Among a's incident facets, in order, the last one not yet written that has b as a corner.
FrontEdge MakeEdge(tagVertexNode* a, tagVertexNode* b)
{
    FrontEdge edge = {a, b, nullptr, nullptr};
    for (int i = 0; i < a->nFacetCount; ++i) {
        CFacet* pFacet = a->ppFacets[i];
        if (pFacet->nMark != 0 && pFacet->HasVertex(b))
            edge.facet = pFacet;
    }
    if (edge.facet != nullptr)
        for (tagVertexNode* pCorner : edge.facet->pVertex)
            if (pCorner != a && pCorner != b)
                edge.apex = pCorner;
    return edge;
}

struct FrontStep {
    int p;
    int q;
};

// Chooses the next front operation: p rotates the front (0 none and drop q facet-less edges,
// above 1 p - 1 edges from its start to its end, below 0 -p edges from its end to its start),
// q is how many edges around one apex the new facets close.
FrontStep ChooseStep(const std::deque<FrontEdge>& front)
{
    const std::size_t n = front.size();
    if (FacetOf(front[0]) == nullptr) {
        int q = 0;
        while (static_cast<std::size_t>(q) < n && q < CSM2_MAX_COUNT &&
               FacetOf(front[static_cast<std::size_t>(q)]) == nullptr)
            ++q;
        return {0, q};
    }
    if (n == 1)
        return {1, 1};

    // Edges at the end of the front around the first edge's apex.
    const tagVertexNode* pFirstApex = ApexOf(front[0]);
    int i = 0;
    std::size_t nHi = n;
    while (nHi > 0 && i < CSM2_MAX_COUNT && ApexOf(front[nHi - 1]) == pFirstApex) {
        --nHi;
        ++i;
    }
    if (nHi == 0)
        return {1, std::min(static_cast<int>(n), CSM2_MAX_COUNT)};

    // Scan [nLo, nHi) for the leading run of edges around one apex; an edge around that apex
    // after the run would split the front, so the run is skipped and the scan starts again.
    int p = 1;
    int q = 0;
    std::size_t nLo = 0;
    const tagVertexNode* x0 = ApexOf(front[nLo]);
    bool bInRun = true;
    int nSteps = 0;
    for (std::size_t j = nLo; j < nHi && nSteps < CSM2_MAX_COUNT;) {
        if (ApexOf(front[j]) != x0) {
            bInRun = false;
            ++nSteps;
            ++j;
        } else if (bInRun) {
            ++q;
            ++j;
        } else {
            // The rotation must stay within a signed byte.
            if (p + q > CSM2_MAX_COUNT)
                break;
            p += q;
            nLo += static_cast<std::size_t>(q);
            nHi = j;
            q = 0;
            ++nSteps;
            bInRun = true;
            x0 = ApexOf(front[nLo]);
            j = nLo;
        }
    }
    if (FacetOf(front[nLo]) == nullptr)
        q = 0;
    if (p == 1 && i > 0) {
        p = -i;
        q += i;
    }
    return {p, std::min(q, CSM2_MAX_COUNT)};
}

// Applies a step to the front. Returns the apex that became a new vertex, or null.
tagVertexNode* ApplyStep(std::deque<FrontEdge>& front, const FrontStep& step)
{
    if (step.p == 0) {
        for (int k = 0; k < step.q && !front.empty(); ++k)
            front.pop_front();
        return nullptr;
    }
    for (int k = 1; k < step.p; ++k) {
        front.push_back(front.front());
        front.pop_front();
    }
    for (int k = 0; k < -step.p; ++k) {
        front.push_front(front.back());
        front.pop_back();
    }
    if (step.q == 0) {
        front.pop_front();
        return nullptr;
    }
    tagVertexNode* x = front.front().apex;
    tagVertexNode* a = front.front().a;
    tagVertexNode* b = a;
    for (int k = 0; k < step.q && !front.empty(); ++k) {
        if (CFacet* pFacet = FacetOf(front.front()))
            pFacet->nMark = 0;
        b = front.front().b;
        front.pop_front();
    }
    // Looked up after the closed facets are marked written, so neither edge points back at one.
    const FrontEdge ax = MakeEdge(a, x);
    const FrontEdge xb = MakeEdge(x, b);
    front.push_front(xb);
    front.push_front(ax);
    return x;
}

class CSM2Writer {
public:
    CSM2Writer(std::FILE* fp, const CPoint3D& ptOrigin, double dExtent)
        : m_fp(fp), m_ptOrigin(ptOrigin), m_dDivisor(dExtent + 1.0)
    {
    }

    // Writes the group that starts at pFirst; false when the write fails. The front closes:
    // every step drops an edge or closes an unwritten facet, and each closed facet adds two
    // edges.
    bool WriteGroup(CFacet* pFirst)
    {
        pFirst->nMark = 0;
        tagVertexNode* const* c = pFirst->pVertex;
        std::vector<tagVertexNode*> vertices = {c[0], c[1], c[2]};
        std::deque<FrontEdge> front = {MakeEdge(c[0], c[1]), MakeEdge(c[1], c[2]), MakeEdge(c[2], c[0])};
        std::vector<FrontStep> steps;
        while (!front.empty()) {
            const FrontStep step = ChooseStep(front);
            if (tagVertexNode* x = ApplyStep(front, step))
                vertices.push_back(x);
            steps.push_back(step);
        }

        std::string bytes;
        Put<std::int32_t>(bytes, static_cast<std::int32_t>(steps.size()));
        for (int k = 0; k < 3; ++k)
            PutVertex(bytes, vertices[static_cast<std::size_t>(k)]);
        std::size_t nNext = 3;
        for (const FrontStep& step : steps) {
            bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(step.p & 0xFF)));
            bytes.push_back(static_cast<char>(step.q));
            if (step.p != 0 && step.q != 0)
                PutVertex(bytes, vertices[nNext++]);
        }
        return std::fwrite(bytes.data(), 1, bytes.size(), m_fp) == bytes.size();
    }

private:
    void PutVertex(std::string& bytes, const tagVertexNode* v) const
    {
        const double offsets[3] = {v->x - m_ptOrigin.x, v->y - m_ptOrigin.y, v->z - m_ptOrigin.z};
        for (double d : offsets) {
            // Multiplied first, then divided: a factor 2^24 / (E + 1) rounded beforehand puts
            // some coordinates one step lower than other writers of this form do.
            const auto n = static_cast<std::uint32_t>(static_cast<std::int64_t>(d * CSM2_STEPS / m_dDivisor));
            for (int k = 0; k < 3; ++k)
                bytes.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
        }
    }

    std::FILE* m_fp;
    CPoint3D m_ptOrigin;
    double m_dDivisor;
};

// ---- 3MF text --------------------------------------------------------------------------------

// The pieces of a line split at "=".
std::vector<std::string_view> SplitAtEquals(std::string_view line)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t n = line.find('=');
        pieces.push_back(line.substr(0, n));
        if (n == std::string_view::npos)
            return pieces;
        line.remove_prefix(n + 1);
    }
}

// The number at the start of a piece after its first character (the attribute's quote),
// independently of the process locale.
template <typename T> bool LeadingNumber(std::string_view piece, T& value)
{
    if (piece.size() < 2)
        return false;
    const char* pFirst = piece.data() + 1;
    const std::from_chars_result r = std::from_chars(pFirst, piece.data() + piece.size(), value);
    if (r.ec != std::errc() || r.ptr == pFirst)
        return false;
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(value);
    return true;
}

// Pieces 1 to 3 of a line split at "=" as numbers.
template <typename T> bool ThreeNumbers(std::string_view line, std::array<T, 3>& values)
{
    const std::vector<std::string_view> pieces = SplitAtEquals(line);
    if (pieces.size() < 4)
        return false;
    for (std::size_t k = 0; k < 3; ++k)
        if (!LeadingNumber(pieces[k + 1], values[k]))
            return false;
    return true;
}

} // namespace

int CSTLModel::SaveCSMFile(const char* szPath)
{
    CModelFile file;
    if (!file.Create(szPath))
        return 0;
    std::FILE* fp = file.Get();
    char header[HEADER_SIZE] = {};
    std::memcpy(header, PLAIN_HEADER, sizeof(PLAIN_HEADER));
    std::fwrite(header, 1, sizeof(header), fp);
    // The count is written again once the tree walk has counted the vertices.
    std::uint32_t nVertices = 0;
    std::fwrite(&nVertices, sizeof(nVertices), 1, fp);
    m_VertexTree.SavePoint(fp, nVertices);

    const int nFacets = CountSurfaceFacets();
    m_Status.nFacetNum = nFacets;
    std::string bytes;
    Put<std::uint32_t>(bytes, static_cast<std::uint32_t>(nFacets));
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        const CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i)
            for (const tagVertexNode* pCorner : (*pSurface)[i]->pVertex)
                Put<std::int32_t>(bytes, pCorner->nFileID);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    if (!file.Seek(HEADER_SIZE) || std::fwrite(&nVertices, sizeof(nVertices), 1, fp) != 1 || !file.Close()) {
        file.Discard();
        return 0;
    }
    return 1;
}

int CSTLModel::ReadCSMFile(const char* szPath)
{
    CModelFile file;
    if (!file.OpenRead(szPath))
        return 0;
    m_Status.szFileName = szPath;
    char header[HEADER_SIZE];
    if (!file.ReadExact(header, sizeof(header)))
        return 0;
    std::memcpy(m_Status.szHeader, header, sizeof(header));
    m_Status.szHeader[sizeof(header)] = '\0';
    if (std::string_view(header, sizeof(header)).find(CSM2_MARK) != std::string_view::npos) {
        file.Close();
        return ReadCSMFile1(szPath);
    }

    // Counts are checked against the file before anything is allocated for them, and the
    // whole file is read and checked before the mesh is touched.
    std::uint32_t nVertices = 0;
    if (!file.ReadExact(&nVertices, sizeof(nVertices)) ||
        nVertices > static_cast<std::uint64_t>(file.Length()) / (3 * sizeof(float)))
        return 0;
    std::vector<float> coords(std::size_t{nVertices} * 3);
    if (!file.ReadExact(coords.data(), coords.size() * sizeof(float)))
        return 0;
    std::uint32_t nFacets = 0;
    if (!file.ReadExact(&nFacets, sizeof(nFacets)) ||
        nFacets > static_cast<std::uint64_t>(file.Length()) / (3 * sizeof(std::int32_t)))
        return 0;
    std::vector<std::array<std::int32_t, 3>> facets(nFacets);
    static_assert(sizeof(facets[0]) == 3 * sizeof(std::int32_t), "facets are read as stored");
    if (!file.ReadExact(facets.data(), facets.size() * sizeof(facets[0])))
        return 0;
    file.Close();

    std::vector<std::array<double, 3>> vertices(nVertices);
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]};
    if (!IndexesFit(facets, vertices.size()))
        return 0;
    return AddIndexedFacets(*this, vertices, facets);
}

int CSTLModel::SaveCSMFile1(const char* szPath)
{
    std::vector<CFacet*> queue;
    for (int s = 0; s < m_SurfaceArray.GetSize(); ++s) {
        CFeatureSurface* pSurface = m_SurfaceArray[s];
        for (int i = 0; i < pSurface->GetSize(); ++i)
            queue.push_back((*pSurface)[i]);
    }
    CModelFile file;
    if (!file.Create(szPath))
        return 0;
    std::FILE* fp = file.Get();

    CPoint3D ptOrigin;
    double dExtent = 0.0;
    GetStorageFrame(ptOrigin, dExtent);
    std::string bytes(HEADER_SIZE, '\0');
    std::memcpy(bytes.data(), CSM2_HEADER, sizeof(CSM2_HEADER));
    Put<double>(bytes, ptOrigin.x);
    Put<double>(bytes, ptOrigin.z);
    Put<double>(bytes, ptOrigin.y);
    Put<double>(bytes, (dExtent + 1.0) / CSM2_STEPS);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);

    for (CFacet* pFacet : queue)
        pFacet->nMark = 1;
    CSM2Writer writer(fp, ptOrigin, dExtent);
    for (CFacet* pFacet : queue) {
        if (pFacet->nMark != 0 && !writer.WriteGroup(pFacet)) {
            file.Discard();
            return 0;
        }
    }
    if (!file.Close()) {
        file.Discard();
        return 0;
    }
    return 1;
}

int CSTLModel::Read3DMFModel(const char* szPath)
{
    CModelFile file;
    if (!file.OpenRead(szPath))
        return 0;
    m_Status.szFileName = szPath;
    // The vertex table grows with the vertices found, however many the file holds.
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::int32_t, 3>> facets;
    CTextLineReader reader(file.Get());
    std::string upper;
    bool bVerticesEnded = false;
    bool bTrianglesEnded = false;
    for (std::string_view line; !bTrianglesEnded && reader.NextLine(line);) {
        if (reader.LastLineCut())
            return 0;
        upper.assign(line);
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!bVerticesEnded) {
            if (upper.find("VERTEX") != std::string::npos) {
                std::array<double, 3> v;
                if (!ThreeNumbers(std::string_view(upper), v))
                    return 0;
                vertices.push_back(v);
            } else if (upper.find("/VERTICES") != std::string::npos) {
                bVerticesEnded = true;
            }
        } else if (upper.find("TRIANGLE ") != std::string::npos) {
            std::array<std::int32_t, 3> corners;
            if (!ThreeNumbers(std::string_view(upper), corners))
                return 0;
            facets.push_back(corners);
        } else if (upper.find("/TRIANGLES") != std::string::npos) {
            bTrianglesEnded = true;
        }
    }
    // Text that ends before its lists do is cut short, not a smaller model.
    if (reader.Failed() || !bTrianglesEnded || !IndexesFit(facets, vertices.size()))
        return 0;
    file.Close();
    return AddIndexedFacets(*this, vertices, facets);
}
