#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/address_v4.hpp>

#include "core/stdext/cast.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "fwapi/apibinder.h"

namespace {

// Script addresses hold the first octet in the lowest byte: the network-order bytes read as a
// little-endian number.
uint32_t scriptToHostOrder(uint32_t address)
{
    return (address & 0xffu) << 24 | (address & 0xff00u) << 8 | (address & 0xff0000u) >> 8 | address >> 24;
}

uint32_t hostToScriptOrder(uint32_t address) { return scriptToHostOrder(address); }

// Shorter prefixes would list millions of addresses (a /0 never ends).
constexpr uint8_t MIN_SUBNET_PREFIX = 16;

Rect torect(std::string_view text) { return stdext::cast_or_default<Rect>(text, Rect()); }
Point topoint(std::string_view text) { return stdext::cast_or_default<Point>(text, Point(0, 0)); }
Color tocolor(std::string_view text) { return stdext::cast_or_default<Color>(text, Color::white); }
Size tosize(std::string_view text) { return stdext::cast_or_default<Size>(text, Size(-1, -1)); }

std::string recttostring(const Rect& rect) { return stdext::to_string(rect); }
std::string pointtostring(const Point& point) { return stdext::to_string(point); }
std::string colortostring(const Color& color) { return stdext::to_string(color); }
std::string sizetostring(const Size& size) { return stdext::to_string(size); }

std::string iptostring(uint32_t address) { return asio::ip::address_v4(scriptToHostOrder(address)).to_string(); }

// A text that is not an IPv4 address throws asio::system_error, a script error for the caller.
uint32_t stringtoip(std::string_view text)
{
    return hostToScriptOrder(asio::ip::make_address_v4(std::string(text)).to_uint());
}

// The host addresses of the address's subnet in ascending order: without the network and
// broadcast addresses, except in a /31, whose two addresses are both hosts; a /32 (or more)
// is the address itself.
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix)
{
    if (prefix >= 32)
        return {address};
    if (prefix < MIN_SUBNET_PREFIX)
        throw stdext::exception("listSubnetAddresses: a prefix of {} is too short, the least is {}", prefix,
                                MIN_SUBNET_PREFIX);
    const uint32_t hostMask = 0xffffffffu >> prefix;
    const uint32_t network = scriptToHostOrder(address) & ~hostMask;
    const uint32_t first = prefix == 31 ? 0 : 1;
    const uint32_t last = prefix == 31 ? hostMask : hostMask - 1;
    std::vector<uint32_t> addresses;
    addresses.reserve(last - first + 1);
    for (uint32_t host = first; host <= last; ++host)
        addresses.push_back(hostToScriptOrder(network | host));
    return addresses;
}

// Upper-cases the first byte of every blank-separated word; only a to z change.
std::string ucwords(std::string text)
{
    bool wordStart = true;
    for (char& c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            wordStart = true;
        } else if (wordStart) {
            wordStart = false;
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Oversized inputs are refused by stdext::regex_match with a warning and give no match.
std::vector<std::vector<std::string>> regexMatch(std::string text, std::string pattern)
{
    return stdext::regex_match(text, pattern);
}

} // namespace

void fwapi::registerGlobalFunctions()
{
    globalFn("torect", torect);
    globalFn("topoint", topoint);
    globalFn("tocolor", tocolor);
    globalFn("tosize", tosize);
    globalFn("recttostring", recttostring);
    globalFn("pointtostring", pointtostring);
    globalFn("colortostring", colortostring);
    globalFn("sizetostring", sizetostring);
    globalFn("iptostring", iptostring);
    globalFn("stringtoip", stringtoip);
    globalFn("listSubnetAddresses", listSubnetAddresses);
    globalFn("ucwords", ucwords);
    globalFn("regexMatch", regexMatch);
}
