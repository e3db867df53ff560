/*
 * Deciphers page files stored as whole AES-256 blocks, and builds data in that same form. The key
 * comes from the PageKey setting, taken from a settings file or from the config store, and both
 * ways end in UsablePageKey. DecryptResourceFile chains the reading half: bounded file read,
 * decipher, trim. The writing half is PadPageContent and then EncipherPageBlocks, in that order,
 * because the cipher refuses data that does not fill its last block.
 */
#include "app/PageFiles.h"

#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/SettingsFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Runs AES-256 over whole blocks of data in place, padding off. EVP takes lengths as int, so
// large data goes through in pieces.
bool RunBlockCipher(std::string& data, std::string_view key, bool encipher)
{
    if (data.size() % kPageBlockBytes != 0)
        return false;
    // A key shorter than kPageKeyBytes is filled up with zero bytes and a longer one is cut, so
    // EVP reads a key of full length.
    std::array<unsigned char, kPageKeyBytes> keyBytes{};
    std::memcpy(keyBytes.data(), key.data(), std::min(key.size(), keyBytes.size()));
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, keyBytes.data(), nullptr,
                          encipher ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return false;
    // A piece of 2^30 bytes fits an int and is a multiple of the AES block, so no block is split
    // between two calls.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    for (std::size_t done = 0; done < data.size();) {
        const int piece = static_cast<int>(std::min(kPiece, data.size() - done));
        int written = 0;
        if (EVP_CipherUpdate(context.get(), bytes + done, &written, bytes + done, piece) != 1 ||
            written != piece)
            return false;
        done += static_cast<std::size_t>(piece);
    }
    return true;
}

// Reads the whole regular file at path. Opened without blocking, so that a pipe or device
// standing in its place is refused instead of holding the caller.
bool ReadRegularFile(const std::wstring& path, std::string& out)
{
    const int fd = ::open(WidePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) <= kMaxPageFileBytes;
    std::string bytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        // A full buffer grows by up to 64 KiB and reading goes on until read returns 0, so a file
        // whose st_size is 0 or too small is still taken whole.
        while (ok) {
            // A file that grows while it is read is refused at the same bound: room for one byte
            // more than the bound tells.
            if (got > kMaxPageFileBytes)
                ok = false;
            else if (got == bytes.size())
                bytes.resize(std::min<std::size_t>(bytes.size() + 64 * 1024, kMaxPageFileBytes + 1));
            else if (const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got); n > 0)
                got += static_cast<std::size_t>(n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
                ok = false;
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (ok)
        out = std::move(bytes);
    return ok;
}

} // namespace

// An empty setting takes the built-in key silently, an unusable one with a log line that leaves
// out its value. As RunBlockCipher fills short keys with zero bytes, a key ending in zero bytes
// would equal the shorter one without them.
std::string UsablePageKey(std::string_view setting)
{
    if (setting.empty())
        return std::string(kDefaultPageKey);
    if (setting.size() > kPageKeyBytes || setting.find('\0') != std::string_view::npos) {
        WriteLog(L"PageKey setting unusable (more than 32 bytes or a zero byte): ", L"built-in key used");
        return std::string(kDefaultPageKey);
    }
    return std::string(setting);
}

std::string ReadPageKey(const std::wstring& settingsPath)
{
    // A failed read leaves this empty, which selects the built-in key.
    std::string setting;
    ReadSettingsFileValue(settingsPath, "Global", "PageKey", setting);
    return UsablePageKey(setting);
}

std::string GetPageKey()
{
    std::string setting;
    GetConfigValue(setting, "Global", "PageKey");
    return UsablePageKey(setting);
}

bool EncipherPageBlocks(std::string& data, std::string_view key)
{
    return RunBlockCipher(data, key, true);
}

bool DecipherPageBlocks(std::string& data, std::string_view key)
{
    return RunBlockCipher(data, key, false);
}

std::string PadPageContent(std::string_view content)
{
    std::string padded(content);
    padded += kPageMarker;
    // With 16-byte blocks, 20 bytes including the marker get (16 - 4) % 16 = 12 fill characters;
    // 32 bytes get none, thanks to the outer remainder.
    padded.append((kPageBlockBytes - padded.size() % kPageBlockBytes) % kPageBlockBytes, '0');
    return padded;
}

void TrimPageFill(std::string& plain)
{
    // The resize drops the last character other than '0' along with the fill behind it, so zeros
    // that end the content survive in front of the marker. Empty text, or text of '0' alone, stays
    // unchanged.
    const std::size_t last = plain.find_last_not_of('0');
    if (last != std::string::npos)
        plain.resize(last);
}

bool DecryptResourceFile(const std::wstring& path, std::string& out, const std::string& key)
{
    std::string bytes;
    if (!ReadRegularFile(path, bytes) || !DecipherPageBlocks(bytes, key))
        return false;
    TrimPageFill(bytes);
    out = std::move(bytes);
    return true;
}

std::string GetMimeType(const std::wstring& path)
{
    static constexpr std::array<std::pair<std::wstring_view, std::string_view>, 7> kTypes{{
        {L".html", "text/html"},
        {L".css", "text/css"},
        {L".png", "image/png"},
        {L".jpg", "image/jpeg"},
        {L".js", "application/x-javascript"},
        {L".gif", "image/gif"},
        {L".pdf", "application/pdf"},
    }};
    std::wstring name;
    std::wstring extension;
    SplitFileName(path, name, extension);
    // The comparison is exact, case included; an extension outside the table gives an empty type.
    const std::wstring dotted = L"." + extension;
    for (const auto& [suffix, type] : kTypes) {
        if (dotted == suffix)
            return std::string(type);
    }
    return {};
}
