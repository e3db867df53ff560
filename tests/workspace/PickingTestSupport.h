#pragma once

#include "ModelFixtures.h"

#include "Interface/IBrowserList.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefFrame.h"
#include "workspace/CDrawOnGL.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

// A camera of the 3D view looking straight down at the plane z = 0 from height distance, on a
// square viewport of side pixels, with the point (0, 0) at the pointer (side / 2, side / 2).
inline void LookStraightDown(GLDraw& view, double distance, std::int32_t side)
{
    view.m_nViewWidth = side;
    view.m_nViewHeight = side;
    view.m_dAspect = 1.0;
    view.m_fFovY = 15.0f;
    view.m_dCamDist = distance;
    view.m_dFarBase = distance;
    view.m_matModelView = glm::lookAt(glm::vec3(0.0f, 0.0f, static_cast<float>(distance)), glm::vec3(0.0f),
                                      glm::vec3(0.0f, 1.0f, 0.0f));
}

// The camera height at which LookStraightDown shows mmPerPixel millimetres a pixel at z = 0.
inline double HeightForScale(double mmPerPixel, std::int32_t side)
{
    return mmPerPixel * side / (2.0 * std::tan(7.5 * std::numbers::pi / 180.0));
}

// A box model in the list, its world box stored, selected or not.
inline ThreeDMODEL* AddBoxToList(const std::array<double, 3>& min, const std::array<double, 3>& max,
                                 bool bSelected)
{
    CModelProcess& process = *CModelProcess::Instance();
    ThreeDMODEL* pModel = ThreeDMODEL::NewModel(nullptr);
    AddBox(*pModel, min, max);
    pModel->BuildDrawArrays();
    pModel->UpdateBox();
    pModel->m_bSelected = bSelected ? 1 : 0;
    const std::lock_guard lock(process.m_mutex);
    process.m_lstModels.push_back(pModel);
    return pModel;
}

inline void FreeListedModels()
{
    CModelProcess& process = *CModelProcess::Instance();
    const std::lock_guard lock(process.m_mutex);
    process.ClearUndoHistory();
    for (ThreeDMODEL* pModel : process.m_lstModels)
        ThreeDMODEL::FreeModel(pModel);
    process.m_lstModels.clear();
}

// Installs, for its lifetime, a main page that records the scripts it is asked to run.
class RecordedPage {
public:
    RecordedPage() { IBrowserList::Install(std::make_shared<List>(new Browser(m_frame))); }
    ~RecordedPage() { IBrowserList::Install(nullptr); }
    RecordedPage(const RecordedPage&) = delete;
    RecordedPage& operator=(const RecordedPage&) = delete;

    std::vector<std::string> Scripts() const { return m_frame->Scripts(); }

private:
    class Frame : public CefFrame {
    public:
        Frame() : CefFrame(nullptr, 1) {}
        void ExecuteJavaScript(const CefString& code, const CefString&, int) override
        {
            const std::lock_guard lock(m_mutex);
            m_scripts.push_back(code.ToString());
        }
        std::vector<std::string> Scripts() const
        {
            const std::lock_guard lock(m_mutex);
            return m_scripts;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_scripts;
    };
    class Browser : public CefBrowser {
    public:
        explicit Browser(CefRefPtr<Frame> frame) : CefBrowser(1, false, nullptr), m_frame(std::move(frame)) {}
        int GetIdentifier() override { return 1; }
        CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }

    private:
        CefRefPtr<Frame> m_frame;
    };
    class List : public IBrowserList {
    public:
        explicit List(CefRefPtr<CefBrowser> browser) : m_browser(std::move(browser)) {}
        std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return {m_browser, nullptr}; }

    private:
        CefRefPtr<CefBrowser> m_browser;
    };

    CefRefPtr<Frame> m_frame = new Frame();
};
