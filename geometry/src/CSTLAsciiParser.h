#pragma once

#include "CTextLineReader.h"

#include <cstddef>
#include <cstdio>

// One facet as an ASCII STL file states it.
struct tagSTLTextFacet {
    float fNormal[3];
    double dCorner[3][3];
};

// The record grammar of an ASCII STL file, read through a CTextLineReader.
//
// Facets start at the first line whose first word is "facet" (any letter case); a solid whose
// name merely contains that word is not mistaken for a facet. From there a facet is seven
// lines: "facet normal nx ny nz", "outer loop", three "vertex x y z" lines, "endloop",
// "endfacet". Keywords are not compared, positions are: the normal is the three words after the
// first two of line 1, each corner the three words after the first of lines 3 to 5. Blank lines
// are skipped. A line "endsolid" where a facet would start ends the solid; facets of a further
// solid in the same file are read the same way.
//
// A facet is damage when one of its first five lines or one of its numbers is missing, or a
// corner coordinate is not a finite number. A normal component that is not a number (some
// writers print "1.#QNAN0" or "nan" for degenerate facets) reads as 0: the mesh computes its own
// normals. The last two lines of the last facet may be missing.
class CSTLAsciiParser {
public:
    enum class Result { Facet, End, Damaged };

    explicit CSTLAsciiParser(std::FILE* fp) : m_reader(fp) {}

    // The next facet; End when the file holds no more, Damaged as described above.
    Result Next(tagSTLTextFacet& facet);

    // Copies the file's first line, cut to nMax - 1 characters, into pOut and ends it with a NUL;
    // reads from the file's current position.
    static void ReadFirstLine(std::FILE* fp, char* pOut, std::size_t nMax);

private:
    bool NextContentLine(std::string_view& line);
    bool SeekFacetLine(std::string_view& line);

    CTextLineReader m_reader;
    bool m_bStarted = false;
};
