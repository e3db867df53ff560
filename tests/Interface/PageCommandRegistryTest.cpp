/*
 * Pins the table of page commands and the objects that carry it: the names and their order, the
 * handlers bound to them, and the answer two of them give through FakeMessageRouter.
 * RegisteredHandler registers the commands, collects the one handler and takes ownership of it for
 * the tests that need it. The remaining tests check that a handler without commands is held back,
 * that BrowserObservers deletes what it is given, and that a function added to XCefV8Handler can
 * be called from a bound object.
 */
#include "FakeMessageRouter.h"
#include "Interface/BrowserObservers.h"
#include "Interface/ChromeBrowserCallback.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "Interface/XCefV8Handler.h"
#include "base/Log.h"
#include "platform/cef/CefLog.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace page_test;

namespace {

// Order counts as well as content: the list is compared whole with the command table, and the
// index checks further down rely on it, such as 28 for async_read_printer_status, 62 for
// async_enter_page_calibrate and 75 for async_init_color.
const std::vector<std::string> kNames = {
    "async_load_stl",
    "async_load_image",
    "show_image_view",
    "persistent_test",
    "async_finish",
    "async_ddto3d",
    "async_reverse",
    "async_image_save",
    "async_merge",
    "async_save_stl",
    "async_rotate",
    "async_zoom",
    "async_move",
    "async_rotate_active",
    "async_zoom_active",
    "async_move_active",
    "async_fit",
    "async_fixed",
    "async_back_previous_step",
    "async_back_init",
    "async_change_view",
    "async_delete_model",
    "async_free_view",
    "async_mirror",
    "async_to_mm",
    "async_to_inch",
    "async_unactive",
    "async_axis_lighton",
    "async_read_printer_status",
    "async_read_printer_info",
    "async_initial_printer",
    "async_stop_printing",
    "async_plat_move",
    "async_pause",
    "async_resume",
    "async_plat_read_param",
    "async_nozzle_moveto",
    "async_nozzle_moveup",
    "async_nozzle_movedown",
    "async_material_extrude",
    "async_material_evacuate",
    "async_material_stop_puzzle",
    "async_material_save_param",
    "async_layer_read_param",
    "async_layer_getdefult_param",
    "async_layer_save_param",
    "async_print",
    "async_reprint",
    "async_print_preview",
    "async_print_read_param",
    "async_print_save_param",
    "async_exit_page",
    "async_set_name",
    "async_calibrate_nozzle_auto",
    "async_calibrate_plat_auto",
    "async_print_save_param_customize",
    "async_print_read_param_customize",
    "async_print_exit_page",
    "async_print_start_page",
    "async_save_nozzleheight_platlevel",
    "async_set_nozzleheight",
    "async_set_leveling",
    "async_enter_page_calibrate",
    "async_nozzle_move_start",
    "async_nozzle_move_stop",
    "async_stop_preview",
    "async_reprint_set_printjob_position",
    "async_reprint_get_printjob_info",
    "async_set_mouse_block_region",
    "async_get_language",
    "async_set_language",
    "async_setfocus_disc",
    "async_set_color",
    "async_getdir",
    "async_loadmodel",
    "async_init_color",
    "async_get_autoplace",
    "async_set_autoplace",
    "async_test_net",
    "async_get_recentfile",
    "async_load_recentfile",
    "async_set_privacy",
    "async_get_privacy",
    "async_get_status",
    "async_getlist_wifi",
    "async_getlist_usb",
    "async_getlist_ap",
    "async_connect_usb",
    "async_connect_wifi",
    "async_set_ap",
    "async_set_privatepw",
    "async_get_current_printer",
    "async_get_current_info",
    "async_get_ap",
    "async_update_getver",
    "async_update_getmode",
    "async_update_setmode",
    "async_update",
    "async_web_load_finished",
};

// Commands whose own tests cover them; the router check below takes the others.
// The commands with no tests of their own: both answer true, as the page expects of them.
const std::vector<std::string> kWithoutOwnTests = {"async_enter_page_calibrate", "async_init_color"};

// Returns the handler in sole ownership; the callback that made it is a local and goes on return,
// so the handler has to work without it. The checks are EXPECT ones because ASSERT macros return
// without a value and do not compile here.
std::unique_ptr<XAsyncBrowserHandler> RegisteredHandler()
{
    ChromeBrowserCallback callback;
    callback.RegisterCommands();
    std::set<CefMessageRouterBrowserSide::Handler*> handlers;
    callback.CreateMessageHandlers(handlers);
    // Asked with false after the hand-over, the callback must have nothing left, or the handler
    // would have two owners.
    EXPECT_EQ(callback.GetAsyncHandler(false), nullptr);
    EXPECT_EQ(handlers.size(), 1u);
    return std::unique_ptr<XAsyncBrowserHandler>(static_cast<XAsyncBrowserHandler*>(*handlers.begin()));
}

TEST(PageCommandRegistryTest, RegistersTheNinetyNineCommandsUnderAppOnly)
{
    const auto& commands = ChromeBrowserCallback::GetCommands();
    std::vector<std::string> names;
    for (const auto& command : commands) {
        names.emplace_back(command.name);
    }
    EXPECT_EQ(names, kNames);

    const auto handler = RegisteredHandler();
    const auto& table = handler->GetMethodTable();
    ASSERT_EQ(table.size(), 1u);
    ASSERT_TRUE(table.contains("app://"));
    const auto& methods = table.at("app://");
    // Entries are keyed by name, so 99 of them for the 99 names also shows that no two commands
    // overwrote each other.
    EXPECT_EQ(methods.size(), 99u);
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        ASSERT_TRUE(methods.contains(command.name));
        const AsyncMethod& method = methods.at(command.name);
        EXPECT_EQ(method.name, command.name);
        EXPECT_EQ(method.handler, command.handler);
        EXPECT_EQ(method.cancel, command.cancel);
    }
}

