#pragma once

// The printer's built-in programs, loaded with LoadRomProg and run with StartResumeProgram.
enum RomProgram : int {
    ROM_INITIALISE = 0,
    ROM_JOB_START = 2,
    ROM_ABORT = 4,
    ROM_JOB_END = 5,
    ROM_LOAD_MATERIAL1 = 8,
    ROM_LOAD_MATERIAL2 = 9,
    ROM_UNLOAD_MATERIAL1 = 10,
    ROM_UNLOAD_MATERIAL2 = 11,
    ROM_SELECT_NOZZLE1 = 12,
    ROM_SELECT_NOZZLE2 = 13,
};
