/*
 * Builds hatches as edge lists, with or without a given ID.
 */
#include "geometry/CHatch.h"

CHatch::CHatch() : KS_CList<CEdge2D, CEdge2D&>(10) {}

CHatch::CHatch(int nID) : KS_CList<CEdge2D, CEdge2D&>(10), m_nID(nID) {}

CHatch::~CHatch() = default;
