#include "workspace/CModelProcess.h"

#include "base/Log.h"
#include "base/TextUtils.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <algorithm>

namespace {

bool IsVisible(const ThreeDMODEL& model)
{
    return model.m_bDeleted == 0;
}

bool IsPreview(const ThreeDMODEL& model)
{
    return model.m_bRelief != 0;
}

} // namespace

CModelProcess::CModelProcess()
    : m_hWnd(nullptr), m_fPlateCorner{6.0f, -262.0f, 0.0f}, m_fPlateCenter{105.5f, -132.5f, 0.0f},
      m_dSceneDiagonal(400.0), m_bModelLoaded(0), m_fPendingMove{}, m_fPendingRotate{},
      m_fPendingScale{1.0f, 1.0f, 1.0f}, m_bAutoPlace(0), m_bParamPageOpen(0), m_bOpen3DModeling(0),
      m_nOpen3DModel_CurFace(0), m_nOpen3DModel_TotalFacet(0), m_fSceneHeight(0.0f), m_bReliefBusy(0),
      m_bUseBuffers(1), m_nTotalLayers(0)
{
}

template <class Pred> void CModelProcess::FreeModelsIf(Pred bFree)
{
    for (auto it = m_lstModels.begin(); it != m_lstModels.end();) {
        if (bFree(**it)) {
            ThreeDMODEL::FreeModel(*it);
            it = m_lstModels.erase(it);
        } else {
            ++it;
        }
    }
}

CModelProcess::~CModelProcess()
{
    if (m_hLoadThread.joinable())
        m_hLoadThread.join();
    const std::lock_guard lock(m_mutex);
    ClearUndoHistory();
    FreeModelsIf([](const ThreeDMODEL&) { return true; });
}

void CModelProcess::Load3DModel(const std::wstring& path)
{
    WriteLog(L"Load3DModel ", path);
}

std::wstring CModelProcess::AskSavePath()
{
    WriteLog(L"AskSavePath", L"");
    return {};
}

void CModelProcess::GetModelInfoList(std::list<ModelInfo>& list)
{
    list.clear();
    WriteLog(L"GetModelInfoList", L"");
}

bool CModelProcess::AutoPlace(std::int32_t nNoUndo)
{
    WriteLog(L"AutoPlace ", ToWString(nNoUndo));
    return false;
}

std::int32_t CModelProcess::NewModelId()
{
    const std::lock_guard lock(m_mutex);
    std::int32_t nId = 0;
    while (std::find(m_lstIds.begin(), m_lstIds.end(), nId) != m_lstIds.end())
        ++nId;
    m_lstIds.push_back(nId);
    return nId;
}

std::list<ThreeDMODEL*> CModelProcess::GetModelList() const
{
    const std::lock_guard lock(m_mutex);
    return m_lstModels;
}

std::int32_t CModelProcess::GetTotalFacets() const
{
    const std::lock_guard lock(m_mutex);
    std::int32_t nTotal = 0;
    for (const ThreeDMODEL* pModel : m_lstModels)
        nTotal += pModel->m_nFacetCount;
    return nTotal;
}

void CModelProcess::PushUndoStep(std::int32_t nKind)
{
    const std::lock_guard lock(m_mutex);
    UndoStep step;
    step.nKind = nKind;
    for (const ThreeDMODEL* pModel : m_lstModels) {
        if (IsPreview(*pModel))
            continue;
        const bool bSelected = pModel->m_bSelected != 0;
        if (nKind == UndoStep::kDelete && !bSelected)
            continue;
        step.mapModels[pModel->m_nId] = {pModel->m_matModel, pModel->m_bMirrored, pModel->m_bDeleted != 0 ? 1 : 0};
        // A merge takes exactly the visible selected models.
        if (nKind == UndoStep::kMerge && bSelected && IsVisible(*pModel))
            step.vecMerged.push_back(pModel->m_nId);
    }
    m_vecUndo.push_back(std::move(step));
    TrimUndoHistory();
}

