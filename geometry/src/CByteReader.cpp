/*
 * Refills a fixed buffer from the file whenever it runs dry and copies requests out of it
 * piecewise, so a record may straddle two fills.
 */
#include "CByteReader.h"

#include <algorithm>
#include <cstring>

bool CByteReader::Fill()
{
    m_nPos = 0;
    m_nEnd = std::fread(m_buffer.data(), 1, m_buffer.size(), m_fp);
    // fread gives 0 both at the end and on an error; only ferror tells them apart.
    if (m_nEnd == 0)
        m_bFailed = std::ferror(m_fp) != 0;
    return m_nEnd > 0;
}

bool CByteReader::Read(void* p, std::size_t n)
{
    auto* pOut = static_cast<std::uint8_t*>(p);
    while (n > 0) {
        if (m_nPos == m_nEnd && !Fill())
            return false;
        const std::size_t nTake = std::min(n, m_nEnd - m_nPos);
        std::memcpy(pOut, m_buffer.data() + m_nPos, nTake);
        m_nPos += nTake;
        pOut += nTake;
        n -= nTake;
    }
    return true;
}
