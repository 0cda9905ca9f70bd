#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "fixtures/net/fakerelay.h"
#include "fixtures/net/httpserver.h"
#include "fixtures/net/loginserver.h"
#include "fixtures/net/rawpeer.h"
#include "fixtures/net/testcerts.h"
#include "fixtures/net/wsserver.h"
#include "quillonrun.h"
#include "support/process.h"

// Runs the networking script suite in the real program, with the loopback peers its groups
// talk to; their ports reach the scripts as QLN_TEST_* variables.

namespace {

const std::string kSuite = QLN_SOURCE_DIR "/tests/lua/net";

std::string le16(size_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// A frame with the checksum on, below client version 1405, of a message holding one string.
std::string checksumFrame(const std::string& text)
{
    const std::string body = le16(text.size()) + text;
    const auto checksum = uint32_t(adler32(1, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return le16(4 + body.size()) + le16(checksum & 0xFFFF) + le16(checksum >> 16) + body;
}

} // namespace

TEST(NetSuite, ScriptsTalkToTheLoopbackPeers)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: run under Xvfb (source scripts/xvfb.sh)";
    fixtures::RawPeer raw;
    const std::string reply = checksumFrame("script says hello");
    raw.send(checksumFrame("peer says hello")).waitForReceived(reply.size()).cut();

    fixtures::HttpServer http;
    // Takes connections and never answers: the cancel step's server.
    fixtures::RawPeer silent;
    fixtures::LoginServer login;
    login.answer("/login", 200,
                 R"({"session":"suite-session","playdata":{"characters":[],"worlds":[{"name":"Tessaly"}]}})");
    login.answer("/refused", 401, R"({"errorMessage":"Wrong password."})");

    // Opens, takes two messages, answers one; the script closes.
    fixtures::WsServer ws;
    ws.answer().waitForFrames(2).send(fixtures::WsServer::frame(0x1, "hello script"));
    fixtures::WsServer refusing;
    refusing.answer({.status = 404, .upgrade = false, .accept = ""});

    // A relay proxy and the peer its session reaches: one message each way, then the peer closes.
    fixtures::FakeRelay relay;
    fixtures::RawPeer relayTarget;
    const std::string relayedReply = checksumFrame("relayed reply");
    relayTarget.send(checksumFrame("relayed hello")).waitForReceived(relayedReply.size()).cut();

    const auto result = runProcess(
        {kBinary}, kSuite,
        {"QUILLON_LOG_STDERR=1", "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1",
         "QLN_TEST_RAW_PORT=" + std::to_string(raw.port()), "QLN_TEST_HTTP_PORT=" + std::to_string(http.port()),
         "QLN_TEST_SILENT_PORT=" + std::to_string(silent.port()), "QLN_TEST_WS_PORT=" + std::to_string(ws.port()),
         "QLN_TEST_WS_REFUSING_PORT=" + std::to_string(refusing.port()),
         "QLN_TEST_LOGIN_PORT=" + std::to_string(login.port()), "QLN_TEST_PROXY_PORT=" + std::to_string(relay.port()),
         "QLN_TEST_PROXY_TARGET_PORT=" + std::to_string(relayTarget.port()),
         "QUILLON_CA_FILE=" + fixtures::TestCertificates::get().caFile},
        90);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    EXPECT_TRUE(contains(result.output, " passed, 0 failed")) << result.output;
    EXPECT_FALSE(contains(result.output, "is skipped")) << result.output;
    EXPECT_EQ(raw.received(), reply);
    // The first session's: the clear step's session may reach the peer too before it ends.
    EXPECT_EQ(relayTarget.received(0), relayedReply);
    const auto frames = ws.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload, "first");
    EXPECT_EQ(frames[1].payload, "second");
    EXPECT_EQ(frames[2].first, 0x88);
    for (const auto& frame : frames)
        EXPECT_TRUE(frame.masked);
    EXPECT_EQ(login.requests(), 2);
    EXPECT_EQ((result.output + result.errors).find("suite-password"), std::string::npos)
        << "the password is never printed";
}
