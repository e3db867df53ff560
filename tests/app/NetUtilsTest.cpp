/*
 * Checks HTTP requests against a server on the loopback interface, the reading of one text from a
 * JSON object, and MD5 digests of memory, streams and files. The HTTP cases mostly script a reply
 * per path on m_server, fetch it, and compare both the result and the reply text, which must keep
 * its old value when a request fails. The time limits are process-wide, so the fixture shortens
 * them before a case and returns to the defaults after it.
 */
#include "AppTestSupport.h"

#include "base/CMD5.h"
#include "base/FileUtils.h"
#include "base/NetUtils.h"
#include "base/TextUtils.h"

#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace fs = std::filesystem;
using app_test::ReadBytes;
using app_test::WriteBytes;

namespace {

class Http : public testing::Test {
protected:
    void SetUp() override
    {
        // The second limit is the longest silence allowed within a transfer; 300 ms keeps the
        // stall cases quick. A third value, used further down, limits the whole request.
        SetHttpTimeLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    }
    void TearDown() override { SetHttpTimeLimits({}); }

    // GetURL of target on the server; the reply starts as "unchanged".
    std::pair<bool, std::string> Get(const std::string& target)
    {
        std::string reply = "unchanged";
        const bool ok = GetURL(m_server.Url(target).c_str(), reply);
        return {ok, reply};
    }

