/*
 * Checks the helpers for paths, folders, system facts and shell dialogs against temporary folders,
 * environment variables, the running executable and a scripted display. Wide strings from the
 * helpers are turned into filesystem paths for comparison. The copy and delete tests share a tree
 * holding a link to a folder outside it, because both operations must act on the link and leave
 * its target alone. The display tests queue answers on a ScriptedShellDisplay, call the helper and
 * then look at the requests it recorded.
 */
#include "AppTestSupport.h"

#include "base/FileUtils.h"
#include "base/IShellDisplay.h"
#include "base/MessageTable.h"
#include "base/ScriptedShellDisplay.h"
#include "base/SystemUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::TempFolder;
using app_test::WriteBytes;

namespace {

TEST(Paths, AppDataFolderFollowsXdgDataHome)
{
    const app_test::ScopedAppData data;
    // Preset, so success without writing a result would be noticed.
    std::wstring folder = L"unchanged";
    ASSERT_TRUE(GetAppDataPath(folder));
    EXPECT_EQ(WidePath(folder), data.Path());
    std::string narrow;
    ASSERT_TRUE(GetAppDataPath(narrow));
    EXPECT_EQ(fs::path(narrow), data.Path());

    ::setenv("XDG_DATA_HOME", (data.Path().string() + "//").c_str(), 1);
    // The slashes at the end must be gone, since a path with a trailing separator compares unequal
    // to one without.
    ASSERT_TRUE(GetAppDataPath(folder));
    EXPECT_EQ(WidePath(folder), data.Path());

    // A relative value does not count; the default lies below the home folder.
    ::setenv("XDG_DATA_HOME", "relative/share", 1);
    ASSERT_TRUE(GetAppDataPath(folder));
    // Needs HOME to be set, as a path cannot be made from a null pointer.
    EXPECT_EQ(WidePath(folder), fs::path(std::getenv("HOME")) / ".local/share");
}

TEST(Paths, ExecutableFolderAndName)
{
    std::wstring folder;
    ASSERT_TRUE(GetModuleFolder(folder));
    // The kernel's link to the running executable serves as the reference.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(WidePath(folder), exe.parent_path());
    // Same folder with a slash at its end, so a name can be appended directly.
    EXPECT_EQ(GetAppDirPath(), folder + L"/");
    std::wstring name;
    std::wstring extension = L"x";
    GetModuleNameParts(name, extension);
    // Bound to the name of the test executable, as is the process test below; renaming the target
    // means changing both.
    EXPECT_EQ(name, L"app_tests");
    EXPECT_EQ(extension, L"");
}

TEST(Paths, SplitFileNameAndModelFiles)
{
    struct Case {
        std::wstring path, name, extension;
    };
    // Just the last dot of the last component counts: x.tar.gz splits into x.tar and gz, while the
    // dot in the folder a.b leaves readme without an extension. A dot at the very end is dropped,
    // so pkg. gives pkg and an empty extension.
    const Case cases[] = {
        {L"/a/x.tar.gz", L"x.tar", L"gz"},
        {L"/a.b/readme", L"readme", L""},
        {L"https://host/dl/Kestrune-1.2.zip", L"Kestrune-1.2", L"zip"},
        {L"/a/pkg.", L"pkg", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Question marks show that empty results are written and not merely left over.
        std::wstring name = L"?";
        std::wstring extension = L"?";
        EXPECT_TRUE(SplitFileName(c.path, name, extension));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
    // 300 characters are more than common file systems allow in a name. The split is text work on
    // a path that need not exist, and must not cut the name.
    const std::wstring longName(300, L'n');
    std::wstring name;
    std::wstring extension;
    SplitFileName(L"/" + longName + L".stl", name, extension);
    EXPECT_EQ(name, longName);

    // The extension is compared whole and without case. In the second list stl2 is too long, st
    // too short, and a bare stl has no dot.
    for (const wchar_t* model : {L"a.stl", L"B.Qv3", L"/x/y.STL"})
        EXPECT_TRUE(IsModelFile(model)) << model;
    for (const wchar_t* other : {L"a.stl2", L"a", L"a.st", L"stl", L""})
        EXPECT_FALSE(IsModelFile(other)) << other;
}

TEST(Paths, ExistenceAndShortPath)
{
    TempFolder folder;
    WriteBytes(folder / "f.txt", "x");
    const std::wstring file = PathText(folder / "f.txt");
    EXPECT_TRUE(IsFileExist(file));
    // A folder counts as existing, not just a file.
    EXPECT_TRUE(IsFileExist(PathText(folder.Path())));
    EXPECT_FALSE(IsFileExist(PathText(folder / "missing")));
    EXPECT_FALSE(IsFileExist(L""));
    // An existing path comes back unchanged and a missing one as empty text.
    EXPECT_EQ(GetShortPath(file), file);
    EXPECT_EQ(GetShortPath(PathText(folder / "missing")), L"");
}

TEST(Folders, CreateDirs)
{
    TempFolder folder;
    const fs::path nested = folder / "a/b/c";
    EXPECT_TRUE(CreateDirs(PathText(nested)));
    EXPECT_TRUE(fs::is_directory(nested));
    // A file in the innermost folder shows that creating the same path again succeeds and leaves
    // the contents in place.
    WriteBytes(nested / "keep", "keep");
    EXPECT_TRUE(CreateDirs(PathText(nested)));
    EXPECT_EQ(ReadBytes(nested / "keep"), "keep");
    EXPECT_TRUE(CreateDirs(PathText(folder / "d/e") + L"/"));
    EXPECT_TRUE(fs::is_directory(folder / "d/e"));
    // The overload for narrow strings, with a folder name outside ASCII.
    EXPECT_TRUE(CreateDirs((folder / "\u5F20/x").string()));
    EXPECT_FALSE(CreateDirs(L""));
    // A regular file at the path, or as one of its parents, makes the call fail.
    EXPECT_FALSE(CreateDirs(PathText(nested / "keep")));
    EXPECT_FALSE(CreateDirs(PathText(nested / "keep/below")));
}

// A tree with a file, a subfolder and a link to a folder outside it.
struct TreeWithOutsideLink {
    // Declared first, because the two paths below are built from it.
    TempFolder folder;
    fs::path tree = folder / "tree";
    fs::path outside = folder / "outside";

    TreeWithOutsideLink()
    {
        // Nothing else creates tree, sub and outside, so this relies on WriteBytes making missing
        // parent folders. The link at the end needs sub to exist.
        WriteBytes(tree / "a.txt", "a");
        WriteBytes(tree / "sub/b.txt", "b");
        WriteBytes(outside / "keep.txt", "keep");
        fs::create_directory_symlink(outside, tree / "sub/link");
    }
};

TEST(Folders, CopyCopiesLinksAsLinks)
{
    TreeWithOutsideLink t;
    const fs::path copy = t.folder / "copy";
    // The target does not exist yet, so the tree becomes copy itself and a.txt lies directly in
    // it.
    ASSERT_TRUE(CopyFileOrFolder(PathText(t.tree), PathText(copy)));
    EXPECT_EQ(ReadBytes(copy / "a.txt"), "a");
    EXPECT_EQ(ReadBytes(copy / "sub/b.txt"), "b");
    ASSERT_TRUE(fs::is_symlink(copy / "sub/link"));
    EXPECT_EQ(fs::read_symlink(copy / "sub/link"), t.outside);

    // Into an existing folder the source goes under its own name; files are replaced.
    WriteBytes(t.tree / "a.txt", "new");
    // Now copy exists, and the same call puts the tree at copy/tree. The older copy/a.txt keeps
    // its text until the next call names it as target.
    ASSERT_TRUE(CopyFileOrFolder(PathText(t.tree), PathText(copy)));
    EXPECT_EQ(ReadBytes(copy / "tree/a.txt"), "new");
    ASSERT_TRUE(CopyFileOrFolder(PathText(t.tree / "a.txt"), PathText(copy / "a.txt")));
    EXPECT_EQ(ReadBytes(copy / "a.txt"), "new");

    // "*" stands for the contents of the folder.
    const fs::path contents = t.folder / "contents";
    // The pattern covers names without a dot as well: sub is copied too.
    ASSERT_TRUE(CopyFileOrFolder(PathText(t.tree / "*.*"), PathText(contents)));
    EXPECT_EQ(ReadBytes(contents / "sub/b.txt"), "b");

    EXPECT_TRUE(fs::is_symlink(contents / "sub/link"));
    EXPECT_FALSE(CopyFileOrFolder(PathText(t.folder / "missing"), PathText(copy)));

    // The folder outside the tree holds what it held.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.outside), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadBytes(t.outside / "keep.txt"), "keep");
}

TEST(Folders, DeleteRemovesLinksNeverWhatTheyPointTo)
{
    TreeWithOutsideLink t;
    fs::create_directory_symlink(t.outside, t.folder / "top-link");
    EXPECT_TRUE(DeleteFileOrFolder(PathText(t.folder / "top-link")));
    EXPECT_TRUE(DeleteFileOrFolder(PathText(t.tree)));
    // symlink_status looks at the path itself. A plain exists would follow a link and also report
    // a dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.tree)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.folder / "top-link")));
    EXPECT_EQ(ReadBytes(t.outside / "keep.txt"), "keep");
    // Deleting what is already gone counts as a failure.
    EXPECT_FALSE(DeleteFileOrFolder(PathText(t.tree)));
    EXPECT_FALSE(DeleteFileOrFolder(L""));
    EXPECT_TRUE(DeleteFileOrFolder(PathText(t.outside / "keep.txt")));
    EXPECT_FALSE(fs::exists(t.outside / "keep.txt"));
}

TEST(System, OSNameFromOsRelease)
{
    TempFolder folder;
    struct Case {
        std::string content;
        std::wstring name;
    };
    // PRETTY_NAME wins over NAME even when it comes later in the file. NAME is the fallback, with
    // quotes and backslashes resolved as a shell would, and without either a fixed text is given.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         L"Debian GNU/Linux 12 (bookworm)"},
        {"ID=x\nNAME='Some \"OS\"'\n", L"Some \"OS\""},
        {"NAME=Plain\\ OS\n", L"Plain OS"},
        {"ID=x\n", L"unknown OperatingSystem."},
    };
    for (const Case& c : cases) {
        WriteBytes(folder / "os-release", c.content);
        std::wstring name;
        GetOSName(name, (folder / "os-release").string());
        EXPECT_EQ(name, c.name);
    }
    std::wstring name;
    GetOSName(name, (folder / "missing").string());
    EXPECT_EQ(name, L"unknown OperatingSystem.");
    // Reads the real system's file, whose name differs between machines, so the check is just that
    // there is one.
    GetOSName(name);
    EXPECT_FALSE(name.empty());
}

TEST(System, ProcessRunningByExecutableNameIgnoringCase)
{
    EXPECT_TRUE(IsProcessRunning(L"app_tests"));
    EXPECT_TRUE(IsProcessRunning(L"APP_Tests"));
    // A leading part of a running program's name is not enough; the whole name must match.
    EXPECT_FALSE(IsProcessRunning(L"app_test"));
    EXPECT_FALSE(IsProcessRunning(L"no-such-program-kestrune"));
}

TEST(Display, MonitorRectWithAndWithoutAMonitor)
{
    std::int32_t left = 9, right = 9, bottom = 9, top = 9;
    // No display has been set up here, yet the call reports success with four zeros in place of
    // the preset nines.
    EXPECT_TRUE(GetMonitorRect(left, right, bottom, top));
    EXPECT_EQ(std::vector<std::int32_t>({left, right, bottom, top}), std::vector<std::int32_t>({0, 0, 0, 0}));

    ScriptedShellDisplay display;
    // Left, right, bottom, top: a screen 1920 wide and 1080 high, whose left edge starts at 1920.
    // Uneven numbers would show swapped outputs.
    display.SetMonitor(IShellDisplay::MonitorRect{1920, 3840, 1080, 0});
    EXPECT_TRUE(GetMonitorRect(left, right, bottom, top));
    EXPECT_EQ(std::vector<std::int32_t>({left, right, bottom, top}),
              std::vector<std::int32_t>({1920, 3840, 1080, 0}));
    display.SetMonitor(std::nullopt);
    EXPECT_TRUE(GetMonitorRect(left, right, bottom, top));
    EXPECT_EQ(std::vector<std::int32_t>({left, right, bottom, top}), std::vector<std::int32_t>({0, 0, 0, 0}));
}

TEST(Display, SelectModelFiles)
{
    ScriptedShellDisplay display;
    display.QueueChoice({L"/models", {L"a.stl", L"b.qv3", L"c.stl"}});
    // The folder ends in a slash, and the joined path must not get a second one: /one/x.stl.
    display.QueueChoice({L"/one/", {L"x.stl"}});
    std::vector<std::vector<std::wstring>> answers;
    // Three calls meet two queued choices. The third gets an empty list, the same as a cancelled
    // dialog.
    for (int i = 0; i < 3; ++i)
        SelectModelFiles(L"/start", L"Select models",
                         [&answers](const std::vector<std::wstring>& files) { answers.push_back(files); });
    EXPECT_EQ(answers, (std::vector<std::vector<std::wstring>>{
                           {L"/models/a.stl", L"/models/b.qv3", L"/models/c.stl"}, {L"/one/x.stl"}, {}}));

    const auto requests = display.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].title, L"Select models");
    EXPECT_EQ(requests[0].initialFolder, L"/start");
    EXPECT_TRUE(requests[0].multiple);
    EXPECT_TRUE(requests[0].existingOnly);
    ASSERT_EQ(requests[0].filters.size(), 3u);
    EXPECT_EQ(requests[0].filters[0].label, L"All models (*.stl; *.qv3)");
    EXPECT_EQ(requests[0].filters[0].patterns, L"*.qv3;*.stl");
    EXPECT_EQ(requests[0].filters[2].patterns, L"*.qv3");
}