TEST(PageCommandRegistryTest, HandlersAndCancelHandlersAsTheTableBindsThem)
{
    const auto& commands = ChromeBrowserCallback::GetCommands();
    // A set of function pointers, so a handler bound to two names counts once: 99 commands give
    // 98, since indexes 62 and 75 share one.
    std::set<AsyncMethodHandler> handlers;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].name);
        handlers.insert(commands[i].handler);
        // The 29th command, index 28, is the one expected to have a cancel handler.
        EXPECT_EQ(commands[i].cancel != nullptr, i + 1 == 29);
    }
    EXPECT_EQ(handlers.size(), 98u);
    EXPECT_EQ(commands[62].handler, commands[75].handler);
    EXPECT_EQ(commands[28].cancel, &ChromeBrowserCallback::async_read_printer_status_cancel);
}

TEST(PageCommandRegistryTest, CommandsWithoutTestsOfTheirOwnAnswerTrueThroughTheRouter)
{
    // Declared first so that it is destroyed last: the log folder stays redirected until the
    // router and the handler are gone.
    const ScopedAppData appData;
    int nErrorLines = 0;
    CefLog::SetSink([&nErrorLines](cef_log_severity_t severity, std::string_view, std::string_view) {
        nErrorLines += severity == LOGSEVERITY_ERROR ? 1 : 0;
    });
    const auto handler = RegisteredHandler();
    // The router keeps the bare pointer, so the handler is declared before it and outlives it.
    FakeMessageRouter router(handler.get());
    CefRefPtr<FakeFrame> frame = new FakeFrame("kestrune://crypte/scheme2/printf.html", true);
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, frame);
    for (const std::string& name : kWithoutOwnTests) {
        SCOPED_TRACE(name);
        const std::string request =
            R"({"jsonrpc":"2.0","protocol":"app://","method":")" + name + R"(","id":3})";
        // Query returns after OnQuery, with buffered answers already delivered, so a command that
        // answers inside its handler can be checked at once, without waiting.
        const auto deliveries = router.Deliveries(router.Query(browser, frame.get(), request, false));
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].nCode, 0);
        EXPECT_TRUE(deliveries[0].bSuccess);
        const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> answer(cJSON_Parse(deliveries[0].text.c_str()),
                                                                     &cJSON_Delete);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(cJSON_GetObjectItem(answer.get(), "protocol")->valuestring, "win://");
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(answer.get(), "result")));
        // The request carries id 3, yet the answer is expected to hold 0: the id is not echoed.
        EXPECT_EQ(cJSON_GetObjectItem(answer.get(), "id")->valueint, 0);
    }
    CefLog::SetSink({});
    EXPECT_EQ(nErrorLines, 0);
    EXPECT_EQ(handler->GetPendingCount(), 0u);
    // One callback per query and two queries: a lower count would mean that something still holds
    // a callback.
    EXPECT_EQ(router.ReleasedCallbacks(), 2);
}

