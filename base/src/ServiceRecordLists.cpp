/*
 * Collects a record about each print, keeps the records in a text file and uploads the file's
 * records from a background thread. New records stay in a list of their own and are not sent by
 * the running thread; saving writes them to the file, from which a later run loads them. The
 * thread has the loaded records to itself until it is joined, which is why saving joins it first.
 * Raise the exit signal before saving or destroying the object, or the join lasts until all
 * uploads are done. Clock, locale, printer, models and waiting come from a replaceable
 * environment.
 */
#include "base/ServiceRecordLists.h"

#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/MessageTable.h"
#include "base/NetUtils.h"
#include "base/SystemUtils.h"
#include "base/TextFile.h"
#include "base/TextUtils.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

constexpr std::string_view kSection = "Global";
constexpr std::string_view kServiceKey = "ServiceURL";
constexpr std::string_view kSwitchKey = "SendPrivacy";
constexpr const char* kUploadPath = "/tavorine/api?apiName=uploadServiceInfo&serviceInfo=";
// How long the upload thread waits before it asks a busy settings store again.
constexpr std::chrono::milliseconds kBusyPause{200};

std::tm CurrentLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The locale that decides the text encoding, by the precedence of the C library.
std::string CurrentLocaleName()
{
    // Reads LC_CTYPE where GetLanguage reads LC_MESSAGES, so the language in a record can differ
    // from that of the user interface.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

std::wstring CurrentOsName()
{
    std::wstring name;
    GetOSName(name);
    return name;
}

// Guards g_source, which all objects share unless their environment brings its own functions.
std::mutex g_sourceMutex;
ServiceRecordLists::RecordSource g_source;

// The function is copied under the lock and called outside it, so a slow source blocks nobody and
// may itself install another source.
ServiceRecordLists::PrinterFacts SourcePrinter()
{
    std::function<ServiceRecordLists::PrinterFacts()> printer;
    {
        const std::lock_guard lock(g_sourceMutex);
        printer = g_source.printer;
    }
    return printer ? printer() : ServiceRecordLists::PrinterFacts{};
}

void SourceModels(std::list<ModelInfo>& models)
{
    std::function<void(std::list<ModelInfo>&)> source;
    {
        const std::lock_guard lock(g_sourceMutex);
        source = g_source.models;
    }
    // Cleared first, so that without a source the caller gets an empty list and not old entries.
    models.clear();
    if (source)
        source(models);
}

bool WaitForSignal(CSemaphore& signal, std::chrono::milliseconds pause)
{
    return signal.Wait(pause);
}

// Fills every empty slot with its default, so the other methods can call the functions and use the
// signal without checking them.
ServiceRecordLists::Environment Completed(ServiceRecordLists::Environment environment)
{
    if (!environment.localTime)
        environment.localTime = CurrentLocalTime;
    if (!environment.localeName)
        environment.localeName = CurrentLocaleName;
    if (!environment.osName)
        environment.osName = CurrentOsName;
    if (!environment.printer)
        environment.printer = SourcePrinter;
    if (!environment.models)
        environment.models = SourceModels;
    if (!environment.wait)
        environment.wait = WaitForSignal;
    if (environment.exitSignal == nullptr)
        environment.exitSignal = &g_sem_app_exit;
    return environment;
}

std::wstring MaterialName(std::int32_t code)
{
    switch (code) {
    case 0:
        return L"ABS";
    case 1:
        return L"PLA";
    default:
        return L"UNKNOW";
    }
}

// Changes A to Z only and does not depend on the C locale.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Expects a lower-case host without port, with the brackets of an IPv6 address kept. A name that
// merely begins with "127." is refused, because only digits and dots may occur.
bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

// Records carry the user's identity, so they travel encrypted; plain http is for a service on
// this machine only (a test service, a local relay), as for the updater.
bool IsUsableServiceBase(const std::string& base)
{
    const std::string lower = AsciiLower(base);
    const bool secure = lower.starts_with("https://");
    if (!secure && !lower.starts_with("http://"))
        return false;
    std::string authority = lower.substr(secure ? 8 : 7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    // What stands before the last "@" is user information and not the host: "localhost@other:80"
    // is judged as "other".
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    // An IPv6 address contains colons itself, so it is cut after its bracket: "[::1]:8080" gives
    // "[::1]". If the closing bracket is missing, the host becomes empty and is refused.
    const std::string host = authority.starts_with('[') ? authority.substr(0, authority.find(']') + 1)
                                                        : authority.substr(0, authority.find(':'));
    return !host.empty() && (secure || IsLoopbackHost(host));
}

// The record part of a request: UrlEncode leaves "&", "=" and "?" as they are, which would cut
// the query, so they are encoded as well.
std::string EncodeRecordPart(const std::wstring& line)
{
    const std::string encoded = UrlEncode(ToUtf8(L"{" + line + L"\r\n}"));
    std::string out;
    out.reserve(encoded.size());
    // Runs after UrlEncode, since its own percent signs would otherwise be encoded again: "a=b&c"
    // becomes "a%3Db%26c".
    for (const char c : encoded) {
        if (c == '&')
            out += "%26";
        else if (c == '=')
            out += "%3D";
        else if (c == '?')
            out += "%3F";
        else
            out += c;
    }
    return out;
}

} // namespace

ServiceRecordLists::ServiceRecordLists() : ServiceRecordLists(Environment{}) {}

ServiceRecordLists::ServiceRecordLists(Environment environment)
    : m_environment(Completed(std::move(environment)))
{
}

// The thread uses this object, so it must have ended before the members go.
ServiceRecordLists::~ServiceRecordLists()
{
    JoinBackService();
}

// Appends one field in the form 'key':'value', with its trailing comma. Quotes and backslashes in
// the value get a backslash, so O'Neil becomes O\'Neil. Line breaks become blanks, because the
// file holds one record per line. The key is written as it is and must need no escaping.
void ServiceRecordLists::AppendRecordField(std::wstring& record, std::wstring_view key,
                                           std::wstring_view value)
{
    record += L'\'';
    record += key;
    record += L"':'";
    for (const wchar_t c : value) {
        if (c == L'\\' || c == L'\'') {
            record += L'\\';
            record += c;
        } else if (c == L'\r' || c == L'\n') {
            record += L' ';
        } else {
            record += c;
        }
    }
    record += L"',";
}

void ServiceRecordLists::InstallRecordSource(RecordSource source)
{
    const std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::wstring ServiceRecordLists::MakeServiceRecord(const PrinterFacts& printer) const
{
    const std::tm t = m_environment.localTime();
    // The tm fields count years from 1900 and months from 0, hence the additions.
    const std::string date = StrFormat("%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                                       t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);

    std::wstring record;
    AppendRecordField(record, L"Date", FromUtf8(date));
    AppendRecordField(record, L"Language", FromUtf8(LanguageOfLocale(m_environment.localeName())));
    AppendRecordField(record, L"Os", m_environment.osName());
    AppendRecordField(record, L"UserID", printer.strUserId);
    AppendRecordField(record, L"PrinterSN", FromUtf8(printer.strSerial));
    AppendRecordField(record, L"PrinterModel", printer.strModel);
    AppendRecordField(record, L"Material", MaterialName(printer.nMaterial));

    std::list<ModelInfo> models;
    m_environment.models(models);
    // Without models, both model fields are left out of the record.
    if (models.empty())
        return record;
    std::wstring names;
    std::wstring counts;
    for (const ModelInfo& info : models) {
        std::wstring name;
        std::wstring extension;
        SplitFileName(FromUtf8(info.strName), name, extension);
        // One test serves both lists, because each name adds at least the dot. Models a.stl with
        // 100 and b.stl with 200 give "a.stl|b.stl" and "100|200", so the positions correspond.
        if (!names.empty()) {
            names += L'|';
            counts += L'|';
        }
        names += name + L"." + extension;
        counts += ToWString(info.nCount);
    }
    AppendRecordField(record, L"ModelName", names);
    AppendRecordField(record, L"ModelFacetNum", counts);
    return record;
}

void ServiceRecordLists::AddServiceRecord()
{
    const PrinterFacts printer = m_environment.printer();
    if (!printer.bHaveModel)
        return;
    // Built before the lock is taken, so the environment's functions never run while the list is
    // locked.
    std::wstring record = MakeServiceRecord(printer);
    const std::lock_guard lock(m_newMutex);
    m_newRecords.push_back(std::move(record));
}

std::vector<std::wstring> ServiceRecordLists::NewRecords() const
{
    const std::lock_guard lock(m_newMutex);
    return m_newRecords;
}

bool ServiceRecordLists::StartBackService()
{
    const std::lock_guard lock(m_threadMutex);
    // Never reset, so an object starts its thread once, and a later call returns false even after
    // that thread has ended.
    if (m_started)
        return false;
    m_started = true;
    // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
    // has already finished.
    m_running = true;
    m_thread = std::thread([this] {
        BackServiceThread();
        m_running = false;
    });
    return true;
}

bool ServiceRecordLists::IsBackServiceRunning() const
{
    return m_running;
}

// May be called repeatedly, also when no thread was started. It must not be called from the upload
// thread, which would wait for itself.
void ServiceRecordLists::JoinBackService()
{
    const std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable())
        m_thread.join();
}

// If reading fails, the loaded records and m_fileRead stay as they were. Blank lines are dropped.
bool ServiceRecordLists::LoadRecordFile(const std::wstring& path)
{
    std::vector<std::wstring> pieces;
    if (!ReadTextLines(pieces, path))
        return false;
    m_loadedRecords.clear();
    // The reader hands out a very long line in several pieces; only the last ends with "\n".
    std::wstring line;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        line += pieces[i];
        // Pieces are joined until one ends the line; the last piece counts even without a line
        // end. "abc", "def\n" and "g" give "abcdef" and "g".
        if (!line.ends_with(L'\n') && i + 1 < pieces.size())
            continue;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
            line.pop_back();
        if (!line.empty())
            m_loadedRecords.push_back(std::move(line));
        // The line may have been moved from, so it is put back into a known state.
        line.clear();
    }
    m_fileRead = true;
    return true;
}

// Asks again while the store is busy. An exit signal during the pause counts as switched off, so
// that the thread ends without uploading. Otherwise only the text "0" switches it off.
bool ServiceRecordLists::UploadSwitchedOff()
{
    std::string value;
    while (ReadConfigValue(value, kSection, kSwitchKey) == ConfigStore::ReadResult::Busy) {
        if (m_environment.wait(*m_environment.exitSignal, kBusyPause))
            return true;
    }
    return value == "0";
}

void ServiceRecordLists::BackServiceThread()
{
    WriteLog(L"Thread_BEGIN_BackServiceThread");
    std::string base;
    std::wstring path;
    if (UploadSwitchedOff()) {
        WriteLog(L"BackService not run");
    } else if (!GetConfigValue(base, kSection, kServiceKey) || !IsUsableServiceBase(base)) {
        WriteLog(L"BackService no service");
    } else if (!GetRecordFilePath(path) || !IsFileExist(path)) {
        WriteLog(L"BackService_记录文件不存在");
    } else if (!LoadRecordFile(path)) {
        WriteLog(L"BackService_记录文件 ReadFileToString 错误");
    } else {
        // UrlEncode leaves "?", "=" and "&" alone, so the query structure of the path survives;
        // the record part needs the stricter encoding.
        const std::string prefix = UrlEncode(base + kUploadPath);
        while (!m_loadedRecords.empty()) {
            // Taken from the end, where SaveServiceRecords puts the records loaded from the file,
            // so these leave before the ones added later.
            std::wstring line = std::move(m_loadedRecords.back());
            m_loadedRecords.pop_back();
            const std::string url = prefix + EncodeRecordPart(line);
            std::string reply;
            bool signalled;
            if (GetURL(url.c_str(), reply, *m_environment.exitSignal)) {
                WriteLog(L"BackServiceThread 传送成功");
                WriteLog(L"Send:", FromUtf8(url));
                WriteLog(L"Receive:", FromUtf8(reply));
                signalled = m_environment.wait(*m_environment.exitSignal, kSentPause);
            } else {
                // Goes back to the end, so the same record is tried again after the pause and is
                // still there to be saved on exit.
                m_loadedRecords.push_back(std::move(line));
                WriteLog(L"BackServiceThread 传送失败 等待一分钟");
                signalled = m_environment.wait(*m_environment.exitSignal, kFailedPause);
            }
            if (signalled)
                break;
        }
    }
    WriteLog(L"Thread_END_BackServiceThread");
}

void ServiceRecordLists::SaveServiceRecords()
{
    JoinBackService();
    std::wstring path;
    if (!GetRecordFilePath(path))
        return;
    // The thread may have ended before reading the file, for instance with uploading switched off.
    // The old records are then loaded here, or the rewrite would lose them.
    if (!m_fileRead && IsFileExist(path))
        LoadRecordFile(path);
    // From here on the file holds what the lists hold; a second save must not read it again.
    m_fileRead = true;

    std::vector<std::wstring> records = NewRecords();
    records.insert(records.end(), m_loadedRecords.begin(), m_loadedRecords.end());
    // Cuts from the end, so new records are kept and previously loaded ones are dropped first.
    if (records.size() > kMaxFileRecords)
        records.resize(kMaxFileRecords);
    // Everything has been sent, so the file must go, or the next run would send its records again.
    if (records.empty()) {
        if (IsFileExist(path))
            DeleteFileOrFolder(path);
        return;
    }
    std::wstring text;
    for (const std::wstring& record : records)
        text += record + L"\r\n";

    // The text-file writer appends: the new file is written beside the old one and replaces it
    // only when complete, so a failed save keeps the old records.
    namespace fs = std::filesystem;
    const fs::path target = WidePath(path);
    fs::path temporary = target;
    temporary += ".tmp";
    std::error_code error;
    // A leftover from an interrupted save would otherwise be appended to.
    fs::remove(temporary, error);
    if (!CreateDirs(PathText(target.parent_path())) || !WriteTextFile(false, PathText(temporary), text)) {
        fs::remove(temporary, error);
        WriteLog(L"SaveServiceRecords failed ", path);
        return;
    }
    // Both names are in the same folder, so this is a replacement within one file system and not a
    // copy.
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        WriteLog(L"SaveServiceRecords failed ", path);
    }
}
