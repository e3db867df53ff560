#pragma once

// Indices of the printer's system variables that the host reads (CMD_GET_VAR, GetSystemVar) or
// writes (CMD_SET_VAR, SetSystemVar, or variable records inside a job). Temperatures and the
// current height are float32 values sent as the variable's 32 bits.
enum SystemVarIndex : int {
    SV_SYSTEM_STATE = 0,    // 3 idle, 2 a program runs or is paused
    SV_MOTOR_STATUS = 2,    // 2..5: status of axes 0..3 (low three bits used)
    SV_TEMPERATURE = 6,     // 6..9: nozzle 1, nozzle 2, platform, fourth sensor (float)
    SV_CUR_LAYER = 10,      // current layer
    SV_CUR_HEIGHT = 11,     // current height in mm (float)
    SV_PAUSE_FLAG = 12,     // set to 1 by a job at a pause point
    SV_PRINTER_STATUS = 16, // PrinterStatusCode
    SV_HEATER_NOZZLE1 = 20, // heater on (nonzero) or off
    SV_HEATER_NOZZLE2 = 21,
    SV_HEATER_PLATFORM = 22,
    SV_SD_PROGRAM = 55,          // SD program buffer in use
    SV_SD_RUN = 56,              // 1 runs the program kept on the SD card
    SV_TARGET_TEMP_NOZZLE1 = 57, // target temperatures in degrees Celsius
    SV_TARGET_TEMP_NOZZLE2 = 58,
    SV_TARGET_TEMP_PLATFORM = 59,
    SV_TIMER_FREQ = 75,       // motion timer ticks per second (0 means 20000000)
    SV_FINISHED_PERCENT = 76, // finished percent of the job
    SV_TIME_REMAINING = 77,   // time remaining of the job
    SV_OUTPUT_WORD = 84,      // extended output word (ports from 100, support nozzle)
    SV_OUTPORTS = 86,         // output port bits
    SV_INPORTS = 87,          // input port bits
    SV_EXTRA_SENSOR = 92,     // extra sensor; bits 16..23 are a temperature in degrees Celsius
    SV_LED_PERIOD = 142,      // LED blink period, -1 off
    SV_Z_PRECISION = 148,     // 999 while axis positions are read, else 0
    SV_WIFI_PACKETS = 192,    // program packets the printer received over Wi-Fi
    SV_PAGE_HANDSHAKE = 193,  // pages the printer took during a block transfer
};
