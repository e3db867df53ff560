/*
 * Checks how usage records are built, stored and uploaded, using a loopback HTTP server and an
 * application-data folder set up for each test. The fixture feeds the lists a made-up clock,
 * locale, system name, model list and wait function, so record texts and pauses can be compared
 * exactly. A typical test writes the record file, adds records or runs the upload thread, then
 * compares the server's requests, the noted pauses and the file's bytes. The settings and the
 * print configuration are shared by the process, so SetUp writes the values that the records and
 * the upload depend on.
 */
#include "AppTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include "base/AppSemaphores.h"
#include "base/ConfigStore.h"
#include "base/NetUtils.h"
#include "base/ServiceRecordLists.h"
#include "base/TextUtils.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::WriteBytes;
using namespace std::chrono_literals;

namespace {

constexpr const char* kMark = "\xEF\xBB\xBF";
// A request target is this prefix followed by one percent-encoded record, so cutting off the
// prefix's length leaves just the record.
const std::string kPath = "/tavorine/api?apiName=uploadServiceInfo&serviceInfo=";

// The file as the program writes it: a byte-order mark, each line ending in 0D 0D 0A.
std::string FileBytes(const std::vector<std::string>& lines)
{
    std::string bytes = kMark;
    for (const std::string& line : lines)
        bytes += line + "\r\r\n";
    return bytes;
}

// Numbered("old", 2) gives 'old':'0', and 'old':'1', as two lines. The distinct numbers show which
// lines survived a cut and in what order.
std::vector<std::string> Numbered(const std::string& prefix, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("'" + prefix + "':'" + std::to_string(i) + "',");
    return lines;
}

// A fixed printer, user, locale and system; each record one second later than the one before,
// from 2024-01-02 03:04:05 on.
class UsageRecords : public testing::Test {
protected:
    void SetUp() override
    {
        CPrintConfig& config = *CPrintConfig::Instance();
        config.m_bHaveModel = true;
        config.SetUserID(L"u");
        tag_KSPrint record;
        std::strcpy(record.szSystemSN, "20001043");
        record.nMaterial1 = 1;
        config.SetPrinterInfo(record);
        config.m_nModelIndex = 1;
        ASSERT_TRUE(SetConfigValue("Global", "ServiceURL", m_server.Url()));
        ASSERT_TRUE(SetConfigValue("Global", "SendPrivacy", "1"));
        // The second limit is two minutes, long enough that a stalled request which ends within
        // seconds must have been ended by something else.
        SetHttpTimeLimits({2000ms, 120000ms});
    }
    void TearDown() override
    {
        m_exit.Release();
        // The limits are not tied to the fixture, so a default value replaces them before another
        // test runs.
        SetHttpTimeLimits({});
    }

    // The lambdas and exitSignal refer to members of this fixture, so lists built from this
    // environment must not outlive it.
    ServiceRecordLists::Environment Fixed()
    {
        ServiceRecordLists::Environment environment;
        environment.localTime = [this] {
            // The counter is atomic because several threads may add records at once. With m_made
            // at 0 the time is 03:04:05. The 800th record has second = 5 + 799 = 804, which is 13
            // minutes and 24 seconds, giving 03:17:24.
            const int second = 5 + m_made++;
            std::tm t{};
            t.tm_year = 124;
            t.tm_mon = 0;
            t.tm_mday = 2;
            t.tm_hour = 3 + second / 3600;
            t.tm_min = 4 + second / 60 % 60;
            t.tm_sec = second % 60;
            return t;
        };
        environment.localeName = [this] { return m_locale; };
        environment.osName = [] { return std::wstring(L"Debian GNU/Linux 12 (bookworm)"); };
        environment.models = [this](std::list<ModelInfo>& models) { models = m_models; };
        // Notes the pause that was asked for but waits only 1 ms, so a pause of a minute costs no
        // time. The exit signal is still really waited on, and its result goes back to the caller.
        environment.wait = [this](CSemaphore& signal, std::chrono::milliseconds pause) {
            {
                const std::lock_guard lock(m_pausesMutex);
                m_pauses.push_back(pause);
            }
            // The hook runs after the lock is released because it may call Pauses(), which takes
            // the same mutex.
            if (m_onPause)
                m_onPause(pause);
            return signal.Wait(1ms);
        };
        environment.exitSignal = &m_exit;
        return environment;
    }