TEST(PageCommandRegistryTest, HandlerWithoutCommandsIsNotHandedOver)
{
    ChromeBrowserCallback callback;
    // Passing true yields a handler even though RegisterCommands has not run;
    // CreateMessageHandlers must then leave the set empty.
    ASSERT_NE(callback.GetAsyncHandler(true), nullptr);
    std::set<CefMessageRouterBrowserSide::Handler*> handlers;
    callback.CreateMessageHandlers(handlers);
    EXPECT_TRUE(handlers.empty());
    EXPECT_EQ(callback.GetAsyncHandler(false), nullptr);
}

// Outside the class because it is read after the probe has been deleted.
bool g_bDestroyed = false;

class ProbeCallback : public XCefCallback {
public:
    ~ProbeCallback() override { g_bDestroyed = true; }
    void RegisterCommands() override {}
    void BindV8Functions(CefRefPtr<CefV8Value>, CefRefPtr<CefV8Context>) override {}
    void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>&) override {}
};

TEST(BrowserObserversTest, OneListThatOwnsItsEntries)
{
    // Not deleted here: Add passes ownership to the list, and Clear destroys the probe.
    auto* pProbe = new ProbeCallback();
    BrowserObservers::Get()->Add(pProbe);
    EXPECT_EQ(BrowserObservers::Get().get(), BrowserObservers::Get().get());
    // Holds only if the list was empty before, as it is shared by every caller of Get.
    EXPECT_EQ(BrowserObservers::Get()->GetObservers(), std::vector<XCefCallback*>{pProbe});
    BrowserObservers::Get()->Clear();
    EXPECT_TRUE(g_bDestroyed);
    EXPECT_TRUE(BrowserObservers::Get()->GetObservers().empty());
}

// Needs at least one argument, since at(0) throws on an empty list; returning true tells the
// engine that the call was handled.
bool Greet(XCefV8Handler*, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
           CefRefPtr<CefV8Value>& retval, CefString&)
{
    retval = CefV8Value::CreateString(CefString("hello " + arguments.at(0)->GetStringValue().ToString()));
    return true;
}

TEST(XCefV8HandlerTest, BoundFunctionsRunAndUnboundNamesThrow)
{
    CefRefPtr<XCefV8Handler> v8 = new XCefV8Handler();
    EXPECT_FALSE(v8->AddFunction(CefString(""), &Greet));
    EXPECT_TRUE(v8->AddFunction(CefString("Greet"), &Greet));

    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // Lookup is case-sensitive: greet is not Greet, so the call fails before it reaches a
    // function.
    EXPECT_FALSE(v8->Execute(CefString("greet"), nullptr, {}, retval, exception));
    EXPECT_EQ(exception.ToString(), "Invalid method name");

    ChromeBrowserCallback callback(v8);
    const CefRefPtr<CefV8Context> context = CefV8Context::Create();
    const CefRefPtr<CefV8Value> application = CefV8Value::CreateObject();
    callback.BindV8Functions(application, context);
    const CefRefPtr<CefV8Value> function = application->GetValue(CefString("Greet"));
    ASSERT_TRUE(function && function->IsFunction());
    // The call runs through the bound object's function to Greet with page as its one argument,
    // which gives hello page.
    const CefRefPtr<CefV8Value> result =
        function->ExecuteFunction(context->GetGlobal(), {CefV8Value::CreateString(CefString("page"))});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetStringValue().ToString(), "hello page");
}

} // namespace
