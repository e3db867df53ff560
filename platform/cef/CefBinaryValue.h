#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A block of bytes held by a list or dictionary value; its contents never change once made.
class CefBinaryValue : public CefBaseRefCounted {
public:
    static CefRefPtr<CefBinaryValue> Create(const void* pData, std::size_t nSize);

    std::size_t GetSize() const { return m_bytes.size(); }
    // Copies at most nBufferSize bytes from nOffset on into pBuffer; answers how many it copied.
    std::size_t GetData(void* pBuffer, std::size_t nBufferSize, std::size_t nOffset) const;

private:
    explicit CefBinaryValue(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    const std::vector<std::uint8_t> m_bytes;
};
