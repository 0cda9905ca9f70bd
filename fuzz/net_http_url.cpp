// The URL splitter against the expression it stands for: on inputs up to 1 KiB the parts must
// equal what std::regex makes of the URL (libstdc++'s regular expressions recurse once per
// character, so longer inputs only have to be split without trouble).
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "net/httpmessage.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

HttpUrl byRegex(const std::string& url)
{
    static const std::regex expression(R"((([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?))",
                                       std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    if (!std::regex_match(url, match, expression))
        return {};
    HttpUrl parts;
    parts.scheme = match[2].length() ? match[2].str() : "http";
    parts.host = match[3].str();
    parts.port = match[5].length() ? match[5].str() : (parts.scheme == "https" || parts.scheme == "wss" ? "443" : "80");
    parts.path = match[6].length() ? match[6].str() : "/";
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    const HttpUrl parts = parseHttpUrl(url);
    check(parts.host.size() + parts.path.size() <= url.size());
    if (size <= 1024) {
        const HttpUrl expected = byRegex(url);
        check(parts.scheme == expected.scheme && parts.host == expected.host && parts.port == expected.port &&
              parts.path == expected.path);
    }
    return 0;
}
