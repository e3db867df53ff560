/*
 * Connects command names used by the page to static C++ functions, and native function names to
 * one V8 handler. GetCommands holds the fixed table, RegisterCommands copies its rows into the
 * router handler, which GetAsyncHandler makes on first need, and CreateMessageHandlers gives that
 * handler away. Registration has to come before the hand-over, because a handler with an empty
 * method table is deleted instead of passed on. The V8 side is separate and uses only m_v8Handler.
 * The command functions are static, so the table holds plain function pointers and calling them
 * needs no instance.
 */
#include "Interface/ChromeBrowserCallback.h"

#include "Interface/CallbackProxy.h"
#include "Interface/PageReply.h"
#include "Interface/XCefRpc.h"
#include "base/AppSemaphores.h"

#include <utility>

// The table is a function-local static: it is built once, on the first call, even when several
// threads call together, and references to its rows stay valid until program exit. A new command
// needs its declaration in the class, a row here and kCommandCount raised by one.
const std::array<ChromeBrowserCallback::PageCommand, ChromeBrowserCallback::kCommandCount>&
ChromeBrowserCallback::GetCommands()
{
    // kCommandCount has to equal the number of rows. At 99, a hundredth row does not compile, but
    // removing a row does: the array then ends in a zeroed row, whose null name RegisterCommands
    // would turn into a std::string, which is undefined behaviour.
    static const std::array<PageCommand, kCommandCount> s_commands{{
        {"async_load_stl", &ChromeBrowserCallback::async_load_stl, nullptr},
        {"async_load_image", &ChromeBrowserCallback::async_load_image, nullptr},
        {"show_image_view", &ChromeBrowserCallback::show_image_view, nullptr},
        {"persistent_test", &ChromeBrowserCallback::persistent_test, nullptr},
        {"async_finish", &ChromeBrowserCallback::async_finish, nullptr},
        {"async_ddto3d", &ChromeBrowserCallback::async_ddto3d, nullptr},
        {"async_reverse", &ChromeBrowserCallback::async_reverse, nullptr},
        {"async_image_save", &ChromeBrowserCallback::async_image_save, nullptr},
        {"async_merge", &ChromeBrowserCallback::async_merge, nullptr},
        {"async_save_stl", &ChromeBrowserCallback::async_save_stl, nullptr},
        {"async_rotate", &ChromeBrowserCallback::async_rotate, nullptr},
        {"async_zoom", &ChromeBrowserCallback::async_zoom, nullptr},
        {"async_move", &ChromeBrowserCallback::async_move, nullptr},
        {"async_rotate_active", &ChromeBrowserCallback::async_rotate_active, nullptr},
        {"async_zoom_active", &ChromeBrowserCallback::async_zoom_active, nullptr},
        {"async_move_active", &ChromeBrowserCallback::async_move_active, nullptr},
        {"async_fit", &ChromeBrowserCallback::async_fit, nullptr},
        {"async_fixed", &ChromeBrowserCallback::async_fixed, nullptr},
        {"async_back_previous_step", &ChromeBrowserCallback::async_back_previous_step, nullptr},
        {"async_back_init", &ChromeBrowserCallback::async_back_init, nullptr},
        {"async_change_view", &ChromeBrowserCallback::async_change_view, nullptr},
        {"async_delete_model", &ChromeBrowserCallback::async_delete_model, nullptr},
        {"async_free_view", &ChromeBrowserCallback::async_free_view, nullptr},
        {"async_mirror", &ChromeBrowserCallback::async_mirror, nullptr},
        {"async_to_mm", &ChromeBrowserCallback::async_to_mm, nullptr},
        {"async_to_inch", &ChromeBrowserCallback::async_to_inch, nullptr},
        {"async_unactive", &ChromeBrowserCallback::async_unactive, nullptr},
        {"async_axis_lighton", &ChromeBrowserCallback::async_axis_lighton, nullptr},
        {"async_read_printer_status", &ChromeBrowserCallback::async_read_printer_status,
         &ChromeBrowserCallback::async_read_printer_status_cancel},
        {"async_read_printer_info", &ChromeBrowserCallback::async_read_printer_info, nullptr},
        {"async_initial_printer", &ChromeBrowserCallback::async_initial_printer, nullptr},
        {"async_stop_printing", &ChromeBrowserCallback::async_stop_printing, nullptr},
        {"async_plat_move", &ChromeBrowserCallback::async_plat_move, nullptr},
        {"async_pause", &ChromeBrowserCallback::async_pause, nullptr},
        {"async_resume", &ChromeBrowserCallback::async_resume, nullptr},
        {"async_plat_read_param", &ChromeBrowserCallback::async_plat_read_param, nullptr},
        {"async_nozzle_moveto", &ChromeBrowserCallback::async_nozzle_moveto, nullptr},
        {"async_nozzle_moveup", &ChromeBrowserCallback::async_nozzle_moveup, nullptr},
        {"async_nozzle_movedown", &ChromeBrowserCallback::async_nozzle_movedown, nullptr},
        {"async_material_extrude", &ChromeBrowserCallback::async_material_extrude, nullptr},
        {"async_material_evacuate", &ChromeBrowserCallback::async_material_evacuate, nullptr},
        {"async_material_stop_puzzle", &ChromeBrowserCallback::async_material_stop_puzzle, nullptr},
        {"async_material_save_param", &ChromeBrowserCallback::async_material_save_param, nullptr},
        {"async_layer_read_param", &ChromeBrowserCallback::async_layer_read_param, nullptr},
        {"async_layer_getdefult_param", &ChromeBrowserCallback::async_layer_getdefult_param, nullptr},
        {"async_layer_save_param", &ChromeBrowserCallback::async_layer_save_param, nullptr},
        {"async_print", &ChromeBrowserCallback::async_print, nullptr},
        {"async_reprint", &ChromeBrowserCallback::async_reprint, nullptr},
        {"async_print_preview", &ChromeBrowserCallback::async_print_preview, nullptr},
        {"async_print_read_param", &ChromeBrowserCallback::async_print_read_param, nullptr},
        {"async_print_save_param", &ChromeBrowserCallback::async_print_save_param, nullptr},
        {"async_exit_page", &ChromeBrowserCallback::async_exit_page, nullptr},
        {"async_set_name", &ChromeBrowserCallback::async_set_name, nullptr},
        {"async_calibrate_nozzle_auto", &ChromeBrowserCallback::async_calibrate_nozzle_auto, nullptr},
        {"async_calibrate_plat_auto", &ChromeBrowserCallback::async_calibrate_plat_auto, nullptr},
        {"async_print_save_param_customize", &ChromeBrowserCallback::async_print_save_param_customize,
         nullptr},
        {"async_print_read_param_customize", &ChromeBrowserCallback::async_print_read_param_customize,
         nullptr},
        {"async_print_exit_page", &ChromeBrowserCallback::async_print_exit_page, nullptr},
        {"async_print_start_page", &ChromeBrowserCallback::async_print_start_page, nullptr},
        {"async_save_nozzleheight_platlevel", &ChromeBrowserCallback::async_save_nozzleheight_platlevel,
         nullptr},
        {"async_set_nozzleheight", &ChromeBrowserCallback::async_set_nozzleheight, nullptr},
        {"async_set_leveling", &ChromeBrowserCallback::async_set_leveling, nullptr},
        {"async_enter_page_calibrate", &ChromeBrowserCallback::async_enter_page_calibrate, nullptr},
        {"async_nozzle_move_start", &ChromeBrowserCallback::async_nozzle_move_start, nullptr},
        {"async_nozzle_move_stop", &ChromeBrowserCallback::async_nozzle_move_stop, nullptr},
        {"async_stop_preview", &ChromeBrowserCallback::async_stop_preview, nullptr},
        {"async_reprint_set_printjob_position", &ChromeBrowserCallback::async_reprint_set_printjob_position,
         nullptr},
        {"async_reprint_get_printjob_info", &ChromeBrowserCallback::async_reprint_get_printjob_info, nullptr},
        {"async_set_mouse_block_region", &ChromeBrowserCallback::async_set_mouse_block_region, nullptr},
        {"async_get_language", &ChromeBrowserCallback::async_get_language, nullptr},
        {"async_set_language", &ChromeBrowserCallback::async_set_language, nullptr},
        {"async_setfocus_disc", &ChromeBrowserCallback::async_setfocus_disc, nullptr},
        {"async_set_color", &ChromeBrowserCallback::async_set_color, nullptr},
        {"async_getdir", &ChromeBrowserCallback::async_getdir, nullptr},
        {"async_loadmodel", &ChromeBrowserCallback::async_loadmodel, nullptr},
        {"async_init_color", &ChromeBrowserCallback::async_enter_page_calibrate, nullptr},
        {"async_get_autoplace", &ChromeBrowserCallback::async_get_autoplace, nullptr},
        {"async_set_autoplace", &ChromeBrowserCallback::async_set_autoplace, nullptr},
        {"async_test_net", &ChromeBrowserCallback::async_test_net, nullptr},
        {"async_get_recentfile", &ChromeBrowserCallback::async_get_recentfile, nullptr},
        {"async_load_recentfile", &ChromeBrowserCallback::async_load_recentfile, nullptr},
        {"async_set_privacy", &ChromeBrowserCallback::async_set_privacy, nullptr},
        {"async_get_privacy", &ChromeBrowserCallback::async_get_privacy, nullptr},
        {"async_get_status", &ChromeBrowserCallback::async_get_status, nullptr},
        {"async_getlist_wifi", &ChromeBrowserCallback::async_getlist_wifi, nullptr},
        {"async_getlist_usb", &ChromeBrowserCallback::async_getlist_usb, nullptr},
        {"async_getlist_ap", &ChromeBrowserCallback::async_getlist_ap, nullptr},
        {"async_connect_usb", &ChromeBrowserCallback::async_connect_usb, nullptr},
        {"async_connect_wifi", &ChromeBrowserCallback::async_connect_wifi, nullptr},
        {"async_set_ap", &ChromeBrowserCallback::async_set_ap, nullptr},
        {"async_set_privatepw", &ChromeBrowserCallback::async_set_privatepw, nullptr},
        {"async_get_current_printer", &ChromeBrowserCallback::async_get_current_printer, nullptr},
        {"async_get_current_info", &ChromeBrowserCallback::async_get_current_info, nullptr},
        {"async_get_ap", &ChromeBrowserCallback::async_get_ap, nullptr},
        {"async_update_getver", &ChromeBrowserCallback::async_update_getver, nullptr},
        {"async_update_getmode", &ChromeBrowserCallback::async_update_getmode, nullptr},
        {"async_update_setmode", &ChromeBrowserCallback::async_update_setmode, nullptr},
        {"async_update", &ChromeBrowserCallback::async_update, nullptr},
        {"async_web_load_finished", &ChromeBrowserCallback::async_web_load_finished, nullptr},
    }};
    return s_commands;
}

