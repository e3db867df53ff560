/*
 * Computes an MD5 digest through OpenSSL: the constructor opens the context, Update feeds it
 * bytes, and ToString finalizes it once and keeps the text. Bytes fed after that are ignored.
 */
#include "base/CMD5.h"

#include <openssl/evp.h>

#include <new>

CMD5::CMD5() : m_context(EVP_MD_CTX_new())
{
    if (m_context == nullptr || EVP_DigestInit_ex(m_context, EVP_md5(), nullptr) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here.
        EVP_MD_CTX_free(m_context);
        throw std::bad_alloc();
    }
}

CMD5::~CMD5()
{
    EVP_MD_CTX_free(m_context);
}

void CMD5::Update(std::ifstream& in)
{
    if (!in)
        return;
    char block[1024];
    // The last, short read fails but still delivers bytes: 1500 arrive as 1024, then 476.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        Update(reinterpret_cast<const unsigned char*>(block), static_cast<std::uint32_t>(in.gcount()));
    in.close();
}

void CMD5::Update(const unsigned char* bytes, std::uint32_t length)
{
    if (!m_finished && length > 0)
        EVP_DigestUpdate(m_context, bytes, length);
}

std::string CMD5::ToString()
{
    if (!m_finished) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context, digest, &size);
        static constexpr char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < size; ++i) {
            m_digest += kHex[digest[i] >> 4];
            m_digest += kHex[digest[i] & 0xF];
        }
        m_finished = true;
    }
    return m_digest;
}
