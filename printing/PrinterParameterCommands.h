#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The printer page commands that store parameters, the printer's name, its nozzle height and its
// platform levels (the handlers themselves are ChromeBrowserCallback functions named after their
// commands, defined beside this header's source). They run on the UI thread and block it for the
// printer exchanges of the saves, as every save through CPrintConfig does.

// Why the last "async_set_nozzleheight" was refused (CPrintConfig::SetNozzleHeight's text).
// UI thread only: the popup worker gets a copy.
extern std::wstring g_strNozzleHeightError;
// 1 while no "async_save_nozzleheight_platlevel" runs; a save takes it by exchange, so that of
// two saves from any threads exactly one goes on and the other is answered false.
extern std::atomic<std::uint8_t> g_bNozzleLevelSaveIdle;

// Test programs: both values as at program start.
void ResetPrinterParameterCommandsForTests();
