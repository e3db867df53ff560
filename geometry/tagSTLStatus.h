#pragma once

#include <string>

// What a mesh knows about the file it came from or goes to.
struct tagSTLStatus {
    tagSTLStatus();

    // The model's file name as the readers stored it (UTF-8); any length.
    std::string szFileName;
    // The file header as read or to be written (the first 80 bytes for STL).
    char szHeader[4096];
    int nFileType; // 1 ASCII STL, 2 binary STL
    int nFacetNum; // facets added since the mesh was last emptied
    int nReserved1;
    int nReserved2;
};
