#pragma once

#include "base/CSemaphore.h"
#include "base/OnceSingleton.h"

#include <chrono>
#include <string>
#include <string_view>

struct cJSON;

// The user's settings: one JSON object of sections, each an object of text values. Sections and
// keys are found without regard to the case of ASCII letters (the first match counts); a value
// that is not a text reads as missing. Every part of the program reads and writes the settings
// through GetConfigValue and SetConfigValue below, from any thread; the process-wide store is
// loaded once at start and saved once at exit.
//
// The settings file ("Kestrune/printerconfig" in the application-data folder) is UTF-8 with a
// byte-order mark and holds the whole document as one unformatted line without a line end.
class ConfigStore : public OnceSingleton<ConfigStore> {
public:
    // How long a reader or writer waits for the lock before it gives up.
    static constexpr std::chrono::milliseconds kLockTimeout{200};

    // The process-wide store is locked by g_sem_config; a store of its own (tests, tools) may be
    // given another lock.
    ConfigStore();
    explicit ConfigStore(CSemaphore& lock);
    ~ConfigStore() override;
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    // What a read found: a value, none (section or key missing, not a text, or empty), or no
    // answer because the lock was not obtained in time. Callers that must not take "busy" for
    // "missing" (a switch the user turned off) read with Read.
    enum class ReadResult { Found, Missing, Busy };

    // Clears value, then copies the text of section/key into it. False when the lock is not
    // obtained in time, the section or key is missing or not a text, or the text is empty.
    bool Get(std::string& value, std::string_view section, std::string_view key);
    // The same read, telling a busy store from a missing value.
    ReadResult Read(std::string& value, std::string_view section, std::string_view key);
    // Stores value under section/key, creating the section at the end of the document when it is
    // missing; the key moves to the end of its section, and any other entry of the section whose
    // name matches it without case goes. False, with nothing changed, when the lock is not
    // obtained in time.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // Load and Save run without the lock: only while no other thread uses the store (at start,
    // before any worker, and at exit, after the workers have stopped).
    //
    // Replaces the document by the first line of the file at path, read whole whatever its
    // length. False, with the document unchanged, when the file is missing, unreadable or empty.
    // A first line that is not a JSON object gives an empty document and false, and the next Save
    // first keeps the file as path + ".bad", so the user's settings are never overwritten unseen.
    bool Load(const std::wstring& path);
    // Writes the document to path: into a temporary file of this save's own beside it first
    // (path + ".XXXXXX"), flushed, then renamed over path, so the old file stays whole until the
    // new one is complete, also when another process saves the same file at once (the saves
    // take turns on the advisory lock path + ".lock"). False when anything fails; the old file is
    // then untouched.
    bool Save(const std::wstring& path);

    // The document printed as one unformatted line of UTF-8.
    std::string Print() const;
    // Replaces the document by the JSON object in text; anything else gives an empty document and
    // false.
    bool Parse(std::string_view text);

private:
    cJSON* m_pRoot;
    CSemaphore& m_lock;
    // The file that was loaded but did not parse, kept aside by the first Save.
    std::wstring m_unreadFile;
};

// The settings file of the process-wide store; false when there is no application-data folder.
bool GetConfigFilePath(std::wstring& out);

// The process-wide store and its file.
bool LoadConfigFile();
bool SaveConfigFile();
// Whether SaveConfigFile can write: the settings folder exists or can be made, and a file can be
// made in it (one is made and removed). On false, reason holds the folder and the system's
// error text, for the log.
bool CanSaveConfigFile(std::wstring& reason);
bool GetConfigValue(std::string& value, std::string_view section, std::string_view key);
ConfigStore::ReadResult ReadConfigValue(std::string& value, std::string_view section, std::string_view key);
bool SetConfigValue(std::string_view section, std::string_view key, std::string_view value);

// The record file of the usage statistics ("Kestrune/printinfo" in the application-data folder);
// false, out empty, when there is no application-data folder.
bool GetRecordFilePath(std::wstring& out);
