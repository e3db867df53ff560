/*
 * Checks which page requests are answered, refused or logged, and that page files survive the
 * cipher in both directions. The fixture builds a temporary program folder with enciphered pages
 * in scheme2, passes an address to SchemeResource::Answer with that folder and a key, and compares
 * the serve flag, MIME type, body and log. One test drives a handler object in the browser's
 * order: request, headers, then reads until the end. The last tests walk the build's real page
 * folder and run the cipher tool, whose output Answer must read under the same key.
 */
#include "AppTestSupport.h"
#include "PageSchemeTestSupport.h"

#include "app/PageFiles.h"
#include "app/SchemeRegistration.h"
#include "app/SchemeResource.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/TextUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::TempFolder;
using app_test::WriteBytes;
using scheme_Interface::SchemeAnswer;
using scheme_Interface::SchemeResource;

namespace {

const std::string kTestKey = "page key of the tests";
// Start of the log entry for a refused request; the requested path follows it directly.
const std::string kRefused = "LoadScheme2 Error ShortPath: ";

// Padding has to come first, because the cipher works in place on whole blocks. A test that needs
// a damaged file adds a byte to the result.
std::string PageFile(std::string_view content, const std::string& key = kTestKey)
{
    std::string bytes = PadPageContent(content);
    EncipherPageBlocks(bytes, key);
    return bytes;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A program folder with its page folder, and the log of the answers.
class PageScheme : public testing::Test {
protected:
    // The links cover both directions: "up" and "out.html" lead out of the page folder, while
    // "in.html" stays inside it. The folder really named "%2e%2e" shows whether escapes are taken
    // literally. Opening a pipe that has no writer would normally block, so a request for
    // "pipe.html" must be turned down without waiting on it.
    void SetUp() override
    {
        // Files outside the page folder are whole page files under the right key: only the
        // containment check keeps them from being served.
        WriteBytes(m_program / "Kestrune", PageFile("the program"));
        WriteBytes(m_program / "scheme2/printf.html", PageFile("<p>main page</p>"));
        WriteBytes(m_program / "scheme2/lib/app.js", PageFile("run();"));
        WriteBytes(m_program / "scheme2/empty.html", "");
        WriteBytes(m_program / "scheme2/page.HTML", PageFile("upper"));
        WriteBytes(m_program / "scheme2/a.html", PageFile("a"));
        WriteBytes(m_program / "scheme2/damaged.html", PageFile("damaged") + "z");
        WriteBytes(m_program / "scheme2/%2e%2e/literal.css", PageFile("p{}"));
        fs::create_directory_symlink(m_program.Path(), m_program / "scheme2/up");
        fs::create_symlink(m_program / "Kestrune", m_program / "scheme2/out.html");
        fs::create_symlink(m_program / "scheme2/printf.html", m_program / "scheme2/in.html");
        fs::create_symlink(m_program / "gone", m_program / "scheme2/dangling.html");
        ASSERT_EQ(::mkfifo((m_program / "scheme2/pipe.html").c_str(), 0600), 0);
    }

    SchemeAnswer Ask(const std::wstring& relative)
    {
        // Sets earlier entries aside, so that Log() afterwards shows just what this request wrote.
        // The checks for an empty log and for exactly one entry depend on it.
        KeepPreviousLog();
        return SchemeResource::Answer(L"kestrune://crypte/" + relative, PathText(m_program.Path()), kTestKey);
    }
    std::string Log() const { return ReadBytes(m_data.Path() / "Kestrune/Log/app_tests.log"); }

    app_test::ScopedAppData m_data;
    TempFolder m_program;
};

TEST_F(PageScheme, ServedFiles)
{
    struct Case {
        const wchar_t* relative;
        const char* mime;
        const char* body;
    };
    // Being served does not mean that the file was found: a missing file in an existing folder
    // gets an error text as its body, with bServe still true and nothing logged. "a.html#top" ends
    // that way although a.html exists, since the fragment counts as part of the name. The ending
    // is matched by case, so "page.HTML" is served with an empty MIME type.
    const Case cases[] = {
        {L"scheme2/printf.html", "text/html", "<p>main page</p>"},
        {L"scheme2/lib/app.js", "application/x-javascript", "run();"},
        {L"scheme2/in.html", "text/html", "<p>main page</p>"},
        {L"scheme2/empty.html", "text/html", ""},
        {L"scheme2/page.HTML", "", "upper"},
        {L"scheme2/%2e%2e/literal.css", "text/css", "p{}"},
        {L"scheme2/%2e%2e/Kestrune", "text/html", "error SchemeResource url"},
        {L"scheme2/x.html", "text/html", "error SchemeResource url"},
        {L"scheme2/lib/missing.js", "text/html", "error SchemeResource url"},
        {L"scheme2/a.html#top", "text/html", "error SchemeResource url"},
    };
    for (const Case& c : cases) {
        const SchemeAnswer answer = Ask(c.relative);
        EXPECT_TRUE(answer.bServe) << PathText(c.relative);
        EXPECT_EQ(answer.strMimeType, c.mime) << PathText(c.relative);
        EXPECT_EQ(answer.strBody, c.body) << PathText(c.relative);
        EXPECT_EQ(Log(), "") << PathText(c.relative);
    }
}

TEST_F(PageScheme, RefusedRequestsAreCancelledWithOneLogEntry)
{
    // A missing file is refused here when its folder is missing or lies outside the page folder;
    // inside an existing page folder it would get the error text instead.
    const wchar_t* cases[] = {
        L"scheme2/missing/x.html",             // a missing folder
        L"",                                   // the program folder itself
        L"scheme2",                            // the page folder itself
        L"scheme2/lib",                        // a folder
        L"scheme2/a.html?x=1",                 // a query is part of the name, which Windows refuses
        L"scheme2/a\x01.html",                 // a control character
        L"scheme2/lib\\app.js",                // a backslash
        L"scheme2/../Kestrune",                // out of the page folder
        L"scheme2/../missing.html",            // a missing file out of the page folder
        L"Kestrune",                           // beside the page folder
        L"scheme2/out.html",                   // a link out
        L"scheme2/up/Kestrune",                // through a linked folder out
        L"scheme2/up/missing.html",            // a missing file in a linked folder out
        L"scheme2/dangling.html",              // a link to nothing
        L"scheme2/damaged.html",               // not whole blocks
        L"scheme2/pipe.html",                  // a pipe
        L"scheme2/printf.html/x",              // below a file
        L"scheme2/lib/%2e%2e/%2e%2e/Kestrune", // escapes are not decoded: a missing folder
    };
    for (const wchar_t* relative : cases) {
        const SchemeAnswer answer = Ask(relative);
        EXPECT_FALSE(answer.bServe) << PathText(relative);
        EXPECT_EQ(answer.strBody, "") << PathText(relative);
        const std::string log = Log();
        EXPECT_EQ(CountOf(log, kRefused), 1) << PathText(relative);
        // The entry holds the path as it was asked for, not a resolved one: "scheme2/../Kestrune"
        // is logged with its ".." still in place.
        EXPECT_NE(log.find(kRefused + m_program.Path().string() + "/" + ToUtf8(relative)), std::string::npos)
            << PathText(relative);
    }
}

TEST_F(PageScheme, NoPageFolderServesNothing)
{
    // remove_all deletes the links themselves and does not follow them, so the program folder that
    // "up" points to is kept. Without scheme2 even "x.html", otherwise answered with the error
    // text, is refused.
    fs::remove_all(m_program / "scheme2");
    for (const wchar_t* relative : {L"scheme2/printf.html", L"scheme2/x.html"}) {
        EXPECT_FALSE(Ask(relative).bServe);
        EXPECT_EQ(CountOf(Log(), kRefused), 1);
    }
}

TEST_F(PageScheme, FilesUnderAnotherKeyAreServedAsTheyDecipher)
{
    // The file has whole blocks, so nothing marks the key as wrong. The request still succeeds,
    // with a body that is not the original text.
    WriteBytes(m_program / "scheme2/other.html", PageFile("plain text", "another key"));
    const SchemeAnswer answer = Ask(L"scheme2/other.html");
    EXPECT_TRUE(answer.bServe);
    EXPECT_NE(answer.strBody, "plain text");
}

TEST(ServiceHost, HostOfTheServiceUrl)
{
    const std::pair<std::string, std::string> cases[] = {
        {"https://svc.example.com", "svc.example.com"},
        {"https://svc.example.com:8443/base/", "svc.example.com"},
        {"http://127.0.0.1:8080", "127.0.0.1"},
        {"", ""},
        {"no url at all", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(ServiceHost(url), host) << url;
}

// The handler as the browser drives it, on a page file of the build's program folder.
class CountingCallback : public CefCallback {
public:
    void Continue() override { ++m_nContinued; }
    void Cancel() override { ++m_nCancelled; }
    int m_nContinued = 0;
    int m_nCancelled = 0;
};

TEST(SchemeResourceHandler, AnswersInPieces)
{
    const app_test::ScopedAppData data;
    const app_test::ScopedBuiltPageFolder folder;
    // 12 + 1000 + 14 = 1026 bytes, so the 300-byte buffer below needs at least four reads.
    const std::string content = "<html><body>" + std::string(1000, 'x') + "</body></html>";
    // ProcessRequest is given no key, so the page is written under the built-in one, which the
    // handler has to arrive at by itself.
    WriteBytes(folder.Path() / "page.html", PageFile(content, std::string(kDefaultPageKey)));

    CefRefPtr<SchemeResource> handler = new SchemeResource;
    CefRefPtr<CountingCallback> callback = new CountingCallback;
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(folder.Url("page.html"));
    ASSERT_TRUE(handler->ProcessRequest(request, callback));
    EXPECT_EQ(callback->m_nContinued, 1);

    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64_t length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(response->GetMimeType().ToString(), "text/html");
    // The length is that of the deciphered content, without the padding that the file on disk
    // carries.
    EXPECT_EQ(length, static_cast<int64_t>(content.size()));
    EXPECT_TRUE(redirect.empty());

    std::string body;
    char buffer[300];
    int read = -1;
    while (handler->ReadResponse(buffer, sizeof buffer, read, callback)) {
        // A true result with zero bytes would keep this loop running forever, so it ends the test.
        // The end of the body is a false result with read set to 0.
        ASSERT_GT(read, 0);
        body.append(buffer, static_cast<std::size_t>(read));
    }
    EXPECT_EQ(read, 0);
    EXPECT_EQ(body, content);
    EXPECT_TRUE(handler->CanGetCookie());
    EXPECT_TRUE(handler->CanSetCookie());
    EXPECT_EQ(callback->m_nCancelled, 0);

    CefRefPtr<SchemeResource> refused = new SchemeResource;
    request->SetURL(folder.Url("missing/page.html"));
    EXPECT_FALSE(refused->ProcessRequest(request, callback));
    // The callback is shared with the first handler, so a count still at one shows that the
    // refused request did not call Continue.
    EXPECT_EQ(callback->m_nContinued, 1);
}

// The page files the build enciphered from the source tree: each one is served.
TEST(BuiltPages, EveryPageIsServed)
{
    const app_test::ScopedAppData data;
    std::wstring program;
    ASSERT_TRUE(GetModuleFolder(program));
    const fs::path pages = WidePath(program) / "scheme2";
    ASSERT_TRUE(fs::is_regular_file(pages / "printf.html"));
    int served = 0;
    // Other tests make and remove their own "test-" pages here at the same time: those are
    // neither looked at nor walked into.
    for (auto it = fs::recursive_directory_iterator(pages); it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        const std::string relative = entry.path().lexically_relative(pages).string();
        if (relative.starts_with("test-")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(fs::file_size(entry.path()) % kPageBlockBytes, 0u) << relative;
        const SchemeAnswer answer =
            SchemeResource::Answer(FromUtf8("kestrune://crypte/scheme2/" + relative), program, GetPageKey());
        EXPECT_TRUE(answer.bServe) << relative;
        // bServe alone would not prove the page was found, since a missing file is also served,
        // with this text as its body.
        EXPECT_NE(answer.strBody, "error SchemeResource url") << relative;
        ++served;
    }
    // Guards against a pass in which the loop found no page at all.
    EXPECT_GT(served, 0);
}

// The tool enciphers a tree that the scheme then serves byte for byte, under the key of a
// settings file that both read.
TEST(PageCipherTool, RoundTripThroughTheScheme)
{
    const app_test::ScopedAppData data;
    const TempFolder work;
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    // The contents probe the padding: every byte value, text ending in zero digits, nothing at
    // all, and exactly 16 bytes. Each must come back without a byte gained or lost.
    const std::pair<std::string, std::string> files[] = {
        {"index.html", "<!DOCTYPE html><p>index</p>\n"},
        {"css/site.css", "body { color: red; }"},
        {"img/raw.png", binary},
        {"zeros.js", "var n = 1000"},
        {"empty.html", ""},
        {"block.html", "exactly sixteen!"},
    };
    for (const auto& [name, content] : files)
        WriteBytes(work / "page" / name, content);
    // The first three bytes are a UTF-8 byte order mark, which reading the key has to get past.
    WriteBytes(work / "printerconfig", "\xEF\xBB\xBF{\"Global\":{\"PageKey\":\"tool and program agree\"}}");
    const std::string key = ReadPageKey(PathText(work / "printerconfig"));
    ASSERT_EQ(key, "tool and program agree");

    ASSERT_EQ(app_test::RunPageCipher({"--settings", (work / "printerconfig").string(), "encipher",
                                       (work / "page").string(), (work / "program/scheme2").string()}),
              0);
    for (const auto& [name, content] : files) {
        const SchemeAnswer answer = SchemeResource::Answer(FromUtf8("kestrune://crypte/scheme2/" + name),
                                                           PathText(work / "program"), key);
        EXPECT_TRUE(answer.bServe) << name;
        EXPECT_EQ(answer.strBody, content) << name;
        // This also holds for "empty.html", so enciphering empty content writes a file that is not
        // empty.
        EXPECT_NE(ReadBytes(work / "program/scheme2" / name), content) << name;
    }
    // Under the built-in key the page must not come out right, which shows that the tool really
    // used the key from the settings file.
    EXPECT_NE(SchemeResource::Answer(L"kestrune://crypte/scheme2/index.html", PathText(work / "program"),
                                     std::string(kDefaultPageKey))
                  .strBody,
              files[0].second);

    ASSERT_EQ(app_test::RunPageCipher({"--settings", (work / "printerconfig").string(), "decipher",
                                       (work / "program/scheme2").string(), (work / "back").string()}),
              0);
    for (const auto& [name, content] : files)
        EXPECT_EQ(ReadBytes(work / "back" / name), content) << name;

    // One file without a settings file: the built-in key.
    ASSERT_EQ(app_test::RunPageCipher({"encipher", (work / "page/index.html").string(),
                                       (work / "program/scheme2/default.html").string()}),
              0);
    EXPECT_EQ(SchemeResource::Answer(L"kestrune://crypte/scheme2/default.html", PathText(work / "program"),
                                     std::string(kDefaultPageKey))
                  .strBody,
              files[0].second);

    WriteBytes(work / "damaged.html", "17 bytes of junk!");
    // A file that cannot be deciphered gives exit code 1 and leaves no output behind.
    EXPECT_EQ(
        app_test::RunPageCipher({"decipher", (work / "damaged.html").string(), (work / "out").string()}), 1);
    EXPECT_FALSE(fs::exists(work / "out"));
    // A link at the target is never replaced.
    fs::create_symlink(work / "page/index.html", work / "link.html");
    EXPECT_EQ(app_test::RunPageCipher(
                  {"encipher", (work / "page/css/site.css").string(), (work / "link.html").string()}),
              1);
    EXPECT_TRUE(fs::is_symlink(work / "link.html"));
    // The link's destination must be unchanged too: writing through the link would have
    // overwritten index.html while leaving the link in place.
    EXPECT_EQ(ReadBytes(work / "page/index.html"), files[0].second);
    // Exit code 2 stands apart from the failures above: here the target path is left out, and
    // below the named settings file does not exist.
    EXPECT_EQ(app_test::RunPageCipher({"encipher", (work / "page").string()}), 2);
    EXPECT_EQ(app_test::RunPageCipher({"--settings", (work / "none").string(), "encipher",
                                       (work / "page").string(), (work / "x").string()}),
              2);
}

} // namespace
