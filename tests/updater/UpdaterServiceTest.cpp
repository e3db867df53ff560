/*
 * Checks how the updater asks the service, judges addresses and answers, and downloads the
 * archive. The fixture gives it an application-data folder of its own and a settings file that
 * names a loopback server. A test sets routes on that server, calls GetUpdateInfo, GetURL or
 * RunDownload, and then compares the server's request list, the log and the Zip folder with what
 * it expects. The time and size bounds in m_limits are lowered where a transfer has to be broken
 * off, so the tests need not wait for the normal ones.
 */
#include "updater/CUpdater.h"

#include "TempFolder.h"
#include "UpdaterCoreTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/UpdateArchiveNameCases.h"
#include "updater/UpdaterUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace updater_core_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fits a 64-bit build only; the tests that build the query from sizeof(void*) fit other sizes too.
const std::string kQuery = "/update/?os=linux64";

// Widens character by character, which is right for ASCII only; text in UTF-8 needs Utf8ToWide.
std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// JSON nested one level deeper than the reader allows (2,002 bytes).
std::string TooDeep()
{
    return std::string(1001, '[') + std::string(1001, ']');
}

// Both values are put into the JSON as they are, so they must not contain quotes or backslashes.
std::string Answer(const std::string& url, const std::string& md5)
{
    return R"({"Status":"success","Message":"","Version":"2.0.1","URL":")" + url + R"(","MD5":")" + md5 +
           "\"}";
}

class UpdaterService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blank in the name makes the tests cover paths that contain one.
        m_appData = m_temp.Path() / "app data";
        // Must be set before the updater looks for its settings or work folders; the last argument
        // replaces a value that is already there.
        setenv("XDG_DATA_HOME", m_appData.c_str(), 1);
        WriteServiceSetting(m_appData, m_server.Url());
        // A stalled transfer must fail within a second here instead of a minute.
        m_updater.m_limits.lowSpeedSeconds = 1;
    }

    fs::path ZipFolder() const { return m_appData / "Kestrune" / "Zip"; }

    TempFolder m_temp;
    // Its path is built from m_temp, so it has to be declared after that member.
    ScopedLogFile m_log{m_temp / "Varnholt.log"};
    LoopbackHttpServer m_server;
    CUpdater m_updater;
    fs::path m_appData;
};

TEST_F(UpdaterService, AsksForTheLinuxBitnessAndKeepsTheAnswer)
{
    // Only the path for this build's pointer size is served, so a question with another bitness
    // would find no answer: 8 bytes * 8 = 64 gives "linux64".
    m_server.ServeJson("/update/?os=linux" + std::to_string(sizeof(void*) * 8),
                       Answer("http://127.0.0.1:1/files/setup.1.2.zip", "a1b2"));
    std::wstring error;
    ASSERT_TRUE(m_updater.GetUpdateInfo(error)) << std::string(error.begin(), error.end());
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_EQ(m_updater.m_nBitness, 64);
#endif
    EXPECT_EQ(m_server.Requests(),
              std::vector<std::string>{"/update/?os=linux" + std::to_string(m_updater.m_nBitness)});
    EXPECT_EQ(m_updater.m_strVersion, L"2.0.1");
    // The address is only stored at this point; nothing connects to port 1.
    EXPECT_EQ(m_updater.m_strURL, L"http://127.0.0.1:1/files/setup.1.2.zip");
    EXPECT_EQ(m_updater.m_strMD5, L"a1b2");

    ASSERT_TRUE(m_updater.InitWorkFolders());
    // The name is the last part of the address's path, and the dots inside it are kept.
    EXPECT_EQ(m_updater.m_strFileName, L"setup.1.2.zip");
    EXPECT_EQ(fs::path(m_updater.GetArchivePath()), ZipFolder() / "setup.1.2.zip");
    EXPECT_EQ(fs::path(m_updater.m_strUnzipDir), m_appData / "Kestrune" / "Unzip");
}

