#include "base/Log.h"

#include "base/FileUtils.h"
#include "base/TextFile.h"

bool AppendLogLine(const std::wstring& text)
{
    std::wstring folder;
    std::wstring file;
    if (!GetLogPath(folder, false) || !GetLogPath(file, true))
        return false;
    if (!IsFileExist(folder) && !CreateDirs(folder))
        return false;
    return WriteTextFile(true, file, text + L"\r\n");
}

bool GetLogPath(std::wstring& out, bool withFile)
{
    std::wstring folder;
    if (!GetAppDataPath(folder))
        return false;
    folder += L"/Kestrune/Log";
    if (!withFile) {
        out = folder;
        return true;
    }
    std::wstring name;
    std::wstring extension;
    GetModuleNameParts(name, extension);
    out = folder + L"/" + name + L".log";
    return true;
}

bool DeleteLogFile()
{
    std::wstring file;
    if (GetLogPath(file, true) && IsFileExist(file))
        DeleteFileOrFolder(file);
    return true;
}
