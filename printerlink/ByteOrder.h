#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Moving single values between records and the printer's little-endian byte images. The
// library is built for little-endian hosts only, so a value's bytes are its image.
static_assert(std::endian::native == std::endian::little, "the printer link needs a little-endian host");

namespace le {

template <typename T> T Get(const std::uint8_t* p)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <typename T> void Put(std::uint8_t* p, T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(p, &value, sizeof(T));
}

// Reads consecutive values from an image; the caller guarantees the image is long enough.
class Reader {
public:
    explicit Reader(const std::uint8_t* p) : m_p(p) {}
    template <typename T> T Next()
    {
        const T value = Get<T>(m_p);
        m_p += sizeof(T);
        return value;
    }
    template <typename T, std::size_t N> void Array(T (&values)[N])
    {
        for (T& v : values)
            v = Next<T>();
    }
    void Skip(std::size_t n) { m_p += n; }

private:
    const std::uint8_t* m_p;
};

// Writes consecutive values into an image; the caller guarantees the image is long enough.
class Writer {
public:
    explicit Writer(std::uint8_t* p) : m_p(p) {}
    template <typename T> void Next(T value)
    {
        Put(m_p, value);
        m_p += sizeof(T);
    }
    template <typename T, std::size_t N> void Array(const T (&values)[N])
    {
        for (const T& v : values)
            Next(v);
    }
    // Reserved bytes of an image are always written as zero.
    void Zeros(std::size_t n)
    {
        std::memset(m_p, 0, n);
        m_p += n;
    }

private:
    std::uint8_t* m_p;
};

} // namespace le

// Single wire values, for code that reads or writes one field of a command or reply.
inline std::int32_t ReadInt32LE(const std::uint8_t* p)
{
    return le::Get<std::int32_t>(p);
}
inline void WriteInt32LE(std::uint8_t* p, std::int32_t nValue)
{
    le::Put(p, nValue);
}
inline float ReadFloat32LE(const std::uint8_t* p)
{
    return le::Get<float>(p);
}
inline void WriteFloat32LE(std::uint8_t* p, float fValue)
{
    le::Put(p, fValue);
}
