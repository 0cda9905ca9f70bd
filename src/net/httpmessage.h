#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The text side of an HTTP/1.0 request: the URL splitter, the request text and the reader of
// the answer. No I/O here: the session feeds what the socket delivers.

struct HttpUrl
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
};

// Splits a URL the way the case-insensitive ECMAScript expression
//   (([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?)
// matches it as a whole, with the defaults filled in: no scheme gives "http"; no port gives
// "443" for exactly "https" or "wss" (compared case-sensitively) and "80" otherwise. A URL
// that does not match leaves every part empty. Matched by hand in one pass, so a long URL costs
// no stack.
HttpUrl parseHttpUrl(std::string_view url);

// The port text that selects TLS: "443" unless a test moves TLS to a free loopback port.
std::string tlsPortText();
void setTlsPortText(std::string port);
inline bool usesTls(const HttpUrl& url) { return url.port == tlsPortText(); }

// Extra header lines written as name immediately followed by value (a script that wants a
// standard line adds the name with its colon and blank).
using HttpHeaders = std::map<std::string, std::string>;

// GET when postData is empty, otherwise POST with the JSON or the form content type.
std::string buildHttpRequest(const HttpUrl& url, std::string_view userAgent, const HttpHeaders& headers,
                             std::string_view postData, bool json);

// Reads an answer in the pieces the connection delivers: first the header block up to the
// empty line, then the body up to the end of the stream. The status line and the other header
// fields are not interpreted and a chunked body keeps its framing.
class HttpAnswerReader
{
public:
    static constexpr size_t MAX_HEADER = 64 * 1024;

    enum class Fault
    {
        None,
        HeaderTooLarge,  // no empty line within MAX_HEADER bytes
        NoContentLength, // over plain TCP with checkContentLength set
        BodyTooLarge,    // more body than the limit
    };

    HttpAnswerReader(bool tls, bool checkContentLength, uint64_t maxBody)
        : m_tls(tls), m_checkContentLength(checkContentLength), m_maxBody(maxBody)
    { }

    // Takes received bytes. Once the header is complete (headerDone turns true during this
    // call) the rest counts as body. A fault ends the answer; later calls change nothing.
    Fault feed(const char* data, size_t size);

    bool headerDone() const { return m_headerDone; }
    const std::string& header() const { return m_header; }
    // Whether the header names "Content-Length: " (exact case, one blank), and its value: the
    // decimal digits after it, -1 when they do not fit in 32 bits (then it counts as unknown).
    bool hasContentLength() const { return m_hasContentLength; }
    int64_t contentLength() const { return m_contentLength; }
    bool isChunked() const { return m_chunked; }
    // The expected body length for progress: the declared length, 0 when unknown.
    int32_t size() const { return m_contentLength > 0 ? int32_t(m_contentLength) : 0; }

    std::string& body() { return m_body; }
    uint64_t bodyBytes() const { return m_body.size(); }
    // The body is shorter than the declared length.
    bool endsEarly() const
    {
        return m_hasContentLength && m_contentLength >= 0 && uint64_t(m_contentLength) > m_body.size();
    }

private:
    Fault takeHeader();

    bool m_tls;
    bool m_checkContentLength;
    uint64_t m_maxBody;
    bool m_headerDone = false;
    Fault m_fault = Fault::None;
    std::string m_header;
    std::string m_body;
    bool m_hasContentLength = false;
    int64_t m_contentLength = -1;
    bool m_chunked = false;
};

// The progress figure: percent of size when it is known (more body than declared goes above
// 100), otherwise KiB received, at most 100.
int32_t httpProgress(uint64_t bytesReceived, int32_t size);