void CModelProcess::TrimUndoHistory()
{
    const std::lock_guard lock(m_mutex);
    while (m_vecUndo.size() > kUndoDepth) {
        const UndoStep step = std::move(m_vecUndo.front());
        m_vecUndo.erase(m_vecUndo.begin());
        if (m_lstModels.size() == 1)
            continue;
        if (step.nKind == UndoStep::kDelete) {
            FreeModelsIf([&step](const ThreeDMODEL& model) {
                return !IsPreview(model) && !IsVisible(model) && step.mapModels.count(model.m_nId) != 0;
            });
        } else if (step.nKind == UndoStep::kMerge) {
            FreeModelsIf([&step](const ThreeDMODEL& model) {
                return !IsPreview(model) && !IsVisible(model) &&
                       std::find(step.vecMerged.begin(), step.vecMerged.end(), model.m_nId) !=
                           step.vecMerged.end();
            });
        }
    }
}

void CModelProcess::ClearUndoHistory()
{
    const std::lock_guard lock(m_mutex);
    m_vecUndo.clear();
}

void CModelProcess::Undo()
{
    const std::lock_guard lock(m_mutex);
    if (m_vecUndo.empty())
        return;
    const UndoStep& step = m_vecUndo.back();
    const auto bAddedSince = [&step](const ThreeDMODEL& model) {
        return step.mapModels.count(model.m_nId) == 0;
    };
    switch (step.nKind) {
    case UndoStep::kAdd:
        FreeModelsIf([&](const ThreeDMODEL& model) { return IsPreview(model) || bAddedSince(model); });
        break;
    case UndoStep::kMerge:
        FreeModelsIf([&](const ThreeDMODEL& model) { return !IsPreview(model) && bAddedSince(model); });
        RestoreModels(step);
        break;
    default:
        RestoreModels(step);
        break;
    }
    m_vecUndo.pop_back();
}

void CModelProcess::ReleaseSelect()
{
    const std::lock_guard lock(m_mutex);
    for (ThreeDMODEL* pModel : m_lstModels)
        pModel->m_bSelected = 0;
}

void CModelProcess::MergeModels()
{
    const std::lock_guard lock(m_mutex);
    const auto nSelected = std::count_if(m_lstModels.begin(), m_lstModels.end(), [](const ThreeDMODEL* pModel) {
        return pModel->m_bSelected != 0 && IsVisible(*pModel);
    });
    if (nSelected < 2)
        return;
    PushUndoStep(UndoStep::kMerge);
    ThreeDMODEL* pMerged = ThreeDMODEL::NewModel(m_hWnd);
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (pModel->m_bSelected == 0 || !IsVisible(*pModel))
            continue;
        ThreeDMODEL* pCopy = ThreeDMODEL::NewModel(m_hWnd);
        pCopy->CopyFrom(*pModel);
        pModel->m_bDeleted = 1;
        pModel->m_bSelected = 0;
        pCopy->BakeTransform();
        pMerged->AddSTLModel(pCopy);
        ThreeDMODEL::FreeModel(pCopy);
    }
    pMerged->m_bSelected = 1;
    pMerged->BuildDrawArrays();
    pMerged->m_bRebuildBuffers = 1;
    pMerged->m_bRefreshBuffers = 1;
    pMerged->ResetFrame();
    pMerged->m_nId = NewModelId();
    pMerged->UpdateBox();
    m_lstModels.push_back(pMerged);
    if (GLDraw* pDraw = GLDraw::Instance())
        pDraw->m_bShowSlices = false;
}

void CModelProcess::RestoreModels(const UndoStep& step)
{
    for (ThreeDMODEL* pModel : m_lstModels) {
        if (IsPreview(*pModel))
            continue;
        const auto found = step.mapModels.find(pModel->m_nId);
        if (found == step.mapModels.end())
            continue;
        pModel->m_matModel = found->second.matModel;
        pModel->m_bMirrored = found->second.bMirrored;
        pModel->m_bDeleted = static_cast<std::uint8_t>(found->second.bDeleted);
        pModel->UpdateBox();
    }
}
