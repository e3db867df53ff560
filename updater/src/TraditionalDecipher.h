#pragma once

#include <array>
#include <cstddef>
#include <string>

// Deciphers item data protected with the traditional PKWARE encryption (the key-update rule of
// the ZIP format), for the minizip builds that leave deciphering out.
class TraditionalDecipher {
public:
    static constexpr size_t kHeaderSize = 12;

    explicit TraditionalDecipher(const std::string& password);
    TraditionalDecipher(const TraditionalDecipher&) = delete;
    TraditionalDecipher& operator=(const TraditionalDecipher&) = delete;

    // Deciphers the 12-byte encryption header in place; true when its last byte equals
    // checkByte, which a wrong password matches only by chance (1 in 256).
    bool CheckHeader(unsigned char* header, unsigned char checkByte);
    // Deciphers the bytes that follow the header, in order, in place.
    void Decipher(unsigned char* data, size_t size);

private:
    std::array<unsigned long, 3> m_keys{};
    // The CRC-32 table in the element type the key-update functions expect.
    std::array<unsigned long, 256> m_crcTable{};
};