    fs::path RecordFile() const { return m_appData.Path() / "Kestrune" / "printinfo"; }

    // Returns a copy made under the lock, since the upload thread may be appending meanwhile.
    std::vector<std::chrono::milliseconds> Pauses()
    {
        const std::lock_guard lock(m_pausesMutex);
        return m_pauses;
    }

    // Runs the upload thread to its end.
    void Upload(ServiceRecordLists& lists)
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(lists.StartBackService());
        lists.JoinBackService();
        EXPECT_FALSE(lists.IsBackServiceRunning());
    }

    app_test::ScopedAppData m_appData;
    LoopbackHttpServer m_server;
    CSemaphore m_exit{0, 1, true};
    std::atomic<int> m_made{0};
    std::list<ModelInfo> m_models;
    std::string m_locale = "en_US.UTF-8";
    // Runs on the thread that waits, so a test sets it before the upload starts.
    std::function<void(std::chrono::milliseconds)> m_onPause;
    std::mutex m_pausesMutex;
    std::vector<std::chrono::milliseconds> m_pauses;
};

TEST_F(UsageRecords, ARecordHoldsItsFieldsInOrderWithValuesEscaped)
{
    const auto head = [](const std::wstring& language) {
        return L"'Date':'2024-01-02 03:04:05','Language':'" + language +
               L"','Os':'Debian GNU/Linux 12 (bookworm)','UserID':'u','PrinterSN':'20001043',"
               L"'PrinterModel':'QV Plus','Material':'PLA',";
    };
    struct Case {
        std::string locale;
        std::list<ModelInfo> models;
        std::wstring expected;
    };
    // Model names lose their folder and are joined with a bar, as are the facet counts. An empty
    // model list leaves both fields out. In the last case the quote and the backslash each gain a
    // backslash and the line feed becomes a space.
    const Case cases[] = {
        {"en_US.UTF-8",
         {{"/models/a.stl", 12}, {"b.qv3", 24}},
         head(L"en") + L"'ModelName':'a.stl|b.qv3','ModelFacetNum':'12|24',"},
        {"zh_CN.UTF-8", {}, head(L"zh")},
        {"it_IT",
         {{"/m/it's\\a\nb.stl", 7}},
         head(L"it") + L"'ModelName':'it\\'s\\\\a b.stl','ModelFacetNum':'7',"},
    };
    for (const Case& c : cases) {
        // Restarts the clock so that each case's record is stamped 03:04:05.
        m_made = 0;
        m_models = c.models;
        m_locale = c.locale;
        ServiceRecordLists lists(Fixed());
        lists.AddServiceRecord();
        EXPECT_EQ(lists.NewRecords(), std::vector<std::wstring>{c.expected}) << c.locale;
    }

    // With this flag off, adding a record makes none.
    CPrintConfig::Instance()->m_bHaveModel = false;
    ServiceRecordLists lists(Fixed());
    lists.AddServiceRecord();
    EXPECT_TRUE(lists.NewRecords().empty());
}

TEST(UsageRecordValues, FieldForm)
{
    std::wstring record;
    ServiceRecordLists::AppendRecordField(record, L"Material", L"UNKNOW");
    // Carriage return and line feed are replaced one by one, hence the two spaces before b.
    ServiceRecordLists::AppendRecordField(record, L"K", L"a'\\\r\nb");
    EXPECT_EQ(record, L"'Material':'UNKNOW','K':'a\\'\\\\  b',");
}

