/*
 * Derives three running keys from the password and advances them with every byte deciphered. One
 * object therefore serves one item: CheckHeader first, then Decipher over the data in order.
 */
#include "TraditionalDecipher.h"

#include <zlib.h>

#include <minizip/crypt.h>

TraditionalDecipher::TraditionalDecipher(const std::string& password)
{
    const z_crc_t* table = get_crc_table();
    // z_crc_t can be narrower than unsigned long, so the entries are converted singly instead of
    // casting the pointer.
    for (size_t i = 0; i < m_crcTable.size(); ++i)
        m_crcTable[i] = table[i];
    init_keys(password.c_str(), m_keys.data(), m_crcTable.data());
}

bool TraditionalDecipher::CheckHeader(unsigned char* header, unsigned char checkByte)
{
    Decipher(header, kHeaderSize);
    return header[kHeaderSize - 1] == checkByte;
}

void TraditionalDecipher::Decipher(unsigned char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        int c = data[i];
        zdecode(m_keys.data(), m_crcTable.data(), c);
        data[i] = static_cast<unsigned char>(c);
    }
}
