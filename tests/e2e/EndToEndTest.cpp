#include "PageSteps.h"
#include "ProgramHost.h"

#include "printing/CPrintModel.h"
#include "tests/support/WindowDriver.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ThreeDMODEL.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using ScreenPoint = ProgramDriver::ScreenPoint;

// An L-shaped prism, 40 mm in x, 20 mm in y, 10 mm high: a 40 x 10 bar with a 10 x 10 leg on
// its left end, as an ASCII STL of whole millimetres.
void WriteBracket(const fs::path& file)
{
    using P = std::array<int, 3>;
    const std::array<std::array<int, 2>, 6> outline = {{{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 20}, {0, 20}}};
    std::vector<std::array<P, 3>> facets;
    const auto at = [&outline](std::size_t i, int z) { return P{outline[i][0], outline[i][1], z}; };
    // The L as four triangles, fanned from its inner corner (10, 10) and its origin.
    for (const auto& [a, b, c] : std::vector<std::array<std::size_t, 3>>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}) {
        facets.push_back({at(a, 0), at(c, 0), at(b, 0)});
        facets.push_back({at(a, 10), at(b, 10), at(c, 10)});
    }
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const std::size_t j = (i + 1) % outline.size();
        facets.push_back({at(i, 0), at(j, 0), at(j, 10)});
        facets.push_back({at(i, 0), at(j, 10), at(i, 10)});
    }
    std::ofstream out(file);
    out << "solid bracket\n";
    for (const auto& facet : facets) {
        out << " facet normal 0 0 0\n  outer loop\n";
        for (const P& p : facet)
            out << "   vertex " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        out << "  endloop\n endfacet\n";
    }
    out << "endsolid bracket\n";
}

int Red(std::uint32_t rgb)
{
    return static_cast<int>(rgb >> 16 & 0xFFu);
}

int Green(std::uint32_t rgb)
{
    return static_cast<int>(rgb >> 8 & 0xFFu);
}

int Blue(std::uint32_t rgb)
{
    return static_cast<int>(rgb & 0xFFu);
}

// The colour the 3D view draws a sliced model's support lines in; the page uses it nowhere, so
// such pixels are the view's, seen where the page is transparent.
bool SupportLine(std::uint32_t rgb)
{
    return Red(rgb) <= 2 && Green(rgb) <= 2 && Blue(rgb) >= 253;
}

// The selected models' colour, lit or shaded.
bool Selected(std::uint32_t rgb)
{
    return Blue(rgb) > Red(rgb) + 60;
}

// Where the pixels of a kind lie in a screen rectangle, in screen coordinates.
struct PixelBox {
    int nCount = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    double cx = 0;
    double cy = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool operator==(const PixelBox&) const = default;
};

// The view's rectangle on the screen and where world points of the plate's plane show in it.
struct ViewGeometry {
    ScreenPoint origin;
    int nWidth = 0;
    int nHeight = 0;
    ScreenPoint plateCentre;
    // The screen step of 30 mm along x at the plate centre.
    double dx30 = 0;
    double dy30 = 0;
    // The camera looks straight along z: a view from above or below whose animation has ended
    // (every step of one turns the eye off the axis).
    bool bAlongZ = false;
    // A square round the plate centre that holds the bracket wherever the test puts it.
    ScreenPoint areaTopLeft;
    int nAreaSize = 0;
};

class Scene {
public:
    explicit Scene(ProgramDriver& driver) : m_driver(driver) {}

    // Measures the view on the UI thread, from the last frame's camera.
    std::optional<ViewGeometry> Measure() const
    {
        std::optional<ViewGeometry> geometry;
        const bool ran = m_driver.OnUiThread([&geometry] {
            const CModelProcess* process = CModelProcess::Instance();
            const GLDraw* draw = GLDraw::Instance();
            if (process->m_hWnd == nullptr)
                return;
            GtkWidget* view = GTK_WIDGET(const_cast<void*>(process->m_hWnd));
            GdkWindow* window = gtk_widget_get_window(view);
            if (window == nullptr)
                return;
            ViewGeometry g;
            gdk_window_get_origin(window, &g.origin.x, &g.origin.y);
            if (!gtk_widget_get_has_window(view)) {
                GtkAllocation allocation;
                gtk_widget_get_allocation(view, &allocation);
                g.origin.x += allocation.x;
                g.origin.y += allocation.y;
            }
            g.bAlongZ = draw->m_vEyeDir.x == 0.0f && draw->m_vEyeDir.y == 0.0f;
            g.nWidth = draw->m_nViewWidth;
            g.nHeight = draw->m_nViewHeight;
            const glm::dvec3 centre(process->m_fPlateCenter[0], process->m_fPlateCenter[1], 0.0);
            const auto project = [&](double x, double y) {
                const glm::ivec2 p = draw->ProjectToWindow(centre + glm::dvec3(x, y, 0.0), 1.0);
                return ScreenPoint{g.origin.x + p.x, g.origin.y + p.y};
            };
            g.plateCentre = project(0, 0);
            const ScreenPoint moved = project(30, 0);
            g.dx30 = moved.x - g.plateCentre.x;
            g.dy30 = moved.y - g.plateCentre.y;
            int nReach = 0;
            for (const auto& [x, y] : std::array<std::array<double, 2>, 4>{{{-70, -70}, {70, -70}, {-70, 70}, {70, 70}}}) {
                const ScreenPoint corner = project(x, y);
                nReach = std::max({nReach, std::abs(corner.x - g.plateCentre.x), std::abs(corner.y - g.plateCentre.y)});
            }
            g.areaTopLeft = {g.plateCentre.x - nReach, g.plateCentre.y - nReach};
            g.nAreaSize = 2 * nReach + 1;
            geometry = g;
        });
        return ran ? geometry : std::nullopt;
    }

    // The area round the plate centre, clipped to the view; its top left corner and the pixels.
    std::pair<ScreenPoint, ProgramDriver::ScreenPixels> ReadArea(const ViewGeometry& g)
    {
        const int left = std::max(g.areaTopLeft.x, g.origin.x);
        const int top = std::max(g.areaTopLeft.y, g.origin.y);
        const int right = std::min(g.areaTopLeft.x + g.nAreaSize, g.origin.x + g.nWidth);
        const int bottom = std::min(g.areaTopLeft.y + g.nAreaSize, g.origin.y + g.nHeight);
        if (right <= left || bottom <= top)
            return {};
        return {ScreenPoint{left, top}, m_driver.ReadScreen({left, top}, right - left, bottom - top)};
    }

    // The pixels of a kind inside the area round the plate centre.
    PixelBox Find(const ViewGeometry& g, bool (*kind)(std::uint32_t))
    {
        const auto [corner, pixels] = ReadArea(g);
        const int left = corner.x;
        const int top = corner.y;
        PixelBox box;
        if (pixels.rgb.empty())
            return box;
        box.left = pixels.nWidth;
        box.top = pixels.nHeight;
        box.right = -1;
        box.bottom = -1;
        for (int y = 0; y < pixels.nHeight; ++y) {
            for (int x = 0; x < pixels.nWidth; ++x) {
                if (!kind(pixels.At(x, y)))
                    continue;
                ++box.nCount;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                box.cx += x;
                box.cy += y;
            }
        }
        if (box.nCount == 0)
            return PixelBox{};
        box.cx = box.cx / box.nCount + left;
        box.cy = box.cy / box.nCount + top;
        box.left += left;
        box.right += left;
        box.top += top;
        box.bottom += top;
        return box;
    }

    // Waits until the selected bracket shows still (the same in kStillReads reads in a row, which
    // span more than a step of a view's animation) and check holds for it; the box it showed
    // then.
    std::optional<PixelBox> WaitForBracket(const std::function<bool(const PixelBox&, const ViewGeometry&)>& check)
    {
        constexpr int kStillReads = 6;
        std::optional<PixelBox> found;
        int nSame = 0;
        const bool held = m_driver.WaitUntil([&] {
            const std::optional<ViewGeometry> g = Measure();
            if (!g)
                return false;
            const PixelBox box = Find(*g, Selected);
            nSame = box == m_lastSeen ? nSame + 1 : 0;
            m_lastSeen = box;
            if (box.nCount < 100 || nSame + 1 < kStillReads || !check(box, *g))
                return false;
            found = box;
            return true;
        });
        return held ? found : std::nullopt;
    }

    // The last box WaitForBracket saw, for the messages of a failed step.
    std::string LastSeen() const
    {
        const PixelBox& b = m_lastSeen;
        return std::to_string(b.nCount) + " pixels in " + std::to_string(b.Width()) + " x " +
               std::to_string(b.Height()) + " at (" + std::to_string(b.left) + ", " + std::to_string(b.top) +
               "), centre (" + std::to_string(b.cx) + ", " + std::to_string(b.cy) + ")";
    }

    // The screen rectangle, clipped to the view g measured, that holds the shown models' boxes
    // seen from the last frame's camera; nothing while no model is shown.
    std::optional<std::pair<ScreenPoint, ScreenPoint>> Footprint(const ViewGeometry& g) const
    {
        std::optional<std::pair<ScreenPoint, ScreenPoint>> found;
        m_driver.OnUiThread([&found, &g] {
            const GLDraw* draw = GLDraw::Instance();
            for (const ThreeDMODEL* model : CModelProcess::Instance()->GetModelList()) {
                if (model->m_bDeleted != 0)
                    continue;
                const CBoundBox3D box = model->WorldBox();
                for (const double x : {box.ptMin.x, box.ptMax.x}) {
                    for (const double y : {box.ptMin.y, box.ptMax.y}) {
                        for (const double z : {box.ptMin.z, box.ptMax.z}) {
                            const glm::ivec2 p = draw->ProjectToWindow(glm::dvec3(x, y, z), 1.0);
                            const ScreenPoint at{g.origin.x + p.x, g.origin.y + p.y};
                            if (!found)
                                found.emplace(at, at);
                            found->first = {std::min(found->first.x, at.x), std::min(found->first.y, at.y)};
                            found->second = {std::max(found->second.x, at.x), std::max(found->second.y, at.y)};
                        }
                    }
                }
            }
        });
        if (found) {
            found->first = {std::max(found->first.x, g.origin.x), std::max(found->first.y, g.origin.y)};
            found->second = {std::min(found->second.x, g.origin.x + g.nWidth - 1),
                             std::min(found->second.y, g.origin.y + g.nHeight - 1)};
        }
        return found;
    }

    // Whether the model the test loaded is in the list and not deleted.
    bool ModelShown() const
    {
        bool bShown = false;
        m_driver.OnUiThread([&bShown] {
            for (const ThreeDMODEL* model : CModelProcess::Instance()->GetModelList())
                bShown = bShown || model->m_bDeleted == 0;
        });
        return bShown;
    }

private:
    ProgramDriver& m_driver;
    PixelBox m_lastSeen;
};

bool Near(double actual, double expected, double fraction)
{
    return std::abs(actual - expected) <= fraction * std::abs(expected);
}

// A user opens an L-shaped bracket, looks at it from above, turns it a quarter about z and moves
// it 30 mm along x in the model panel, deletes it and takes that back, previews the print with no
// printer and looks at the supports from below, and closes the program: each step shows on the
// screen, where the page lets the 3D view through.
TEST(EndToEndWorkspace, LoadTurnMoveSlice)
{
    if (!ProgramHost::HasDisplay())
        GTEST_SKIP() << "no display (the test suite runs under Xvfb)";
    ProgramHost host;
    const fs::path bracket = host.Root() / "bracket.stl";
    WriteBracket(bracket);
    fs::file_time_type closedAt;
    const int code = host.Run([&](ProgramDriver& driver) {
        Scene scene(driver);
        ASSERT_TRUE(driver.WaitForMainPage()) << "the main page was not shown";

        const gtktest::WindowDriver chooser(gtktest::IsFileChooser, [&bracket](GtkWidget* dialog) {
            GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_select_filename(files, bracket.c_str());
            GSList* chosen = gtk_file_chooser_get_filenames(files);
            const bool ready = g_slist_length(chosen) == 1 && bracket == static_cast<const char*>(chosen->data);
            g_slist_free_full(chosen, g_free);
            return ready && gtktest::ClickWidget(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog),
                                                                                   GTK_RESPONSE_ACCEPT));
        });
        ASSERT_TRUE(driver.Click("#mv-open"));
        ASSERT_TRUE(driver.WaitUntil([&chooser] { return chooser.Acted(); })) << "no file dialog came";
        ASSERT_TRUE(scene.WaitForBracket([](const PixelBox& box, const ViewGeometry& g) {
            return box.left <= g.plateCentre.x && g.plateCentre.x <= box.right && box.top <= g.plateCentre.y &&
                   g.plateCentre.y <= box.bottom;
        })) << "the bracket did not show round the plate centre in the selected colour: " << scene.LastSeen();

        ASSERT_TRUE(driver.Click("#mv-view-top"));
        // From above the bracket shows its 40 x 20 mm outline.
        const std::optional<PixelBox> above = scene.WaitForBracket([](const PixelBox& box, const ViewGeometry& g) {
            return g.bAlongZ && Near(double(box.Width()) / box.Height(), 2.0, 0.15);
        });
        ASSERT_TRUE(above) << "the top view did not show the bracket's outline: " << scene.LastSeen();

        ASSERT_TRUE(driver.Click("#mv-rotate .mv-axis[data-axis='2']"));
        ASSERT_TRUE(driver.Click("#mv-rotate-amount"));
        ASSERT_TRUE(driver.TypeText("90"));
        ASSERT_TRUE(driver.Click("#mv-rotate-apply"));
        const std::optional<PixelBox> turned = scene.WaitForBracket([&above](const PixelBox& box, const ViewGeometry&) {
            return Near(box.Width(), above->Height(), 0.15) && Near(box.Height(), above->Width(), 0.15);
        });
        ASSERT_TRUE(turned) << "the turn about z did not swap the bracket's width and height: " << scene.LastSeen()
                              << " after " << above->Width() << " x " << above->Height();

        ASSERT_TRUE(driver.Click("#mv-move .mv-axis[data-axis='0']"));
        ASSERT_TRUE(driver.Click("#mv-move-amount"));
        ASSERT_TRUE(driver.TypeText("30"));
        ASSERT_TRUE(driver.Click("#mv-move-apply"));
        const std::optional<PixelBox> moved = scene.WaitForBracket([&turned](const PixelBox& box, const ViewGeometry& g) {
            const double step = std::hypot(g.dx30, g.dy30);
            return step > 0 && std::hypot(box.cx - turned->cx - g.dx30, box.cy - turned->cy - g.dy30) <= 0.1 * step;
        });
        ASSERT_TRUE(moved) << "the bracket's centre did not move by 30 mm along x: " << scene.LastSeen();

        // A click on the bracket gives the keyboard to the 3D view, the bracket still selected.
        const std::optional<ViewGeometry> g = scene.Measure();
        ASSERT_TRUE(g);
        const ProgramDriver::ScreenPixels shown = driver.ReadScreen({moved->left, moved->top}, moved->Width(), moved->Height());
        std::optional<ScreenPoint> onBracket;
        double best = 1e9;
        for (int y = 0; y < shown.nHeight; ++y) {
            for (int x = 0; x < shown.nWidth; ++x) {
                const double distance = std::hypot(moved->left + x - moved->cx, moved->top + y - moved->cy);
                if (Selected(shown.At(x, y)) && distance < best) {
                    best = distance;
                    onBracket = ScreenPoint{moved->left + x, moved->top + y};
                }
            }
        }
        ASSERT_TRUE(onBracket);
        driver.ClickAt(*onBracket);
        ASSERT_TRUE(scene.WaitForBracket([](const PixelBox&, const ViewGeometry&) { return true; }));

        ASSERT_TRUE(driver.KeyChord({"Delete"}));
        ASSERT_TRUE(driver.WaitUntil([&] { return !scene.ModelShown() && scene.Find(*g, Selected).nCount < 20; }))
            << "Delete did not take the bracket away";
        // The emptied scene shows the plate in the start view; undo brings the bracket back into it,
        // no longer selected, so the screen there changes from the empty plate again.
        std::optional<ViewGeometry> empty;
        ScreenPoint goneCorner;
        ProgramDriver::ScreenPixels gone;
        int nSame = 0;
        ASSERT_TRUE(driver.WaitUntil([&] {
            empty = scene.Measure();
            if (!empty)
                return false;
            auto [corner, now] = scene.ReadArea(*empty);
            nSame = !now.rgb.empty() && now.rgb == gone.rgb ? nSame + 1 : 0;
            goneCorner = corner;
            gone = std::move(now);
            return nSame >= 5;
        })) << "the empty plate did not show still";
        ASSERT_TRUE(driver.KeyChord({"Control_L", "z"}));
        ASSERT_TRUE(driver.WaitUntil([&] {
            if (!scene.ModelShown())
                return false;
            const ProgramDriver::ScreenPixels now = driver.ReadScreen(goneCorner, gone.nWidth, gone.nHeight);
            if (now.rgb.size() != gone.rgb.size())
                return false;
            int nChanged = 0;
            for (std::size_t i = 0; i < now.rgb.size(); ++i) {
                const std::uint32_t a = now.rgb[i];
                const std::uint32_t b = gone.rgb[i];
                nChanged += std::max({std::abs(Red(a) - Red(b)), std::abs(Green(a) - Green(b)),
                                      std::abs(Blue(a) - Blue(b))}) > 24;
            }
            return nChanged >= 100;
        })) << "Ctrl+Z did not bring the bracket back";

        // The preview as a user starts it with no printer: the print panel's 0.2 mm and Preview; the
        // job's summary tells that the slicing has ended.
        const int nSummaries = PageSteps::SummaryCount(driver);
        ASSERT_NO_FATAL_FAILURE(PageSteps::ChooseLayerAndPress(driver, "#pp-preview"));
        ASSERT_TRUE(driver.WaitUntil([&] { return PageSteps::SummaryCount(driver) > nSummaries; }))
            << "the preview showed no summary: " << PageSteps::Popups(driver);
        ASSERT_TRUE(driver.WaitUntil([] { return !CPrintModel::IsJobActive(); })) << "the preview never ended";
        ASSERT_TRUE(driver.Click("#pp-close"));
        ASSERT_TRUE(driver.WaitForScript("String(document.getElementById('pp-panel').hidden)", "true"));
        // From below, the supports under the bracket lie in front of the plate.
        ASSERT_TRUE(driver.Click("#mv-view-bottom"));
        int nLines = 0;
        int nArea = 0;
        int nHeld = 0;
        ASSERT_TRUE(driver.WaitUntil([&] {
            const std::optional<ViewGeometry> below = scene.Measure();
            if (!below || !below->bAlongZ)
                return false;
            const std::optional<std::pair<ScreenPoint, ScreenPoint>> footprint = scene.Footprint(*below);
            if (!footprint)
                return false;
            const auto& [topLeft, bottomRight] = *footprint;
            const ProgramDriver::ScreenPixels seen = driver.ReadScreen(
                topLeft, bottomRight.x - topLeft.x + 1, bottomRight.y - topLeft.y + 1);
            nArea = static_cast<int>(seen.rgb.size());
            nLines = static_cast<int>(std::count_if(seen.rgb.begin(), seen.rgb.end(), SupportLine));
            nHeld = nArea > 0 && nLines >= nArea / 2 ? nHeld + 1 : 0;
            return nHeld >= 3;
        })) << "the preview shows " << nLines << " support line pixels in the bracket's footprint of " << nArea;

        closedAt = fs::file_time_type::clock::now();
        ASSERT_TRUE(driver.CloseByCaption()) << "the caption did not come";
    });
    ExpectCleanEnd(host, code, closedAt);
}

} // namespace
