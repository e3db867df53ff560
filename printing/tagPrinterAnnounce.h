#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// A Wi-Fi printer's announcement, the 128-byte payload of its answer to a discovery request.
// nSerialNumber and nKeyHigh together identify the printer. The printer sends nothing useful in
// bytes 16..31; the host keeps the printer's UDP address there instead (addrPrinter), so Load
// leaves that field as it is.
struct tagPrinterAnnounce {
    static constexpr std::size_t kSize = 128;

    std::uint32_t nSerialNumber = 0;
    std::uint32_t nKeyHigh = 0;
    // The printer's type code, the same code as tag_KSPrint's nSystemType.
    std::int32_t nSystemType = 0;
    std::uint8_t byLock = 0;
    std::uint8_t byReserved1 = 0;
    std::uint8_t byHaveHost = 0;
    std::uint8_t byReserved2 = 0;
    // Port and address in network byte order.
    sockaddr_in addrPrinter{};
    std::uint8_t byReserved3[32] = {};
    // Up to 16 UTF-16 characters, zero-padded; empty when the printer has no name of its own.
    char16_t szPrinterName[16] = {};
    std::uint8_t byReserved4[32] = {};

    // Reads the kSize bytes of a payload, all but the printer's address.
    void Load(const std::uint8_t* in);
};
#pragma pack(pop)

static_assert(sizeof(sockaddr_in) == 16);
static_assert(sizeof(tagPrinterAnnounce) == tagPrinterAnnounce::kSize);
static_assert(offsetof(tagPrinterAnnounce, nSystemType) == 8);
static_assert(offsetof(tagPrinterAnnounce, byLock) == 12);
static_assert(offsetof(tagPrinterAnnounce, byHaveHost) == 14);
static_assert(offsetof(tagPrinterAnnounce, addrPrinter) == 16);
static_assert(offsetof(tagPrinterAnnounce, szPrinterName) == 64);
