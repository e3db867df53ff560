/*
 * Copies a block of bytes into a reference-counted value and copies ranges of it back out.
 */
#include "platform/cef/CefBinaryValue.h"

#include <algorithm>
#include <cstring>

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* pData, std::size_t nSize)
{
    const auto* p = static_cast<const std::uint8_t*>(pData);
    return new CefBinaryValue(p != nullptr ? std::vector<std::uint8_t>(p, p + nSize)
                                           : std::vector<std::uint8_t>());
}

std::size_t CefBinaryValue::GetData(void* pBuffer, std::size_t nBufferSize, std::size_t nOffset) const
{
    if (pBuffer == nullptr || nOffset >= m_bytes.size()) {
        return 0;
    }
    // With 10 bytes held, an offset of 8 and room for 4, this copies 2; the check above keeps the
    // subtraction from wrapping.
    const std::size_t n = std::min(nBufferSize, m_bytes.size() - nOffset);
    std::memcpy(pBuffer, m_bytes.data() + nOffset, n);
    return n;
}