TEST(Display, TheModelDialogSpeaksTheUserInterfaceLanguage)
{
    app_test::ScopedAppData appData;
    ScriptedShellDisplay display;
    struct Row {
        const char* language;
        const wchar_t* title;
        const wchar_t* filter;
    };
    // English comes last, so this test leaves that language set.
    const Row rows[] = {
        {"zh", L"选择模型", L"所有模型 (*.stl; *.qv3)"},
        {"it", L"Seleziona i modelli", L"Tutti i modelli (*.stl; *.qv3)"},
        {"en", L"Select models", L"All models (*.stl; *.qv3)"},
    };
    for (const Row& row : rows) {
        SetLanguage(row.language);
        display.QueueChoice({L"/m", {}});
        // The title passed in stays English for each language; the dialog must show its
        // translation.
        SelectModelFiles(L"/start", L"Select models", [](const std::vector<std::wstring>&) {});
        // Requests accumulate over the loop, so the newest is at the end.
        const auto request = display.Requests().back();
        EXPECT_EQ(request.title, row.title) << row.language;
        EXPECT_EQ(request.filters.at(0).label, row.filter) << row.language;
    }
}

// The program's log and folder keep their names after the executable was replaced while running.
TEST(Paths, ExecutableLinkWithoutTheDeletedMark)
{
    // Linux adds the mark to the link of a running executable whose file was removed. One mark at
    // the very end is taken off; a mark inside a folder name stays, and of two at the end the
    // first is kept as part of the name.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/kestrune/Kestrune (deleted)", "/opt/kestrune/Kestrune"},
        {"/opt/kestrune/Kestrune", "/opt/kestrune/Kestrune"},
        {"/opt/my (deleted) folder/Kestrune", "/opt/my (deleted) folder/Kestrune"},
        {"/opt/kestrune/Kestrune (deleted) (deleted)", "/opt/kestrune/Kestrune (deleted)"},
        {"", ""},
    };
    for (const auto& [link, path] : cases)
        EXPECT_EQ(WithoutDeletedMark(link), std::filesystem::path(path)) << link;
}

} // namespace
