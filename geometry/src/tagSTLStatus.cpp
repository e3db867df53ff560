#include "geometry/tagSTLStatus.h"

#include <cstring>

tagSTLStatus::tagSTLStatus() : nFileType(0), nFacetNum(0), nReserved1(0), nReserved2(0)
{
    std::memset(szHeader, 0, sizeof(szHeader));
}
