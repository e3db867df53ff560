#pragma once

#include <cstdint>
#include <fstream>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// The MD5 message digest (RFC 1321) of bytes fed in pieces. Used to check downloaded archives;
// MD5 is not a protection against a deliberate forgery.
class CMD5 {
public:
    CMD5();
    ~CMD5();
    CMD5(const CMD5&) = delete;
    CMD5& operator=(const CMD5&) = delete;

    // Feeds the stream (opened for raw bytes) in blocks of 1,024 bytes up to its end, then
    // closes its file (a failing close sets its fail state). A stream already in a failed state
    // is not read.
    void Update(std::ifstream& in);
    void Update(const unsigned char* bytes, std::uint32_t length);

    // The digest as 32 lower-case hexadecimal characters. The first call completes the digest;
    // later calls answer the same text, and later Updates are ignored.
    std::string ToString();

private:
    EVP_MD_CTX* m_context;
    bool m_finished = false;
    std::string m_digest;
};