ChromeBrowserCallback::ChromeBrowserCallback(CefRefPtr<XCefV8Handler> v8Handler)
    : m_v8Handler(std::move(v8Handler))
{
}

// Deletes a router handler that was made but not handed over; after CreateMessageHandlers
// m_asyncHandler is null, so a handler given away is not touched here.
ChromeBrowserCallback::~ChromeBrowserCallback() = default;

// Adds the rows in table order, with the command name as the key under kRpcAppProtocol. When
// called again after a hand-over, it fills a fresh handler, which then needs a hand-over of its
// own.
void ChromeBrowserCallback::RegisterCommands()
{
    for (const PageCommand& command : GetCommands()) {
        // Copies the name into a std::string and carries the cancel pointer along. For
        // "async_read_printer_status" that is async_read_printer_status_cancel; for the other 98
        // rows it is null, and a CallbackProxy built with null returns from RegisterPending
        // without entering the query.
        const AsyncMethod method{command.name, command.handler, command.cancel};
        // If no handler exists yet, the first pass makes it and the later passes get the same one
        // back.
        GetAsyncHandler(true)->AddMethod(kRpcAppProtocol, command.name, method);
    }
}

// The functions share one V8 handler and differ in the name they are created with, which CEF
// passes to the handler's Execute so that it can tell the calls apart. V8 functions can be created
// only while a V8 context is entered, so the caller has to be inside one.
void ChromeBrowserCallback::BindV8Functions(CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Context>)
{
    if (!m_v8Handler || !object) {
        return;
    }
    for (const CefString& name : m_v8Handler->GetFunctionNames()) {
        // With no attribute set, page scripts can enumerate, overwrite or delete the function; an
        // existing property of the same name is replaced.
        object->SetValue(name, CefV8Value::CreateFunction(name, m_v8Handler), V8_PROPERTY_ATTRIBUTE_NONE);
    }
}

