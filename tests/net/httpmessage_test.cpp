/*
 * Checks three pieces of HTTP plumbing: the URL splitter parseHttpUrl, the request text from
 * buildHttpRequest, and the incremental reader HttpAnswerReader together with its httpProgress
 * figure. Each URL case is compared with a written expectation and also with byRegex, a regular
 * expression that applies the same defaults, so the splitter and the expression must agree on
 * every case. Reader tests push answers through feedAll in pieces of several sizes, so no result
 * may depend on where the bytes were split. They also check the faults raised at the header and
 * body limits.
 */
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "net/httpmessage.h"

namespace {

// The expression the hand-written splitter stands for.
HttpUrl byRegex(const std::string& url)
{
    // Group 2 is a scheme of two to five letters from h, t, p, s and w in any case, group 3 is the
    // host up to a slash, blank or colon, group 5 holds the port digits, and group 6 is the path,
    // which must start with a slash; regex_match must cover the whole string, so a colon with no
    // digits after it fails.
    static const std::regex expression(R"((([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?))",
                                       std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    // No match leaves every field empty, which describe prints as "|||".
    if (!std::regex_match(url, match, expression))
        return {};
    HttpUrl parts;
    parts.scheme = match[2].length() ? match[2].str() : "http";
    parts.host = match[3].str();
    parts.port = match[5].length() ? match[5].str() : (parts.scheme == "https" || parts.scheme == "wss" ? "443" : "80");
    parts.path = match[6].length() ? match[6].str() : "/";
    return parts;
}

// Joins the four fields with bars, so one string comparison checks them all and a failure prints
// them side by side.
std::string describe(const HttpUrl& url) { return url.scheme + "|" + url.host + "|" + url.port + "|" + url.path; }

} // namespace

TEST(HttpUrlSplit, MatchesTheExpressionWithItsDefaults)
{
    struct Case
    {
        std::string url;
        std::string parts; // scheme|host|port|path, "|||" for no match
        // The expected usesTls result; in these cases it follows the port, not the scheme: http on
        // :443 is true, and https on :8443 is false.
        bool tls;
    };
    const Case cases[] = {
        {"example.com/news", "http|example.com|80|/news", false},
        {"https://example.com/", "https|example.com|443|/", true},
        {"https://example.com:8443/a?b=c", "https|example.com|8443|/a?b=c", false},
        {"http://example.com:443/x", "http|example.com|443|/x", true},
        {"HTTPS://Example.com/x", "HTTPS|Example.com|80|/x", false},
        {"ws://chat.example/s", "ws|chat.example|80|/s", false},
        {"wss://chat.example/s", "wss|chat.example|443|/s", true},
        {"https://example.com", "|||", false},    // no slash after the host
        {"http://example.com:/x", "|||", false},  // a colon without digits
        {"http://exa mple.com/x", "|||", false},  // a blank in the host
        {"ftp://example.com/x", "|||", false},    // not a scheme of [httpsw]
        {"httpsw://example.com/x", "|||", false}, // six scheme letters
        {"sw://example.com/x", "sw|example.com|80|/x", false},
        {"127.0.0.1:8080/a b", "http|127.0.0.1|8080|/a b", false},
        {"http://example.com/line\nbreak", "|||", false}, // "." stops at line terminators
        {"http://example.com/\r", "|||", false},
        {"http://example.com//", "http|example.com|80|//", false},
        {"http://a:1/", "http|a|1|/", false},
        {"http://a:12b/", "|||", false},
        {"", "|||", false},
        {"/", "|||", false},
        {"http:///x", "|||", false},
        {"h://x/", "|||", false}, // one scheme letter: the host would stop at the colon
    };
    for (const Case& c : cases) {
        const HttpUrl parts = parseHttpUrl(c.url);
        EXPECT_EQ(describe(parts), c.parts) << c.url;
        EXPECT_EQ(describe(parts), describe(byRegex(c.url))) << c.url;
        // The empty-port test short-circuits, so unmatched URLs count as no TLS without usesTls
        // being called.
        EXPECT_EQ(!parts.port.empty() && usesTls(parts), c.tls) << c.url;
    }
}

TEST(HttpUrlSplit, LongUrlsCostNoStack)
{
    // A path of 4 << 20 bytes (4 MiB); only the hand-written splitter runs on it, not byRegex.
    const std::string url = "http://example.com/" + std::string(4 << 20, 'a');
    const HttpUrl parts = parseHttpUrl(url);
    EXPECT_EQ(parts.host, "example.com");
    EXPECT_EQ(parts.path.size(), url.size() - 18);
    EXPECT_TRUE(parseHttpUrl(std::string(4 << 20, 'h')).host.empty());
}

TEST(HttpRequestText, GetAndPostHeaderBlocksByteForByte)
{
    const HttpUrl url = parseHttpUrl("http://example.com:8080/path?q=1");
    // Each header is written as key followed directly by value, so a key must carry its own ": ".
    // They come out after Connection in key order, Raw before X-Token, not in the order listed.
    const HttpHeaders headers{{"X-Token: ", "abc"}, {"Raw", "Value"}};
    const std::string common = "Host: example.com\r\n"
                               "User-Agent: agent/1\r\n"
                               "Accept: */*\r\n"
                               "Accept-Language: en-US,en;q=0.9\r\n"
                               "Accept-Encoding: identity\r\n"
                               "Cache-Control: no-cache\r\n"
                               "Connection: close\r\n"
                               "RawValue\r\n"
                               "X-Token: abc\r\n";
    // An empty body gives a GET; the block uses HTTP/1.0 and ends with one blank line.
    EXPECT_EQ(buildHttpRequest(url, "agent/1", headers, "", false), "GET /path?q=1 HTTP/1.0\r\n" + common + "\r\n");
    // With a body and the JSON flag the method is POST, and Content-Length 7 is the byte count of
    // {"a":1}.
    EXPECT_EQ(buildHttpRequest(url, "agent/1", headers, "{\"a\":1}", true),
              "POST /path?q=1 HTTP/1.0\r\n" + common +
                  "Content-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
    EXPECT_EQ(buildHttpRequest(url, "agent/1", {}, "a=1&b=2", false).substr(0, 4), "POST");
    // Without the JSON flag a body goes out as form-urlencoded, its two headers right after
    // Connection.
    EXPECT_NE(buildHttpRequest(url, "agent/1", {}, "a=1&b=2", false)
                  .find("Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                        "7\r\n\r\na=1&b=2"),
              std::string::npos);
}

namespace {

using Fault = HttpAnswerReader::Fault;

// Feeds the answer in pieces of the given size.
Fault feedAll(HttpAnswerReader& reader, const std::string& answer, size_t piece)
{
    Fault fault = Fault::None;
    // Stops feeding at the first fault, and the last piece is cut short, so 10 bytes in pieces of
    // 3 go as 3, 3, 3 and 1.
    for (size_t at = 0; at < answer.size() && fault == Fault::None; at += piece)
        fault = reader.feed(answer.data() + at, std::min(piece, answer.size() - at));
    return fault;
}

} // namespace

TEST(HttpAnswer, HeaderAndBodyInAnySplit)
{
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
    // Pieces of 1 and 2 bytes split the blank line \r\n\r\n across calls, so the reader must find
    // the end of the header across feeds.
    for (size_t piece : {1u, 2u, 3u, 4u, 7u, 100u}) {
        // The arguments are the TLS flag, whether a missing Content-Length is a fault, and the
        // body limit in bytes.
        HttpAnswerReader reader(false, true, 1000);
        EXPECT_EQ(feedAll(reader, answer, piece), Fault::None) << piece;
        EXPECT_TRUE(reader.headerDone());
        EXPECT_EQ(reader.header(), "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n");
        EXPECT_EQ(reader.body(), "0123456789");
        EXPECT_EQ(reader.size(), 10);
        EXPECT_FALSE(reader.endsEarly());
    }
}

TEST(HttpAnswer, ContentLengthAndItsAbsence)
{
    struct Case
    {
        const char* header;
        bool tls;
        bool check;
        Fault fault;
        bool found;
        int32_t size;
    };
    // Only the exact spelling "Content-Length: " with its space is found, and the check faults a
    // miss only without TLS. The value reads leading digits ("12abc" gives 12), is kept when it
    // fits in 31 bits, and becomes 0 when larger while still counting as found.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", false, true, Fault::None, true, 5},
        {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", false, true, Fault::NoContentLength, false, 0},
        {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", false, false, Fault::None, false, 0},
        {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", true, true, Fault::None, false, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\n", false, true, Fault::NoContentLength, false, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\n", false, true, Fault::None, true, 2147483647},
        // 2^32 + 5 would wrap to 5 in 32 bits: it counts as unknown instead.
        {"HTTP/1.0 200 OK\r\nContent-Length: 4294967301\r\n\r\n", false, true, Fault::None, true, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, true, Fault::None, true, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", false, true, Fault::None, true, 12},
    };
    for (const Case& c : cases) {
        HttpAnswerReader reader(c.tls, c.check, 1000);
        EXPECT_EQ(feedAll(reader, c.header, 1000), c.fault) << c.header;
        EXPECT_EQ(reader.hasContentLength(), c.found) << c.header;
        EXPECT_EQ(reader.size(), c.size) << c.header;
    }
}

TEST(HttpAnswer, ChunkedBodiesKeepTheirFraming)
{
    const std::string body = "5\r\nhello\r\n0\r\n\r\n";
    // The body is kept byte for byte, chunk sizes and the final empty chunk included, not decoded.
    HttpAnswerReader reader(true, true, 1000);
    EXPECT_EQ(feedAll(reader, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body, 3), Fault::None);
    EXPECT_TRUE(reader.isChunked());
    EXPECT_EQ(reader.body(), body);
    EXPECT_FALSE(reader.endsEarly());
}

TEST(HttpAnswer, LimitsOnHeaderAndBody)
{
    // A header block of exactly 64 KiB is taken; one byte more is refused.
    const std::string start = "HTTP/1.0 200 OK\r\nX: ";
    // start, the x's and the closing \r\n\r\n add up to exactly MAX_HEADER bytes.
    const std::string fits = start + std::string(HttpAnswerReader::MAX_HEADER - start.size() - 4, 'x') + "\r\n\r\n";
    HttpAnswerReader atLimit(false, false, 1000);
    EXPECT_EQ(feedAll(atLimit, fits + "body", 4096), Fault::None);
    EXPECT_EQ(atLimit.body(), "body");
    HttpAnswerReader over(false, false, 1000);
    // One 'y' more than fits makes the header block MAX_HEADER + 1 bytes.
    EXPECT_EQ(feedAll(over, start + "y" + fits.substr(start.size()), 4096), Fault::HeaderTooLarge);
    HttpAnswerReader endless(false, false, 1000);
    // 1 MiB in a single feed with no blank line at all is refused the same way.
    EXPECT_EQ(feedAll(endless, std::string(1 << 20, 'z'), 1 << 20), Fault::HeaderTooLarge);

    HttpAnswerReader body(false, false, 10);
    EXPECT_EQ(feedAll(body, "HTTP/1.0 200 OK\r\n\r\n0123456789", 5), Fault::None);
    // The limit is 10 bytes of body: all 10 are taken, the eleventh faults, and the fault repeats
    // on the next feed.
    EXPECT_EQ(body.feed("x", 1), Fault::BodyTooLarge);
    EXPECT_EQ(body.feed("y", 1), Fault::BodyTooLarge);
}

TEST(HttpAnswer, ShortAndLongBodies)
{
    HttpAnswerReader shorter(false, true, 1000);
    // 200 of 1000 declared bytes: the answer ends early, and progress is 200 * 100 / 1000 = 20
    // percent.
    feedAll(shorter, "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(200, 'b'), 50);
    EXPECT_TRUE(shorter.endsEarly());
    EXPECT_EQ(httpProgress(shorter.bodyBytes(), shorter.size()), 20);
    HttpAnswerReader longer(false, true, 1000);
    // 250 bytes against 100 declared does not end early, and the percentage is not capped, giving
    // 250.
    feedAll(longer, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(250, 'b'), 50);
    EXPECT_FALSE(longer.endsEarly());
    EXPECT_EQ(httpProgress(longer.bodyBytes(), longer.size()), 250);
}

TEST(HttpAnswer, ProgressInPercentOrKibibytes)
{
    EXPECT_EQ(httpProgress(0, 0), 0);
    // With no length the figure is whole KiB: 6143 bytes gives 5.
    EXPECT_EQ(httpProgress(5 * 1024 + 1023, 0), 5);
    // 500 KiB gives 100, so the KiB count stops at 100.
    EXPECT_EQ(httpProgress(500 * 1024, 0), 100);
    EXPECT_EQ(httpProgress(333, 1000), 33);
    // 2^40 bytes against a one-byte length is clamped to the largest int32.
    EXPECT_EQ(httpProgress(uint64_t(1) << 40, 1), 2147483647);
}
