#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/event.h"
#include "script/luaobject.h"

// Plays a record file (see packetrecorder.h) back: the received messages reach the packet
// callback at their recorded times, counted from the start, on g_dispatcher and g_clock; when
// none is left, the error callback gets the end-of-file error. Sent lines are read and kept,
// never played.
class PacketPlayer : public LuaObject
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using PacketCallback = std::function<void(const Packet&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    // The first run comes this long after start().
    static constexpr int FIRST_RUN_DELAY = 50;

    // Reads the file from the records folder; a missing file or a refused name leaves nothing
    // to play.
    explicit PacketPlayer(std::string_view file);
    // Reads record lines from a stream (tests, fuzzing).
    explicit PacketPlayer(std::istream& lines);
    ~PacketPlayer() override;

    void start(PacketCallback onPacket, ErrorCallback onError);
    // Cancels the pending run and drops the callbacks.
    void stop();
    // Ends the playback: the error callback gets the error, then stop.
    void finish(const std::error_code& error);

    const std::deque<std::pair<int64_t, Packet>>& received() const { return m_input; }
    const std::deque<std::pair<int64_t, Packet>>& sent() const { return m_output; }

private:
    void load(std::istream& lines);
    void process();
    void schedule(int64_t delay);

    int64_t m_start = 0; // g_clock milliseconds
    ScheduledEventPtr m_event;
    std::deque<std::pair<int64_t, Packet>> m_input;
    std::deque<std::pair<int64_t, Packet>> m_output;
    PacketCallback m_onPacket;
    ErrorCallback m_onError;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
