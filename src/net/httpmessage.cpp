#include "net/httpmessage.h"

#include <algorithm>
#include <limits>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Bodies from this size on have their buffer backed by huge pages where the system allows it.
// The allocator maps a block this large on its own (heap::configure), so the advice goes away
// with the body.
constexpr size_t HUGE_PAGE_BODY = size_t(4) << 20;

// Asks the system to back the whole huge pages within a large body's buffer with huge pages,
// before the body is written. Such a buffer is usually memory the allocator has just mapped,
// where each first write to a page faults; a fault that maps 2 MiB at once instead of 4 KiB
// turns the 4,096 faults of a 16 MiB body into about a dozen, and those faults had cost more
// than the rest of the body's download. Only a hint: contents and sizes stay the same, and a
// system without transparent huge pages ignores it.
void adviseHugePages(char* data, size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(HUGE_PAGE - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

bool isSchemeChar(char c)
{
    switch (c) {
    case 'h':
    case 't':
    case 'p':
    case 's':
    case 'w':
    case 'H':
    case 'T':
    case 'P':
    case 'S':
    case 'W': return true;
    default: return false;
    }
}

bool isHostChar(char c) { return c != '/' && c != ' ' && c != ':'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// "." of the expression: anything but a line terminator.
bool isAnyChar(char c) { return c != '\n' && c != '\r'; }

// Host, optional port and path from position `at`; false when the rest does not match.
bool splitAfterScheme(std::string_view url, size_t at, HttpUrl& out)
{
    size_t i = at;
    while (i < url.size() && isHostChar(url[i]))
        ++i;
    if (i == at || i == url.size())
        return false;
    const size_t hostEnd = i;
    std::string_view port;
    if (url[i] == ':') {
        const size_t digits = ++i;
        while (i < url.size() && isDigit(url[i]))
            ++i;
        if (i == digits || i == url.size())
            return false;
        port = url.substr(digits, i - digits);
    }
    if (url[i] != '/')
        return false;
    const std::string_view path = url.substr(i);
    if (!std::all_of(path.begin(), path.end(), isAnyChar))
        return false;
    out.host.assign(url.substr(at, hostEnd - at));
    out.port.assign(port);
    out.path.assign(path);
    return true;
}

std::mutex g_tlsPortMutex;
std::string g_tlsPort = "443";

} // namespace

HttpUrl parseHttpUrl(std::string_view url)
{
    HttpUrl parts;
    // The scheme group is tried first; when the characters before "://" form one, the URL can
    // only match with it (without it the host would stop at the colon, and "//" is no port).
    size_t schemeLength = 0;
    while (schemeLength < url.size() && isSchemeChar(url[schemeLength]))
        ++schemeLength;
    bool matched;
    if (schemeLength >= 2 && schemeLength <= 5 && url.substr(schemeLength, 3) == "://") {
        matched = splitAfterScheme(url, schemeLength + 3, parts);
        if (matched)
            parts.scheme.assign(url.substr(0, schemeLength));
    } else {
        matched = splitAfterScheme(url, 0, parts);
    }
    if (!matched)
        return {};
    if (parts.scheme.empty())
        parts.scheme = "http";
    if (parts.port.empty())
        parts.port = parts.scheme == "https" || parts.scheme == "wss" ? "443" : "80";
    return parts;
}

std::string tlsPortText()
{
    std::lock_guard lock(g_tlsPortMutex);
    return g_tlsPort;
}

void setTlsPortText(std::string port)
{
    std::lock_guard lock(g_tlsPortMutex);
    g_tlsPort = std::move(port);
}

std::string buildHttpRequest(const HttpUrl& url, std::string_view userAgent, const HttpHeaders& headers,
                             std::string_view postData, bool json)
{
    std::string request;
    request.reserve(256 + postData.size());
    request.append(postData.empty() ? "GET " : "POST ").append(url.path).append(" HTTP/1.0\r\n");
    request.append("Host: ").append(url.host).append("\r\n");
    request.append("User-Agent: ").append(userAgent).append("\r\n");
    request.append("Accept: */*\r\n"
                   "Accept-Language: en-US,en;q=0.9\r\n"
                   "Accept-Encoding: identity\r\n"
                   "Cache-Control: no-cache\r\n"
                   "Connection: close\r\n");
    for (const auto& [name, value] : headers)
        request.append(name).append(value).append("\r\n");
    if (!postData.empty()) {
        request.append(json ? "Content-Type: application/json\r\n"
                            : "Content-Type: application/x-www-form-urlencoded\r\n");
        request.append("Content-Length: ").append(std::to_string(postData.size())).append("\r\n");
    }
    request.append("\r\n");
    request.append(postData);
    return request;
}

HttpAnswerReader::Fault HttpAnswerReader::feed(const char* data, size_t size)
{
    if (m_fault != Fault::None || size == 0)
        return m_fault;
    if (m_headerDone) {
        if (m_body.size() + size > m_maxBody)
            return m_fault = Fault::BodyTooLarge;
        m_body.append(data, size);
        return Fault::None;
    }
    // The empty line may straddle two pieces: look again from three bytes back.
    const size_t before = m_header.size();
    const size_t from = before < 3 ? 0 : before - 3;
    const size_t room = MAX_HEADER - before;
    m_header.append(data, std::min(size, room));
    const size_t end = m_header.find("\r\n\r\n", from);
    if (end == std::string::npos) {
        if (m_header.size() >= MAX_HEADER)
            return m_fault = Fault::HeaderTooLarge;
        return Fault::None;
    }
    const size_t headerLength = end + 4;
    // What followed the empty line in this piece is body.
    const size_t taken = headerLength - before;
    m_header.resize(headerLength);
    if (const Fault fault = takeHeader(); fault != Fault::None)
        return m_fault = fault;
    return feed(data + taken, size - taken);
}

HttpAnswerReader::Fault HttpAnswerReader::takeHeader()
{
    m_headerDone = true;
    static constexpr std::string_view CONTENT_LENGTH = "Content-Length: ";
    const size_t at = m_header.find(CONTENT_LENGTH);
    if (at != std::string::npos) {
        m_hasContentLength = true;
        int64_t value = 0;
        for (size_t i = at + CONTENT_LENGTH.size(); i < m_header.size() && isDigit(m_header[i]); ++i) {
            value = value * 10 + (m_header[i] - '0');
            if (value > std::numeric_limits<int32_t>::max()) {
                value = -1;
                break;
            }
        }
        m_contentLength = value;
        if (value > 0) {
            m_body.reserve(size_t(std::min<uint64_t>(uint64_t(value), m_maxBody)));
            if (m_body.capacity() >= HUGE_PAGE_BODY)
                adviseHugePages(m_body.data(), m_body.capacity());
        }
    } else {
        m_chunked = m_header.find("Transfer-Encoding: chunked") != std::string::npos;
        if (!m_tls && m_checkContentLength)
            return Fault::NoContentLength;
    }
    return Fault::None;
}

int32_t httpProgress(uint64_t bytesReceived, int32_t size)
{
    if (size > 0) {
        const double percent = double(bytesReceived) / double(size) * 100.0;
        return percent >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                      : int32_t(percent);
    }
    return int32_t(std::min<uint64_t>(bytesReceived / 1024, 100));
}