TEST_F(UsageRecords, TheFileIsSentOldestFirstWithEachRecordEncodedWhole)
{
    // The newest record comes first in the file; one holds what would cut a query.
    WriteBytes(RecordFile(), FileBytes({"'n':'1',", "'v':'&x=1+2?',", "'n':'3',"}));
    // The record is sent in braces, with a line end (%0D%0A) before the closing one. Inside the
    // value &, =, + and ? become %26, %3D, %2B and %3F, while colon and comma stay as they are.
    const std::string third = kPath + "%7B%27n%27:%273%27,%0D%0A%7D";
    const std::string second = kPath + "%7B%27v%27:%27%26x%3D1%2B2%3F%27,%0D%0A%7D";
    const std::string first = kPath + "%7B%27n%27:%271%27,%0D%0A%7D";
    for (const std::string& target : {first, second, third})
        m_server.ServeBytes(target, "{\"Status\":\"success\"}");

    ServiceRecordLists lists(Fixed());
    Upload(lists);
    ASSERT_EQ(m_server.Requests(), (std::vector<std::string>{third, second, first}));
    EXPECT_EQ(UrlDecode(second.substr(kPath.size())), "{'v':'&x=1+2?',\r\n}");
    // A sent record is followed by a pause of one second, the last one included.
    EXPECT_EQ(Pauses(), (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 1000ms}));

    // All records were sent, so the save leaves no file behind.
    lists.SaveServiceRecords();
    EXPECT_FALSE(fs::exists(RecordFile()));
}

TEST_F(UsageRecords, AFailedRecordIsRepeatedBeforeAnyOther)
{
    WriteBytes(RecordFile(), FileBytes({"'n':'1',", "'n':'2',"}));
    const std::string older = kPath + "%7B%27n%27:%272%27,%0D%0A%7D";
    const std::string newer = kPath + "%7B%27n%27:%271%27,%0D%0A%7D";
    m_server.ServeStatus(older, 500);
    m_server.ServeBytes(newer, "ok");
    // The pause is noted before the hook runs, so the count is 2 during the second failed pause.
    // From then on the server accepts the older record: two failures, one success, then the newer
    // record.
    m_onPause = [&](std::chrono::milliseconds pause) {
        if (pause == ServiceRecordLists::kFailedPause && Pauses().size() == 2)
            m_server.ServeBytes(older, "ok");
    };

    ServiceRecordLists lists(Fixed());
    Upload(lists);
    EXPECT_EQ(m_server.Requests(), (std::vector<std::string>{older, older, older, newer}));
    EXPECT_EQ(Pauses(), (std::vector<std::chrono::milliseconds>{60000ms, 60000ms, 1000ms, 1000ms}));
}