TEST_F(UpdaterService, RefusesAnswersThatNameNoInstallableUpdate)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
        // The service's own message when it reports no update, a fixed text for an incomplete
        // answer or failed request, and empty when the answer makes no sense.
        std::wstring error;
    };
    const Case cases[] = {
        {"no update", 200, R"({"Status":"fail","Message":"No new version"})", L"No new version"},
        {"status in capitals", 200, R"({"Status":"Success","Version":"2","URL":"http://x/a.zip","MD5":"ab"})",
         L""},
        {"malformed JSON", 200, R"({"Status":"success","URL":)", L""},
        {"not an object", 200, R"(["success"])", L""},
        {"nested too deep", 200, TooDeep(), L""},
        {"a member nested too deep", 200,
         R"({"Status":"success","Version":"2","URL":"http://x/a.zip","MD5":"ab","More":)" + TooDeep() + "}",
         L""},
        {"no URL", 200, R"({"Status":"success","Version":"2","MD5":"ab"})", L"Incomplete answer"},
        {"MD5 not a text", 200, R"({"Status":"success","Version":"2","URL":"http://x/a.zip","MD5":5})",
         L"Incomplete answer"},
        {"server error", 500, "{}", L"GetURL Error"},
        {"not found", 404, "", L"GetURL Error"},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer::Response response;
        response.status = c.status;
        response.body = c.body;
        m_server.Serve(kQuery, response);
        // Filled beforehand so that the cases with an empty error prove that GetUpdateInfo clears
        // the text left by an earlier call.
        std::wstring error = L"stale";
        EXPECT_FALSE(m_updater.GetUpdateInfo(error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(UpdaterService, WithoutAServiceSettingNothingIsAsked)
{
    // The service address comes before the part that is nested too deep and points to the live
    // server. If the reader kept what it had read so far, a request would arrive and the check on
    // Requests below would fail.
    const std::string damaged =
        "{\"Global\":{\"ServiceURL\":\"" + m_server.Url() + "\",\"x\":" + TooDeep() + "}}";
    // "damaged" is only a marker: the file is first written with it as the address and then
    // replaced by the damaged text.
    for (const std::string& setting : {std::string(), std::string("/"), std::string("damaged")}) {
        WriteServiceSetting(m_appData, setting);
        if (setting == "damaged")
            WriteFile(m_appData / "Kestrune" / "printerconfig", damaged);
        std::wstring error;
        EXPECT_FALSE(m_updater.GetUpdateInfo(error));
        EXPECT_EQ(error, L"Update service not set");
    }
    // The last variant is a settings file that does not exist, tried through RunDownload, which
    // also logs the reason.
    fs::remove(m_appData / "Kestrune" / "printerconfig");
    EXPECT_FALSE(m_updater.RunDownload());
    EXPECT_THAT(m_log.Read(), HasSubstr("GetUpdateInfo Error:Update service not set\n"));
    EXPECT_TRUE(m_server.Requests().empty());
    // Not even the work folder is created when there is no service to ask.
    EXPECT_FALSE(fs::exists(ZipFolder()));
}

TEST_F(UpdaterService, FollowsAtMostFiveRedirects)
{
    // /r0 -> /r1 -> ... -> /rN -> the answer: N + 1 redirects.
    for (int redirects : {5, 6}) {
        // Each chain has its own prefix, so the redirects of the first one cannot shorten or
        // lengthen the second.
        const std::string prefix = "/chain" + std::to_string(redirects) + "/";
        // For 5 redirects this serves 0 to 1, 1 to 2, 2 to 3 and 3 to 4; the line after the loop
        // adds the fifth, from 4 to the answer.
        for (int i = 0; i < redirects - 1; ++i)
            m_server.ServeRedirect(prefix + std::to_string(i), prefix + std::to_string(i + 1));
        m_server.ServeRedirect(prefix + std::to_string(redirects - 1), "/answer");
        m_server.ServeJson("/answer", "{}");
        std::wstring reply;
        EXPECT_EQ(m_updater.GetURL(Wide(m_server.Url(prefix + "0")), reply), redirects <= 5) << redirects;
    }
}

TEST_F(UpdaterService, AsksOnlyHttpsOrPlainHttpToLoopbackHosts)
{
    struct Case {
        const char* url;
        bool permitted;
    };
    const Case cases[] = {
        {"https://updates.example.com/update/", true},
        {"HTTPS://updates.example.com/a.zip", true},
        {"http://127.0.0.1:8080/update/", true},
        {"http://127.9.8.7/a.zip", true},
        {"http://[::1]:8080/a.zip", true},
        {"http://localhost/a.zip", true},
        {"http://updates.example.com/a.zip", false},
        {"http://10.0.0.1/a.zip", false},
        {"http://128.0.0.1/a.zip", false},
        {"http://127.0.0.1.example.com/a.zip", false},
        {"http://localhost.example.com/a.zip", false},
        {"http://[::2]/a.zip", false},
        {"file:///etc/hostname", false},
        {"ftp://127.0.0.1/a.zip", false},
        {"127.0.0.1/a.zip", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUpdater::IsPermittedURL(c.url), c.permitted) << c.url;
}

TEST_F(UpdaterService, RefusesPlainHttpOffLoopbackBeforeAnyConnection)
{
    // The foreign name is given the server's address without a name lookup: should the refusal
    // ever fail, the request reaches the server instead of leaving the machine.
    const std::string foreign = "updates.kestrune.test:" + std::to_string(m_server.Port());
    // An entry reads host, port and address, separated by colons, so it holds for this one port
    // only.
    m_updater.m_limits.fixedAddresses = {foreign + ":127.0.0.1"};
    m_server.ServeJson("/answer", "{}");
    m_server.ServeRedirect("/to-foreign", "http://" + foreign + "/answer");
    m_server.ServeRedirect("/to-file", "file:///etc/hostname");
    m_server.ServeRedirect("/to-loopback", "/answer");

    std::wstring reply;
    // This redirect is permitted and must work, which shows that the failures below come from
    // their targets and not from redirects as such.
    EXPECT_TRUE(m_updater.GetURL(Wide(m_server.Url("/to-loopback")), reply));
    EXPECT_FALSE(m_updater.GetURL(Wide(m_server.Url("/to-foreign")), reply));
    EXPECT_FALSE(m_updater.GetURL(Wide(m_server.Url("/to-file")), reply));
    EXPECT_FALSE(m_updater.GetURL(Wide("http://" + foreign + "/answer"), reply));
    // An address from the settings has to pass the same check as one given to GetURL directly.
    WriteServiceSetting(m_appData, "http://" + foreign);
    std::wstring error;
    EXPECT_FALSE(m_updater.GetUpdateInfo(error));
    EXPECT_EQ(error, L"GetURL Error");

    // The two redirecting paths were asked, but "/answer" appears only once, for the permitted
    // redirect; the refused targets never reached the server.
    EXPECT_EQ(m_server.Requests(),
              (std::vector<std::string>{"/to-loopback", "/answer", "/to-foreign", "/to-file"}));
    EXPECT_THAT(m_log.Read(), HasSubstr("refused http://" + foreign + "/answer: only https"));
}

TEST_F(UpdaterService, LogsNoCredentialsOrTokensOfAddresses)
{
    const std::string base = m_server.Url();
    WriteServiceSetting(m_appData, "http://kestrune:s3cret@" + base.substr(std::string("http://").size()));
    std::wstring error;
    EXPECT_FALSE(m_updater.GetUpdateInfo(error));
    // The path ends in a slash, so there is no archive name, and the address that gets logged has
    // a query that must be left out.
    m_updater.m_strURL = L"http://127.0.0.1/files/?token=t0ken";
    EXPECT_FALSE(m_updater.InitWorkFolders());

    const std::string log = m_log.Read();
    // The host and path are still logged, so a failure can be traced without the user name, the
    // password or the query.
    EXPECT_THAT(log, HasSubstr("GetURL Error: " + base + "/update/ "));
    EXPECT_THAT(log, HasSubstr("no archive name in http://127.0.0.1/files/\n"));
    for (const char* secret : {"kestrune:", "s3cret", "os=linux", "t0ken"})
        EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
}

struct DownloadCase {
    const char* what;
    LoopbackHttpServer::Response response;
    // Whether RunDownload must succeed and replace the earlier archive.
    bool complete;
    std::chrono::milliseconds timeLimit = std::chrono::hours(2);
    // 2 shifted left by 30 bits is 2,147,483,648 bytes, far above the test's archive, so the cap
    // matters only in the cases that set their own.
    std::uint64_t sizeLimit = std::uint64_t{2} << 30;
};

TEST_F(UpdaterService, DownloadsOnlyCompleteArchives)
{
    const std::string archive(300000, 'z');
    LoopbackHttpServer::Response full;
    full.body = archive;
    LoopbackHttpServer::Response noLength = full;
    noLength.sendLength = false;
    LoopbackHttpServer::Response cut = full;
    // The announced length stays at 300,000 bytes while only 150,000 are sent, so the loss can be
    // told from the length.
    cut.bodyBytesSent = archive.size() / 2;
    LoopbackHttpServer::Response stalledNoLength = noLength;
    stalledNoLength.bodyBytesSent = 1000;
    // Without a length and with the connection left open, nothing marks the body as incomplete;
    // the low-speed bound of one second from SetUp has to end it.
    stalledNoLength.stall = true;
    LoopbackHttpServer::Response missing;
    missing.status = 404;
    missing.body = "Not Found";
    // Fast enough for the low-speed bound, never done within the whole-download bound.
    LoopbackHttpServer::Response dripped = full;
    dripped.dripPause = std::chrono::milliseconds(2);
    // The size cases sit right at the border: a cap of 300,000 bytes admits the archive and
    // 299,999 refuses it. Without an announced length the excess shows only while the data
    // arrives.
    const DownloadCase cases[] = {
        {"with a length", full, true},
        {"without a length", noLength, true},
        {"cut short", cut, false},
        {"stalled without a length", stalledNoLength, false},
        {"not found", missing, false},
        {"dripped past the time bound", dripped, false, std::chrono::milliseconds(500)},
        {"just within the size cap", full, true, std::chrono::hours(2), archive.size()},
        {"announced over the size cap", full, false, std::chrono::hours(2), archive.size() - 1},
        {"over the size cap without a length", noLength, false, std::chrono::hours(2), 1000},
    };

    for (const DownloadCase& c : cases) {
        // An earlier archive stays as it was when the new download fails.
        fs::remove_all(ZipFolder());
        WriteFile(ZipFolder() / "kestrune-2.0.1.zip", "earlier archive");
        m_server.Serve("/files/kestrune-2.0.1.zip", c.response);
        // The answer names an address that redirects to the file, so each case also covers a
        // redirected download. The digest is that of the full archive in every case.
        m_server.ServeJson(kQuery, Answer(m_server.Url("/latest/kestrune-2.0.1.zip"), Md5Hex(archive)));
        m_server.ServeRedirect("/latest/kestrune-2.0.1.zip", "/files/kestrune-2.0.1.zip");
        // Set in every pass, so the bounds of one case do not carry over to the next.
        m_updater.m_limits.downloadTimeLimit = c.timeLimit;
        m_updater.m_limits.downloadSizeLimit = c.sizeLimit;

        EXPECT_EQ(m_updater.RunDownload(), c.complete) << c.what;
        const std::map<std::string, std::string> expected = {
            {"kestrune-2.0.1.zip", c.complete ? archive : "earlier archive"}};
        // The folder must hold exactly this one file, so a partial download left under another
        // name fails the check as well.
        EXPECT_EQ(Snapshot(ZipFolder()), expected) << c.what;
    }
}

TEST_F(UpdaterService, TheDownloadBoundsAreSettings)
{
    m_server.ServeBytes("/files/kestrune-2.0.1.zip", std::string(300000, 'z'));
    m_server.ServeJson(kQuery,
                       Answer(m_server.Url("/files/kestrune-2.0.1.zip"), Md5Hex(std::string(300000, 'z'))));
    // Both bounds are written as JSON texts and not as numbers, and the updater has to convert
    // them.
    WriteFile(m_appData / "Kestrune" / "printerconfig",
              R"({"Global":{"ServiceURL":")" + m_server.Url() +
                  R"(","UpdateDownloadSeconds":"60","UpdateDownloadBytes":"1000"}})");
    WriteFile(ZipFolder() / "kestrune-2.0.1.zip", "earlier archive");

    EXPECT_FALSE(m_updater.RunDownload());
    // RunDownload has copied the settings into m_limits by now, although the download itself
    // failed.
    EXPECT_EQ(m_updater.m_limits.downloadTimeLimit, std::chrono::seconds(60));
    EXPECT_EQ(m_updater.m_limits.downloadSizeLimit, 1000u);
    EXPECT_EQ(Snapshot(ZipFolder()),
              (std::map<std::string, std::string>{{"kestrune-2.0.1.zip", "earlier archive"}}));
    // The 300,000 bytes on offer exceed the cap of 1000, and the log names the bound that applied.
    EXPECT_THAT(m_log.Read(), HasSubstr("DownloadThread END, ret:larger than 1000 bytes\n"));
}

// The updater names the archive as the main program's update launcher looks for it.
TEST_F(UpdaterService, NamesTheArchiveAsTheLauncherLooksForIt)
{
    for (const UpdateArchiveNameCase& c : UpdateArchiveNameCases()) {
        SCOPED_TRACE(c.url);
        // Cleared so that a name left by the previous case cannot pass for the result of this one.
        m_updater.m_strFileName.clear();
        m_updater.m_strURL = Utf8ToWide(c.url);
        // An empty expected name means that the address holds no usable archive name, and
        // InitWorkFolders has to fail then.
        EXPECT_EQ(m_updater.InitWorkFolders(), !c.fileName.empty());
        EXPECT_EQ(m_updater.m_strFileName, c.fileName);
    }
    m_updater.m_strURL.clear();
    EXPECT_FALSE(m_updater.InitWorkFolders());
}

} // namespace

TEST_F(UpdaterService, AServiceAnswerThatNeverEndsIsAbandoned)
{
    LoopbackHttpServer::Response endless;
    endless.contentType = "application/json";
    // The body would be a valid answer if it arrived in full, so the refusal can come only from
    // its being cut off.
    endless.body = Answer("http://127.0.0.1:1/files/setup.zip", "a1b2");
    // Ten bytes go out and then the connection stays open without sending more, so the client sees
    // neither an end nor an error.
    endless.bodyBytesSent = 10;
    endless.stall = true;
    m_server.Serve("/update/?os=linux" + std::to_string(sizeof(void*) * 8), endless);
    // Only the question's own bound may end it: the low-speed bound is pushed far away.
    m_updater.m_limits.lowSpeedSeconds = 3600;
    // Half a second is enough for the test; without this bound the call would wait for the hour
    // set above.
    m_updater.m_limits.queryTimeLimit = std::chrono::milliseconds(500);

    std::wstring error;
    EXPECT_FALSE(m_updater.GetUpdateInfo(error));
}
