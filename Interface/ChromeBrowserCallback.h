#pragma once

#include "Interface/AsyncMethod.h"
#include "Interface/XAsyncBrowserHandler.h"
#include "Interface/XCefCallback.h"
#include "Interface/XCefV8Handler.h"

#include <array>
#include <cstddef>
#include <memory>

// The main program's contributor: its page commands (browser process) and native functions
// (render process, where it carries a V8 handler). Every page command is a static function named
// after its command, registered under "app://" by RegisterCommands. A command whose work is not
// built yet answers a failure naming it.
class ChromeBrowserCallback : public XCefCallback {
public:
    // One row of the command table.
    struct PageCommand {
        const char* name;
        AsyncMethodHandler handler;
        AsyncCancelHandler cancel;
    };
    static constexpr std::size_t kCommandCount = 99;
    // Every page command in registration order.
    static const std::array<PageCommand, kCommandCount>& GetCommands();

    explicit ChromeBrowserCallback(CefRefPtr<XCefV8Handler> v8Handler = nullptr);
    ChromeBrowserCallback(const ChromeBrowserCallback&) = delete;
    ChromeBrowserCallback& operator=(const ChromeBrowserCallback&) = delete;
    ~ChromeBrowserCallback() override;

    void RegisterCommands() override;
    // Puts one function per name bound in the V8 handler on the object; nothing without a handler.
    void BindV8Functions(CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Context> context) override;
    // Hands the router handler over when it has commands, else deletes it; either way this object
    // holds no handler afterwards.
    void CreateMessageHandlers(std::set<CefMessageRouterBrowserSide::Handler*>& handlers) override;

    // The router handler, made (without commands) when there is none and bCreate is true; null
    // when there is none and bCreate is false.
    XAsyncBrowserHandler* GetAsyncHandler(bool bCreate);
    CefRefPtr<XCefV8Handler> GetV8Handler() const { return m_v8Handler; }

    // The page commands. "async_init_color" shares the handler of "async_enter_page_calibrate".
    static AsyncMethodFunction async_load_stl;
    static AsyncMethodFunction async_load_image;
    static AsyncMethodFunction show_image_view;
    static AsyncMethodFunction persistent_test;
    static AsyncMethodFunction async_finish;
    static AsyncMethodFunction async_ddto3d;
    static AsyncMethodFunction async_reverse;
    static AsyncMethodFunction async_image_save;
    static AsyncMethodFunction async_merge;
    static AsyncMethodFunction async_save_stl;
    static AsyncMethodFunction async_rotate;
    static AsyncMethodFunction async_zoom;
    static AsyncMethodFunction async_move;
    static AsyncMethodFunction async_rotate_active;
    static AsyncMethodFunction async_zoom_active;
    static AsyncMethodFunction async_move_active;
    static AsyncMethodFunction async_fit;
    static AsyncMethodFunction async_fixed;
    static AsyncMethodFunction async_back_previous_step;
    static AsyncMethodFunction async_back_init;
    static AsyncMethodFunction async_change_view;
    static AsyncMethodFunction async_delete_model;
    static AsyncMethodFunction async_free_view;
    static AsyncMethodFunction async_mirror;
    static AsyncMethodFunction async_to_mm;
    static AsyncMethodFunction async_to_inch;
    static AsyncMethodFunction async_unactive;
    static AsyncMethodFunction async_axis_lighton;
    static AsyncMethodFunction async_read_printer_status;
    static AsyncMethodFunction async_read_printer_info;
    static AsyncMethodFunction async_initial_printer;
    static AsyncMethodFunction async_stop_printing;
    static AsyncMethodFunction async_plat_move;
    static AsyncMethodFunction async_pause;
    static AsyncMethodFunction async_resume;
    static AsyncMethodFunction async_plat_read_param;
    static AsyncMethodFunction async_nozzle_moveto;
    static AsyncMethodFunction async_nozzle_moveup;
    static AsyncMethodFunction async_nozzle_movedown;
    static AsyncMethodFunction async_material_extrude;
    static AsyncMethodFunction async_material_evacuate;
    static AsyncMethodFunction async_material_stop_puzzle;
    static AsyncMethodFunction async_material_save_param;
    static AsyncMethodFunction async_layer_read_param;
    static AsyncMethodFunction async_layer_getdefult_param;
    static AsyncMethodFunction async_layer_save_param;
    static AsyncMethodFunction async_print;
    static AsyncMethodFunction async_reprint;
    static AsyncMethodFunction async_print_preview;
    static AsyncMethodFunction async_print_read_param;
    static AsyncMethodFunction async_print_save_param;
    static AsyncMethodFunction async_exit_page;
    static AsyncMethodFunction async_set_name;
    static AsyncMethodFunction async_calibrate_nozzle_auto;
    static AsyncMethodFunction async_calibrate_plat_auto;
    static AsyncMethodFunction async_print_save_param_customize;
    static AsyncMethodFunction async_print_read_param_customize;
    static AsyncMethodFunction async_print_exit_page;
    static AsyncMethodFunction async_print_start_page;
    static AsyncMethodFunction async_save_nozzleheight_platlevel;
    static AsyncMethodFunction async_set_nozzleheight;
    static AsyncMethodFunction async_set_leveling;
    static AsyncMethodFunction async_enter_page_calibrate;
    static AsyncMethodFunction async_nozzle_move_start;
    static AsyncMethodFunction async_nozzle_move_stop;
    static AsyncMethodFunction async_stop_preview;
    static AsyncMethodFunction async_reprint_set_printjob_position;
    static AsyncMethodFunction async_reprint_get_printjob_info;
    static AsyncMethodFunction async_set_mouse_block_region;
    static AsyncMethodFunction async_get_language;
    static AsyncMethodFunction async_set_language;
    static AsyncMethodFunction async_setfocus_disc;
    static AsyncMethodFunction async_set_color;
    static AsyncMethodFunction async_getdir;
    static AsyncMethodFunction async_loadmodel;
    static AsyncMethodFunction async_get_autoplace;
    static AsyncMethodFunction async_set_autoplace;
    static AsyncMethodFunction async_test_net;
    static AsyncMethodFunction async_get_recentfile;
    static AsyncMethodFunction async_load_recentfile;
    static AsyncMethodFunction async_set_privacy;
    static AsyncMethodFunction async_get_privacy;
    static AsyncMethodFunction async_get_status;
    static AsyncMethodFunction async_getlist_wifi;
    static AsyncMethodFunction async_getlist_usb;
    static AsyncMethodFunction async_getlist_ap;
    static AsyncMethodFunction async_connect_usb;
    static AsyncMethodFunction async_connect_wifi;
    static AsyncMethodFunction async_set_ap;
    static AsyncMethodFunction async_set_privatepw;
    static AsyncMethodFunction async_get_current_printer;
    static AsyncMethodFunction async_get_current_info;
    static AsyncMethodFunction async_get_ap;
    static AsyncMethodFunction async_update_getver;
    static AsyncMethodFunction async_update_getmode;
    static AsyncMethodFunction async_update_setmode;
    static AsyncMethodFunction async_update;
    static AsyncMethodFunction async_web_load_finished;

    // Ends the worker of a persistent "async_read_printer_status" query.
    static AsyncCancelFunction async_read_printer_status_cancel;

private:
    CefRefPtr<XCefV8Handler> m_v8Handler;
    std::unique_ptr<XAsyncBrowserHandler> m_asyncHandler;
};