    app_test::ScopedAppData m_data;
    LoopbackHttpServer m_server;
};

TEST_F(Http, GetsTheBodyAsUtf8AndAsWideText)
{
    // The bytes E6 9B B4 are the UTF-8 form of U+66F4. GetURL hands them on as bytes, while
    // SendRequestToServer decodes them to one wide character.
    m_server.ServeBytes("/update/?os=linux64", "{\"Message\":\"\xE6\x9B\xB4\"}");
    EXPECT_EQ(Get("/update/?os=linux64"),
              std::make_pair(true, std::string("{\"Message\":\"\xE6\x9B\xB4\"}")));

    std::wstring reply = L"unchanged";
    const std::wstring url = FromUtf8(m_server.Url("/update/?os=linux64"));
    ASSERT_TRUE(SendRequestToServer(url.c_str(), reply));
    EXPECT_EQ(reply, L"{\"Message\":\"\u66F4\"}");
    EXPECT_NE(ReadBytes(m_data.Path() / "Kestrune/Log/app_tests.log").find("SendRequestToServer End1\r\r\n"),
              std::string::npos);
}

TEST_F(Http, FollowsRedirectsWithinHttp)
{
    m_server.ServeBytes("/final", "done");
    m_server.ServeRedirect("/r1", "/r2");
    m_server.ServeRedirect("/r2", m_server.Url("/final"), 301);
    EXPECT_EQ(Get("/r1"), std::make_pair(true, std::string("done")));

    // /loop0 needs six redirects to reach /loop6 and fails; /loop1 needs five and succeeds, so
    // five is the most that are followed.
    for (int i = 0; i < 6; ++i)
        m_server.ServeRedirect("/loop" + std::to_string(i), "/loop" + std::to_string(i + 1));
    m_server.ServeBytes("/loop6", "too far");
    EXPECT_EQ(Get("/loop0"), std::make_pair(false, std::string("unchanged")));
    EXPECT_EQ(Get("/loop1"), std::make_pair(true, std::string("too far")));
}

TEST_F(Http, FailuresLeaveTheReplyUnchanged)
{
    m_server.ServeRedirect("/file", "file:///etc/hostname");
    m_server.ServeStatus("/missing", 404);
    LoopbackHttpServer::Response failed;
    failed.status = 500;
    // The body reads like a success, so the case fails if the status is ignored.
    failed.body = "{\"Status\":\"success\"}";
    m_server.Serve("/error", failed);
    for (const char* target : {"/file", "/missing", "/error", "/unscripted"})
        EXPECT_EQ(Get(target), std::make_pair(false, std::string("unchanged"))) << target;

    std::string reply = "unchanged";
    EXPECT_FALSE(GetURL("file:///etc/hostname", reply));
    EXPECT_FALSE(GetURL("not a url", reply));
    EXPECT_FALSE(GetURL(nullptr, reply));
    EXPECT_EQ(reply, "unchanged");

    std::wstring wide = L"unchanged";
    EXPECT_FALSE(SendRequestToServer(FromUtf8(m_server.Url("/missing")).c_str(), wide));
    EXPECT_EQ(wide, L"unchanged");
}

TEST_F(Http, AStalledTransferEndsAtTheStallLimit)
{
    LoopbackHttpServer::Response stalled;
    stalled.body = "partial body";
    // Sends "part" of the twelve bytes and then goes silent; those four must not turn up in the
    // reply.
    stalled.bodyBytesSent = 4;
    stalled.stall = true;
    m_server.Serve("/stall", stalled);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/stall"), std::make_pair(false, std::string("unchanged")));
    // Far below the 30 s the product waits; the injected limit ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// A service answer is bounded in size and in time: a body past the cap and a service that
// trickles bytes just fast enough never to stall both fail.
TEST_F(Http, ALargeBodyOrATrickleFailsWithinItsBounds)
{
    // A body of exactly the cap is still accepted, and one byte more is not. Without an announced
    // length the excess only shows while the body arrives, so checking a length header alone would
    // not do.
    m_server.ServeBytes("/cap", std::string(kMaxHttpReplyBytes, 'x'));
    m_server.ServeBytes("/large", std::string(2 * 1024 * 1024, 'x'));
    LoopbackHttpServer::Response unannounced;
    unannounced.body = std::string(kMaxHttpReplyBytes + 1, 'x');
    unannounced.sendLength = false;
    m_server.Serve("/unannounced", unannounced);
    EXPECT_EQ(Get("/cap").second.size(), kMaxHttpReplyBytes);
    EXPECT_EQ(Get("/large"), std::make_pair(false, std::string("unchanged")));
    EXPECT_EQ(Get("/unannounced"), std::make_pair(false, std::string("unchanged")));

    SetHttpTimeLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(300),
                       std::chrono::milliseconds(1000)});
    LoopbackHttpServer::Response trickle;
    trickle.body = std::string(1000, 'x');
    // One byte each 100 ms stays inside the 300 ms stall limit, so only the total limit can end
    // this.
    trickle.dripPause = std::chrono::milliseconds(100);
    m_server.Serve("/trickle", trickle);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/trickle"), std::make_pair(false, std::string("unchanged")));
    // The whole answer would take 100 s; the total limit of 1 s ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(Http, AnOpenAbortLatchEndsAStalledTransferAndRefusesNewOnes)
{
    // Long enough that the stall limit cannot be what ends the transfer.
    SetHttpTimeLimits({std::chrono::milliseconds(2000), std::chrono::seconds(120)});
    LoopbackHttpServer::Response stalled;
    stalled.body = "partial body";
    stalled.bodyBytesSent = 4;
    stalled.stall = true;
    m_server.Serve("/stall", stalled);
    m_server.ServeBytes("/ok", "ok");
    // Closed at first. One Release keeps it open, so the second GetURL is refused without another.
    CSemaphore latch(0, 1, true);
    std::string reply = "unchanged";
    std::thread opener([&latch, this] {
        // Waits until the request has reached the server, so that the latch opens during a
        // transfer and not before it.
        while (m_server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        latch.Release();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetURL(m_server.Url("/stall").c_str(), reply, latch));
    opener.join();
    // Far below the stall limit of two minutes: the latch ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(GetURL(m_server.Url("/ok").c_str(), reply, latch));
    EXPECT_EQ(reply, "unchanged");
    // Only /stall was asked for: with the latch open, GetURL for /ok fails before its request
    // reaches the server.
    EXPECT_EQ(m_server.Requests().size(), 1U);
}

TEST_F(Http, AClosedPortFails)
{
    // Binding to port 0 lets the system choose a free port, and getsockname tells which. The
    // socket never listens and is closed again, so a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    std::string reply = "unchanged";
    EXPECT_FALSE(
        GetURL(("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/").c_str(), reply));
    EXPECT_EQ(reply, "unchanged");
}

TEST(Json, GetJsonString)
{
    struct Case {
        std::wstring json;
        std::wstring name;
        bool found;
        std::wstring value;
    };
    // Names match whatever their case, and only a string value counts: a number, null, an array or
    // broken text gives false. A line end after the object does no harm.
    const Case cases[] = {
        {L"{\"Version\":\"1.2\"}", L"version", true, L"1.2"},
        {L"{\"Message\":\"\u66F4\u65B0\",\"Version\":\"1.2\"}", L"VERSION", true, L"1.2"},
        {L"{\"Message\":\"\u66F4\u65B0\"}", L"Message", true, L"\u66F4\u65B0"},
        {L"{\"Version\":1.2}", L"Version", false, L""},
        {L"{\"Version\":null}", L"Version", false, L""},
        {L"{\"Other\":\"x\"}", L"Version", false, L""},
        {L"[\"Version\"]", L"Version", false, L""},
        {L"not json", L"Version", false, L""},
        {L"{\"Version\":\"1.2\"}\r\n", L"Version", true, L"1.2"},
        {L"", L"Version", false, L""},
    };
    for (const Case& c : cases) {
        std::wstring value = L"unchanged";
        EXPECT_EQ(GetJsonString(value, c.json, c.name), c.found) << c.json;
        EXPECT_EQ(value, c.found ? c.value : L"unchanged") << c.json;
    }
}

TEST(Md5, DigestsOfRfc1321)
{
    CMD5 empty;
    EXPECT_EQ(empty.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
    CMD5 abc;
    abc.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(abc.ToString(), "900150983cd24fb0d6963f7d28e17f72");
    // Asking for the digest closes the sum: it can be read again, but the Update below changes
    // nothing.
    EXPECT_EQ(abc.ToString(), "900150983cd24fb0d6963f7d28e17f72");
    abc.Update(reinterpret_cast<const unsigned char*>("more"), 4);
    EXPECT_EQ(abc.ToString(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FilesAcrossTheBlockSize)
{
    app_test::TempFolder folder;
    // 1024 bytes fill whole blocks and 1025 leave a single byte over, which catches a short last
    // read that is dropped or padded.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1025}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + 3);
        WriteBytes(folder / "f", bytes);
        CMD5 whole;
        whole.Update(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(size));
        std::ifstream in(folder / "f", std::ios::binary);
        CMD5 streamed;
        streamed.Update(in);
        // Update closes the stream it was given, so the caller cannot read on from it.
        EXPECT_FALSE(in.is_open());
        EXPECT_EQ(streamed.ToString(), whole.ToString()) << size;
    }
    // A stream that did not open adds nothing, so the digest is that of empty input and cannot
    // tell a missing file from an empty one.
    std::ifstream failed(folder / "missing", std::ios::binary);
    CMD5 none;
    none.Update(failed);
    EXPECT_EQ(none.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, CheckMd5IgnoresCaseAndLogsBothDigests)
{
    const app_test::ScopedAppData data;
    WriteBytes(data.Path() / "archive.zip", "abc");
    const std::wstring archive = PathText(data.Path() / "archive.zip");
    EXPECT_TRUE(Check_MD5(archive, L"900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_TRUE(Check_MD5(archive, L"900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(Check_MD5(archive, L"900150983cd24fb0d6963f7d28e17f73"));
    // Even the digest of empty input is no match for a missing file, so Check_MD5 cannot rest on
    // the digest alone here.
    EXPECT_FALSE(Check_MD5(PathText(data.Path() / "missing.zip"), L"d41d8cd98f00b204e9800998ecf8427e"));
    const std::string log = ReadBytes(data.Path() / "Kestrune/Log/app_tests.log");
    // The log shows the computed digest in lower case and the given one as passed, and both again
    // in upper case.
    EXPECT_NE(log.find("Check_MD5 strCurMD5 900150983cd24fb0d6963f7d28e17f72\r\r\n"), std::string::npos);
    EXPECT_NE(log.find("Check_MD5 sz 900150983CD24FB0D6963F7D28E17F72\r\r\n"), std::string::npos);
    EXPECT_NE(log.find("strCurMD5 900150983CD24FB0D6963F7D28E17F72\r\r\n"), std::string::npos);
    EXPECT_NE(log.find("strOkMD5 900150983CD24FB0D6963F7D28E17F73\r\r\n"), std::string::npos);
}

} // namespace
