#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/net/testcerts.h"
#include "httptest.h"
#include "net/tls.h"
#include "support/process.h"
#include "wstest.h"

// The session against an independent implementation: the echo server of Debian's
// python3-websockets (tests/fixtures/net/ws_peer.py), plain and with TLS.

using namespace std::chrono_literals;
using wstest::Kind;
using wstest::Report;
using wstest::WsRun;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kPeer = QLN_SOURCE_DIR "/tests/fixtures/net/ws_peer.py";

bool peerAvailable()
{
    static const bool available = runProcess({kPython, "-c", "import websockets"}, {}, {}, 30).exitCode == 0;
    return available;
}

// The peer as a child process; port() is 0 when it did not come up.
struct Peer
{
    ChildProcess process;
    uint16_t port = 0;

    explicit Peer(bool tls)
    {
        std::vector<std::string> argv = {kPython, kPeer, "--deadline", "240"};
        if (tls) {
            const auto& certificates = fixtures::TestCertificates::get();
            argv.insert(argv.end(), {"--cert", certificates.server.certificate, "--key", certificates.server.key});
        }
        if (!process.start(argv))
            return;
        std::string line;
        if (process.readLine(line, 20s) && line.starts_with("port "))
            port = uint16_t(std::stoi(line.substr(5)));
    }

    ~Peer() { EXPECT_EQ(process.stop(), 0); }
};

// Printable text of the given size (the peer takes text messages as UTF-8).
std::string message(size_t index, size_t size)
{
    std::string text(size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = char('!' + (index * 31 + i) % 90);
    return text;
}

size_t sizeOf(size_t index)
{
    if (index % 100 == 99)
        return size_t(1) << 20;
    if (index % 10 == 5)
        return 65536 + index;
    return (index * 7919) % 3000;
}

class WebsocketPeerTest : public httptest::HttpTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        if (!peerAvailable())
            GTEST_SKIP() << "python3-websockets is not installed (scripts/packages.sh installs it)";
        setenv(tls::CA_FILE_VARIABLE, fixtures::TestCertificates::get().caFile.c_str(), 1);
        tls::resetClientContext();
    }

    void TearDown() override
    {
        unsetenv(tls::CA_FILE_VARIABLE);
        HttpTest::TearDown();
    }

    std::string open(WsRun& run, const Peer& peer)
    {
        const bool tls = GetParam();
        if (tls)
            setTlsPortText(std::to_string(peer.port));
        const std::string url = "ws://localhost:" + std::to_string(peer.port) + "/echo";
        // Room for the thousand messages that the slower sanitizer builds queue before the open.
        WebsocketSession::Options options;
        options.timeout = 60;
        run.start(url, options);
        return url;
    }
};

} // namespace

TEST_P(WebsocketPeerTest, EchoesInOrderAnswersPingsAndClosesFromEitherSide)
{
    Peer peer(GetParam());
    ASSERT_NE(peer.port, 0) << "the peer did not start";

    WsRun run;
    open(run, peer);
    constexpr size_t COUNT = 1000;
    std::vector<std::string> sent;
    for (size_t i = 0; i < COUNT; ++i) {
        sent.push_back(message(i, sizeOf(i)));
        run.session->send(sent.back());
    }
    // Empty messages are not reported; the rest come back in order.
    std::vector<std::string> expected;
    for (const std::string& text : sent)
        if (!text.empty())
            expected.push_back(text);
    // Generous: on a loaded machine a sanitized build took 45 seconds for this.
    ASSERT_TRUE(run.waitUntil(
        [&] { return size_t(run.count(Kind::Message)) >= expected.size() || run.count(Kind::Close) > 0; }, 120s));
    ASSERT_EQ(run.reports.front(), wstest::OPENED);
    ASSERT_EQ(run.count(Kind::Close), 0) << run.reports.back().text;
    const std::vector<std::string> echoed = run.messages();
    ASSERT_EQ(echoed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(echoed[i], expected[i]) << "message " << i;

    // The peer pings every 50 ms, each after the pong of the one before: over a quiet second
    // the pongs keep coming.
    const auto pongs = [&] {
        const int before = run.count(Kind::Message);
        run.session->send("pongs?");
        EXPECT_TRUE(run.waitUntil([&] { return run.count(Kind::Message) > before; }));
        const std::string answer = run.reports.back().text;
        return answer.starts_with("pongs ") ? std::stoi(answer.substr(6)) : -1;
    };
    const int first = pongs();
    run.runFor(1s);
    EXPECT_GE(pongs() - first, 5);
    EXPECT_EQ(run.count(Kind::Close), 0);
    EXPECT_EQ(run.count(Kind::Error), 0);

    // The client closes.
    run.session->close();
    ASSERT_TRUE(run.waitClosed());
    run.runFor(50ms);
    EXPECT_EQ(run.reports.back(), wstest::CLOSED);
    EXPECT_EQ(run.count(Kind::Close), 1);
    EXPECT_EQ(run.count(Kind::Error), 0);

    // The server closes.
    WsRun second;
    open(second, peer);
    second.session->send("still here");
    second.session->send("close-me");
    ASSERT_TRUE(second.waitClosed());
    second.runFor(50ms);
    EXPECT_EQ(second.reports, (std::vector<Report>{wstest::OPENED, {Kind::Message, "still here"}, wstest::CLOSED}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebsocketPeerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });
