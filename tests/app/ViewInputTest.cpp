#include "tests/support/GtkTestSupport.h"
#include "tests/updater/TempFolder.h"
#include "tests/workspace/ModelFixtures.h"

#include "OSRWindowFixture.h"

#include "Interface/MainBrowserProvider.h"
#include "base/MouseBlockRegions.h"
#include "platform/cef/CefBrowserHost.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/OSRWindow.h"
#include "workspace/ThreeDMODEL.h"
#include "workspace/WorkspacePrintScene.h"

#include <gdk/gdktestutils.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Tall enough for the selected model's info text to stay above the cube.
constexpr int kWidth = 600;
constexpr int kHeight = 600;
constexpr int kToolbarHeight = 40;

// A transparent page with an opaque toolbar along its top, which it claims for itself.
const char* const kPage = R"(<!DOCTYPE html><html><body style='margin:0;background:transparent'>
<div style='position:absolute;left:0;top:0;width:100%;height:40px;background:#2040c0'></div>)";

// The main page's window in a test main window over a scene holding a cube read by the model
// loader, the page's toolbar its only mouse-block region.
class ViewInputTest : public app_test::OSRWindowFixture {
protected:
    void SetUp() override
    {
        OSRWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(ShowMainPage(kPage, CefRect(0, 0, kWidth, kHeight)));
        ASSERT_TRUE(
            gtktest::PumpUntilForView([this] { return gtktest::PixelAt(Area(), 10, 10) == 0x2040C0; }));
        g_MouseBlockRegions[0] = {0, 0, kWidth, kToolbarHeight};

        CModelProcess& models = *CModelProcess::Instance();
        models.m_bAutoPlace = 1;
        const std::filesystem::path path = m_folder / "cube.stl";
        WriteBox(path.string(), {0, 0, 0}, {40, 40, 40});
        models.Load3DModel(path.wstring());
        ASSERT_TRUE(gtktest::PumpUntilForView(
            [&models] { return models.m_bOpen3DModeling == 0 && models.GetModelList().size() == 1; }));
        m_pCube = models.GetModelList().front();
        // The loader's camera fit runs as work posted to the window.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // A frame with the fitted camera, whose view matrix places the cube on the screen.
        FramePixel();
        const glm::dvec3 centre((m_pCube->m_dMin[0] + m_pCube->m_dMax[0]) / 2,
                                (m_pCube->m_dMin[1] + m_pCube->m_dMax[1]) / 2, m_pCube->m_dMax[2]);
        m_cube = GLDraw::Instance()->ProjectToWindow(centre, 1.0);
        ASSERT_GT(m_cube.y, kToolbarHeight);
        ASSERT_LT(m_cube.y, kHeight);
        m_selectedPixel = FramePixel();
        models.ReleaseSelect();
        m_unselectedPixel = FramePixel();
        ASSERT_NE(m_selectedPixel, m_unselectedPixel) << "the point does not show the cube";
    }

    void TearDown() override
    {
        g_MouseBlockRegions[0] = m_keptRegion;
        OSRWindowFixture::TearDown();
    }

    GtkWidget* Area() { return m_osr->GetWindowHandle(); }

    // The pixel at the cube's point in a frame of the scene as it stands, drawn now.
    guint32 FramePixel()
    {
        GLDraw::Instance()->SceneChanged();
        m_osr->DrawFrame();
        return gtktest::PixelAt(Area(), m_cube.x, m_cube.y);
    }

    bool WaitForPixel(guint32 pixel)
    {
        return gtktest::PumpUntilForView(
            [&] { return gtktest::PixelAt(Area(), m_cube.x, m_cube.y) == pixel; });
    }

    static std::string PageLog() { return EventLog(MainBrowserProvider::Shared().GetBrowser()); }

    // A GDK pointer event on the window at (x, y), 10 ms after the last one.
    void Deliver(GdkEventType type, int x, int y, guint button = 1, guint state = 0)
    {
        GdkEvent* event = gdk_event_new(type);
        GdkWindow* window = gtk_widget_get_window(Area());
        event->any.window = GDK_WINDOW(g_object_ref(window));
        event->any.send_event = TRUE;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
        m_nTime += 10;
        if (type == GDK_SCROLL) {
            event->scroll.time = m_nTime;
            event->scroll.x = x;
            event->scroll.y = y;
            event->scroll.direction = GDK_SCROLL_DOWN;
        } else {
            event->button.time = m_nTime;
            event->button.x = x;
            event->button.y = y;
            event->button.button = button;
            event->button.state = state;
        }
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    void Click(int x, int y, guint button = 1, guint state = 0)
    {
        Deliver(GDK_BUTTON_PRESS, x, y, button, state);
        Deliver(GDK_BUTTON_RELEASE, x, y, button, state);
    }

    void Type(guint keyval, GdkModifierType modifiers = GdkModifierType(0))
    {
        GdkWindow* window = gtk_widget_get_window(Area());
        ASSERT_TRUE(gdk_test_simulate_key(window, -1, -1, keyval, modifiers, GDK_KEY_PRESS));
        ASSERT_TRUE(gdk_test_simulate_key(window, -1, -1, keyval, modifiers, GDK_KEY_RELEASE));
    }

    // The labels of the shown popup menu's items ("" for a separator); none while none is shown.
    static std::optional<std::vector<std::string>> ShownMenu()
    {
        std::optional<std::vector<std::string>> labels;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* node = toplevels; node != nullptr; node = node->next) {
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
            if (child == nullptr || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(node->data)) ||
                gtk_menu_get_attach_widget(GTK_MENU(child)) == nullptr)
                continue;
            labels.emplace();
            GList* items = gtk_container_get_children(GTK_CONTAINER(child));
            for (GList* item = items; item != nullptr; item = item->next) {
                const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item->data));
                labels->push_back(label != nullptr ? label : "");
            }
            g_list_free(items);
        }
        g_list_free(toplevels);
        return labels;
    }

    TempFolder m_folder;
    const MouseBlockRegion m_keptRegion = g_MouseBlockRegions[0];
    ThreeDMODEL* m_pCube = nullptr;
    glm::ivec2 m_cube{0, 0};
    guint32 m_selectedPixel = 0;
    guint32 m_unselectedPixel = 0;
    guint32 m_nTime = 1000;
};

TEST_F(ViewInputTest, AClickOnTheCubeSelectsItAndTheToolbarKeepsItsInput)
{
    Click(m_cube.x, m_cube.y, 1, GDK_SHIFT_MASK);
    EXPECT_EQ(m_pCube->m_bSelected, 1);
    EXPECT_TRUE(WaitForPixel(m_selectedPixel));

    CModelProcess::Instance()->ReleaseSelect();
    Click(m_cube.x, m_cube.y);
    EXPECT_EQ(m_pCube->m_bSelected, 1);
    // The page has only the click without Shift.
    const std::string atCube = "mousedown:" + std::to_string(m_cube.x) + "," + std::to_string(m_cube.y);
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return PageLog() == atCube; })) << PageLog();

    const float fZoom = GLDraw::Instance()->m_fZoom;
    Click(m_cube.x, 20);
    Deliver(GDK_SCROLL, m_cube.x, 20);
    const std::string toolbar =
        "mousedown:" + std::to_string(m_cube.x) + ",20 wheel:" + std::to_string(m_cube.x) + ",20";
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return PageLog() == atCube + " " + toolbar; })) << PageLog();
    EXPECT_EQ(GLDraw::Instance()->m_fZoom, fZoom);
    EXPECT_EQ(m_pCube->m_bSelected, 1);
}

TEST_F(ViewInputTest, ARightClickShowsTheModelItems)
{
    m_pCube->m_bSelected = 1;
    Click(m_cube.x, m_cube.y, 3);
    std::optional<std::vector<std::string>> menu;
    EXPECT_TRUE(gtktest::PumpUntilForView([&] { return (menu = ShownMenu()).has_value(); }));
    EXPECT_EQ(menu.value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"Copy", "", "Delete", "Delete All", "", "Auto Place",
                                        "Release Select", "", "Exit"}));
    // Leaving the print page closes it.
    WorkspacePrintScene::Shared().DestroyContextMenu();
    EXPECT_FALSE(ShownMenu().has_value());
}

TEST_F(ViewInputTest, DeleteHidesTheCubeAndCtrlZBringsItBack)
{
    // A press on the view gives it the keyboard.
    Click(kWidth - 5, kHeight - 5);
    m_pCube->m_bSelected = 1;
    Type(GDK_KEY_Delete);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return m_pCube->m_bDeleted == 1; }));
    EXPECT_TRUE(gtktest::PumpUntilForView([this] {
        const guint32 pixel = gtktest::PixelAt(Area(), m_cube.x, m_cube.y);
        return pixel != m_selectedPixel && pixel != m_unselectedPixel;
    }));
    Type(GDK_KEY_z, GDK_CONTROL_MASK);
    EXPECT_TRUE(gtktest::PumpUntilForView([this] { return m_pCube->m_bDeleted == 0; }));
    // Undo gives the placement back, not the selection.
    EXPECT_TRUE(WaitForPixel(m_unselectedPixel));
}

} // namespace
