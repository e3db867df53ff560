#pragma once

#include <sys/types.h>

#include <filesystem>
#include <chrono>
#include <map>
#include <string>
#include <vector>

// Files, archives, digests and processes for the tests of the updater's flows.
namespace updater_core_test
{

struct ZipItem {
    std::string name;
    std::string content;
    // Unix mode stored in the item (made by a Unix host).
    unsigned mode = 0644;
};

// Writes a deflated ZIP archive with the given items.
void WriteZip(const std::filesystem::path& archive, const std::vector<ZipItem>& items);

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// Upper-case hexadecimal MD5 digest of bytes.
std::string Md5Hex(const std::string& bytes);

// Every file below folder by relative path, with its content (folders as "<dir>").
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// Writes the settings file with the update service's base URL below appData.
void WriteServiceSetting(const std::filesystem::path& appData, const std::string& baseUrl);

// Waits until file holds a line that contains text and gives that line; empty when none came
// within the bound. Used for files written by other processes.
std::string AwaitLine(const std::filesystem::path& file, const std::string& text,
                      std::chrono::milliseconds bound = std::chrono::seconds(20));

// Starts program with args (program first) and returns its process id.
pid_t StartProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
// True while pid exists and has not ended (a zombie counts as ended).
bool IsRunning(pid_t pid);
// Ends a process started by the test (by its id) and reaps it.
void EndProcess(pid_t pid);

} // namespace updater_core_test