TEST_F(UsageRecords, UnsentRecordsFollowThisRunsRecordsUpToOneThousand)
{
    struct Case {
        const char* name;
        std::string sendPrivacy;
        std::string serviceUrl;
        bool startThread;
    };
    // In each of these cases nothing may be sent and no pause made, whether or not the thread was
    // started. Plain http is accepted for the loopback server in the other tests but not for a
    // host elsewhere.
    const Case cases[] = {
        {"upload off, no thread", "0", m_server.Url(), false},
        {"upload off, thread started anyway", "0", m_server.Url(), true},
        {"no service", "1", "", true},
        {"not http", "1", "ftp://127.0.0.1:" + std::to_string(m_server.Port()), true},
        {"plain http to a host elsewhere", "1", "http://192.0.2.1", true},
    };
    // Open from the start: were a request tried anyway, it would fail before it connects and
    // show as a pause.
    m_exit.Release();
    const std::vector<std::string> old = Numbered("old", 700);
    for (const Case& c : cases) {
        WriteBytes(RecordFile(), FileBytes(old));
        ASSERT_TRUE(SetConfigValue("Global", "SendPrivacy", c.sendPrivacy));
        ASSERT_TRUE(SetConfigValue("Global", "ServiceURL", c.serviceUrl));
        m_made = 0;
        ServiceRecordLists lists(Fixed());
        for (int i = 0; i < 500; ++i)
            lists.AddServiceRecord();
        if (c.startThread)
            Upload(lists);
        lists.SaveServiceRecords();

        std::vector<std::string> expected;
        for (const std::wstring& record : lists.NewRecords())
            expected.push_back(ToUtf8(record));
        ASSERT_EQ(expected.size(), 500U);
        // This run's 500 records leave room for 500 of the 700 old lines. The file has the newest
        // first, so the 200 lines dropped from its end are the oldest.
        expected.insert(expected.end(), old.begin(), old.begin() + 500);
        EXPECT_EQ(ReadBytes(RecordFile()), FileBytes(expected)) << c.name;
        EXPECT_TRUE(Pauses().empty()) << c.name;
    }
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(UsageRecords, ABusySettingsStoreIsAskedAgainAndItsOffIsHonoured)
{
    WriteBytes(RecordFile(), FileBytes({"'n':'1',"}));
    m_server.ServeBytes(kPath + "%7B%27n%27:%271%27,%0D%0A%7D", "ok");
    ASSERT_TRUE(SetConfigValue("Global", "SendPrivacy", "0"));
    // Holding this semaphore makes the settings store busy. The hook gives it back during the
    // first pause, so the next try can read the "0".
    ASSERT_TRUE(g_sem_config.Wait(0ms));
    m_onPause = [](std::chrono::milliseconds) { g_sem_config.Release(); };

    ServiceRecordLists lists(Fixed());
    Upload(lists);
    EXPECT_EQ(Pauses().size(), 1U);
    EXPECT_TRUE(m_server.Requests().empty());
    lists.SaveServiceRecords();
    EXPECT_EQ(ReadBytes(RecordFile()), FileBytes({"'n':'1',"}));
}

TEST_F(UsageRecords, ShutdownAbortsAStalledRequestAndKeepsTheRecord)
{
    WriteBytes(RecordFile(), FileBytes({"'n':'1',"}));
    // The server takes the request but sends no byte of the body, so the upload stays inside the
    // request.
    LoopbackHttpServer::Response stalled;
    stalled.body = "never complete";
    stalled.bodyBytesSent = 0;
    stalled.stall = true;
    m_server.Serve(kPath + "%7B%27n%27:%271%27,%0D%0A%7D", stalled);

    ServiceRecordLists lists(Fixed());
    ASSERT_TRUE(lists.StartBackService());
    // The exit signal must meet a request already under way, so the test waits until the server
    // has seen it.
    while (m_server.Requests().empty())
        std::this_thread::sleep_for(5ms);
    const auto start = std::chrono::steady_clock::now();
    m_exit.Release();
    // The save also ends the upload thread, and the record that got no full answer is written
    // back.
    lists.SaveServiceRecords();
    // Far below the two-minute stall limit: the exit signal ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_FALSE(lists.IsBackServiceRunning());
    EXPECT_EQ(ReadBytes(RecordFile()), FileBytes({"'n':'1',"}));
}

TEST_F(UsageRecords, RecordsAddedDuringTheSaveAreKept)
{
    WriteBytes(RecordFile(), FileBytes({"'old':'1',"}));
    ServiceRecordLists lists(Fixed());
    std::vector<std::thread> printers;
    for (int t = 0; t < 8; ++t)
        printers.emplace_back([&lists] {
            for (int i = 0; i < 100; ++i)
                lists.AddServiceRecord();
        });
    // This save runs while records are still being added and may catch some of them. The second
    // one, after the joins, must write all 800 and keep the old line once, at the end.
    lists.SaveServiceRecords();
    for (std::thread& printer : printers)
        printer.join();
    lists.SaveServiceRecords();

    std::vector<std::string> expected;
    for (const std::wstring& record : lists.NewRecords())
        expected.push_back(ToUtf8(record));
    ASSERT_EQ(expected.size(), 800U);
    // Each record has its own second, so 800 different texts mean that none was lost or doubled.
    EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), 800U);
    expected.push_back("'old':'1',");
    EXPECT_EQ(ReadBytes(RecordFile()), FileBytes(expected));
}

TEST_F(UsageRecords, TheStartSwitchAndThePageReadTheSameSetting)
{
    // Just the exact text "0" switches sending off; "0 " with a trailing blank and a missing value
    // both count as on.
    for (const auto& [value, on] :
         std::vector<std::pair<std::string, bool>>{{"0", false}, {"0 ", true}, {"1", true}, {"", true}}) {
        ASSERT_TRUE(SetConfigValue("Global", "SendPrivacy", value));
        EXPECT_EQ(CPrintConfig::Instance()->GetSendPrivacy(), on) << value;
    }
    ASSERT_TRUE(SetConfigValue("Global", "SendPrivacy", "0"));
    CPrintConfig::Instance()->StartSendPrivacy();
    ServiceRecordLists& lists = *ServiceRecordLists::Instance();
    EXPECT_FALSE(lists.IsBackServiceRunning());
    // Nothing was started: this start is the first.
    EXPECT_TRUE(lists.StartBackService());
    lists.JoinBackService();
}

} // namespace
