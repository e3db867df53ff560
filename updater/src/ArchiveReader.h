#pragma once

#include "updater/ZipArchive.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The object behind a reading ArchiveHandle: one minizip archive, the position in it, the last
// item described and the buffer the item data passes through.
class ArchiveReader {
public:
    explicit ArchiveReader(const char* password);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    std::uint32_t Open(const std::filesystem::path& file);
    std::uint32_t GetItem(std::int32_t index, ArchiveEntry& entry);
    std::uint32_t Extract(std::int32_t index, const std::filesystem::path& target);

private:
    // What GetItem learns beyond the entry and extraction needs.
    struct ItemFacts {
        // Bit 0: the data is enciphered. Bit 3: sizes and CRC follow the data, and the cipher
        // header checks the time instead.
        unsigned flag = 0;
        unsigned method = 0;
        std::uint32_t crc = 0;
        std::uint32_t dosDate = 0;

        bool Encrypted() const { return (flag & 1) != 0; }
    };

    std::uint32_t GoTo(std::int32_t index);
    std::uint32_t Describe(std::int32_t index, ArchiveEntry& entry, ItemFacts& facts);
    std::uint32_t ReadLocalExtraField(std::vector<unsigned char>& extra);
    std::uint32_t WritePlainData(int fd, const ArchiveEntry& entry);
    std::uint32_t WriteEncipheredData(int fd, const ArchiveEntry& entry, const ItemFacts& facts);
    void CloseItem();

    unzFile m_archive = nullptr;
    std::int32_t m_itemCount = 0;
    // The item minizip stands on, -1 before the first move.
    std::int32_t m_position = -1;
    // The first item whose central-directory record minizip could not step to; all from there
    // on are out of reach.
    std::int32_t m_unreachable = INT32_MAX;
    // The item whose data is open for reading, -1 = none.
    std::int32_t m_currentItem = -1;
    ArchiveEntry m_cachedEntry;
    ItemFacts m_cachedFacts;
    std::int32_t m_cachedIndex = -1;
    std::optional<std::string> m_password;
    std::vector<char> m_buffer;
    // Relative extraction targets lie below this folder (the current one at opening).
    std::filesystem::path m_root;
};