void ChromeBrowserCallback::CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers)
{
    if (m_asyncHandler && !m_asyncHandler->GetMethodTable().empty()) {
        // release gives up ownership without deleting, so from here on whoever takes the handlers
        // from the set is responsible for this one. Passing get() instead would let the reset
        // below destroy an object the set still points to.
        handlers.insert(m_asyncHandler.release());
    }
    // Does nothing after a hand-over, as the pointer is already null; it deletes a handler that
    // was made but got no commands. A second call in a row therefore adds nothing to the set.
    m_asyncHandler.reset();
}

// The returned pointer is borrowed. It must not be kept across CreateMessageHandlers, which either
// passes the object to another owner or deletes it. Asking with bCreate true after that makes a
// new handler with no commands, not the one handed over.
XAsyncBrowserHandler* ChromeBrowserCallback::GetAsyncHandler(bool bCreate)
{
    if (!m_asyncHandler && bCreate) {
        m_asyncHandler = std::make_unique<XAsyncBrowserHandler>();
    }
    return m_asyncHandler.get();
}

// Serves two rows of the table, "async_enter_page_calibrate" and "async_init_color", so a change
// here affects both commands. It reads nothing from the request and answers success at once. No
// work outlives the call, so no further reference to the proxy is taken.
bool ChromeBrowserCallback::async_enter_page_calibrate(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                       CefRefPtr<CefFrame>, std::int64_t, const CefString&,
                                                       bool, CefRefPtr<CallbackProxy> proxy,
                                                       const XCefRpcRequest&)
{
    CallbackSuccess(proxy);
    return true;
}

// Receives no answer channel, so it sends the page nothing and only signals the semaphore, by one
// count for each cancelled query. The semaphore is a global one and the query identifier is not
// passed on, so the signal itself does not say which query was cancelled.
void ChromeBrowserCallback::async_read_printer_status_cancel(XAsyncBrowserHandler*, CefRefPtr<CefBrowser>,
                                                             CefRefPtr<CefFrame>, std::int64_t)
{
    g_sem_status_cancel.Release(1);
}
