/*
 * Cuts a model at height z and hands the caller two pieces through ppOut, which stays untouched
 * whenever 0 is returned.
 */
#include "slicer/DevideSTL.h"

#include "CSTLDivider.h"

#include "geometry/CBoundBox3D.h"
#include "geometry/CSTLModel.h"

#include <cmath>

int DevideSTL(CSTLModel* pModel, double z, CSTLModel** ppOut)
{
    if (pModel == nullptr || ppOut == nullptr || !std::isfinite(z) || pModel->GetFacetsNum() <= 0)
        return 0;
    const CBoundBox3D box = pModel->m_VertexTree.GetBoundBox();
    // A plane that only touches the top or bottom is refused; the negated test also rejects bounds
    // that are NaN.
    if (!(z > box.ptMin.z && z < box.ptMax.z))
        return 0;

    CSTLDivider divider(pModel);
    if (divider.Divide(z) == 0 || divider.m_ResultList.GetCount() != 2)
        return 0;
    ppOut[0] = divider.m_ResultList.RemoveHead();
    ppOut[1] = divider.m_ResultList.RemoveHead();
    return 1;
}
