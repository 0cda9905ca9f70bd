#include "net/packetplayer.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>

#include <asio/error.hpp>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/stdext/string.h"
#include "net/inputmessage.h"
#include "net/packetrecorder.h"

namespace {

// The largest body an input message holds after the largest header room.
constexpr size_t MAX_BODY = InputMessage::BUFFER_MAXSIZE - 8;

// Pairs of hex digits, a last single digit alone; null for a word that is not hex or that
// would not fit an input message.
PacketPlayer::Packet parseHex(const std::string& hex)
{
    if (hex.size() > 2 * MAX_BODY)
        return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve((hex.size() + 1) / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = stdext::hex_digit(hex[i]);
        if (high < 0)
            return nullptr;
        if (i + 1 == hex.size()) {
            bytes->push_back(static_cast<uint8_t>(high));
            break;
        }
        const int low = stdext::hex_digit(hex[i + 1]);
        if (low < 0)
            return nullptr;
        bytes->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace

PacketPlayer::PacketPlayer(std::string_view file)
{
    if (!records::acceptName(file))
        return;
    std::ifstream lines(records::folder() / std::filesystem::path(file));
    if (lines)
        load(lines);
}

PacketPlayer::PacketPlayer(std::istream& lines) { load(lines); }

PacketPlayer::~PacketPlayer()
{
    if (m_event)
        m_event->cancel();
}

void PacketPlayer::load(std::istream& lines)
{
    std::string direction, hex;
    int64_t time = 0;
    while (lines >> direction >> time >> hex) {
        if (direction != "<" && direction != ">")
            continue;
        Packet bytes = parseHex(hex);
        if (!bytes)
            break; // a line that cannot be read ends the file
        (direction == "<" ? m_input : m_output).emplace_back(time, std::move(bytes));
    }
}

void PacketPlayer::start(PacketCallback onPacket, ErrorCallback onError)
{
    m_start = g_clock.millis();
    m_onPacket = std::move(onPacket);
    m_onError = std::move(onError);
    schedule(FIRST_RUN_DELAY);
}

void PacketPlayer::schedule(int64_t delay)
{
    if (m_event)
        m_event->cancel();
    const std::weak_ptr<PacketPlayer> weak = static_self_cast<PacketPlayer>();
    m_event = g_dispatcher.scheduleEventEx(
        "PacketPlayer::process",
        [weak] {
            if (const auto self = weak.lock())
                self->process();
        },
        static_cast<int>(std::clamp<int64_t>(delay, 0, INT_MAX)));
}

void PacketPlayer::process()
{
    const int64_t elapsed = g_clock.millis() - m_start;
    int64_t wait = 0;
    while (!m_input.empty()) {
        // The recorded time less the time played, without overflow for any recorded time.
        const int64_t time = m_input.front().first;
        if (__builtin_sub_overflow(time, elapsed, &wait))
            wait = time < 0 ? LLONG_MIN : LLONG_MAX;
        if (wait > 1)
            break;
        const Packet packet = std::move(m_input.front().second);
        m_input.pop_front();
        if (m_onPacket)
            m_onPacket(packet);
    }
    if (!m_input.empty()) {
        schedule(wait);
        return;
    }
    finish(asio::error::make_error_code(asio::error::misc_errors::eof));
}

void PacketPlayer::finish(const std::error_code& error)
{
    // A copy: stop drops the stored one.
    if (const ErrorCallback onError = m_onError)
        onError(error);
    stop();
}

void PacketPlayer::stop()
{
    if (m_event) {
        m_event->cancel();
        m_event.reset();
    }
    m_onPacket = nullptr;
    m_onError = nullptr;
}
