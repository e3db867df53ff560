#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The job-information block kept with each job slot on the printer's SD card.
struct tagPrintJob {
    static constexpr std::size_t kImageSize = 60;
    // nFlags bit of a job that was transferred completely.
    static constexpr std::uint8_t kValid = 0x80;

    std::uint8_t nFlags = 0;
    // Layer thickness x 100, truncated.
    std::uint8_t nThickness = 0;
    std::uint8_t nJobValue = 0;
    // Estimated print time in seconds and material in grams, low 16 bits of each.
    std::int16_t nTime = 0;
    std::int16_t nMaterial = 0;
    // Local date and time of writing; the year counts from 2000.
    std::uint8_t nYear = 0;
    std::uint8_t nMonth = 0;
    std::uint8_t nDay = 0;
    std::uint8_t nHour = 0;
    std::uint8_t nMinute = 0;
    std::uint8_t nSecond = 0;
    // Not necessarily NUL-terminated: a 32-character name fills it.
    char szName[32] = {};
    std::uint8_t nReserved[15] = {};
};
#pragma pack(pop)

static_assert(sizeof(tagPrintJob) == tagPrintJob::kImageSize);
static_assert(offsetof(tagPrintJob, nThickness) == 1);
static_assert(offsetof(tagPrintJob, nJobValue) == 2);
static_assert(offsetof(tagPrintJob, nTime) == 3);
static_assert(offsetof(tagPrintJob, nMaterial) == 5);
static_assert(offsetof(tagPrintJob, nYear) == 7);
static_assert(offsetof(tagPrintJob, nMonth) == 8);
static_assert(offsetof(tagPrintJob, nSecond) == 12);
static_assert(offsetof(tagPrintJob, szName) == 13);
static_assert(offsetof(tagPrintJob, nReserved) == 45);
