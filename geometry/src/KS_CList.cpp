#include "geometry/KS_CList.h"

template class KS_CList<tagVertexNode*, tagVertexNode*>;
template class KS_CList<CEdge2D, CEdge2D&>;
