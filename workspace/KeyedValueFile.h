#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A text file of key lines, each followed by its value lines, as the 3D view keeps its colours
// and lights ("markXcolor", then "1", "0.5", "0" and "1"). The file is read into a table of at
// most kMaxLines lines, which is then walked for the keys a reader knows.
class KeyedValueFile {
public:
    static constexpr std::size_t kMaxLines = 200;

    // One key: its line, and the count floats its value lines fill.
    struct Key {
        const char* name;
        float* values;
        std::size_t count;
    };

    // Reads the file's first kMaxLines lines; the rest of a longer file is not read. One carriage
    // return at the end of a line is dropped, so a file saved with CR LF line ends reads like one
    // with LF. False, with no lines, when the file cannot be opened or read (a folder, say).
    bool Load(const std::filesystem::path& path);

    // Walks the lines from the first. A line that equals the name of one of keys (the whole line,
    // case-sensitive) is followed by that key's value lines, each read by ReadNumber into the
    // key's next float, 0 for a value line beyond the last line; the walk goes on after the last
    // value line. Other lines are passed over. A key that comes again overwrites its values.
    void Apply(std::span<const Key> keys) const;

    // The leading number of text as C's atof reads it, in every locale with "." as the point
    // (LeadingDouble).
    static double ReadNumber(std::string_view text);

    // Where the 3D view looks for its file of that name, in order: the current folder, then the
    // program folder (when it is known).
    static std::vector<std::filesystem::path> Places(const char* name);

    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    std::vector<std::string> m_lines;
};
