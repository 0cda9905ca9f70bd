#pragma once

// The shared driver of the protocol fuzz targets: the first bytes of an input choose a client
// version and a feature preset (gameserver/fuzzworld.h), the rest is parsed over a small world
// of thing types the driver loads once, by a fresh ProtocolGame with a local player. Scripts
// are not running, so events cost nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzdata.h"

#include "assets/thingtypemanager.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/game.h"
#include "game/localplayer.h"
#include "gameserver/fuzzworld.h"
#include "map/map.h"
#include "net/inputmessage.h"
#include "protocol/protocolgame.h"

namespace protocolfuzz {

inline void loadWorld()
{
    static const bool loaded = [] {
        // Parse errors append to "packet.log" in the current folder: keep it in the temporary one.
        std::filesystem::current_path(fuzzDataDir());
        g_game.setClientVersion(1098);
        for (int f = 0; f < Qln::LastGameFeature; ++f)
            g_game.setFeature(static_cast<Qln::GameFeature>(f), false);
        writeFuzzFile("world.dat", fuzzworld::worldDat());
        g_things.init();
        return g_things.loadDat("/world");
    }();
    if (!loaded)
        std::abort();
}

// loadWorld moves the process into the driver's temporary folder, while the fuzzer reads its
// corpus folders and writes its findings by the paths it was given, perhaps after that: the
// paths on the command line become absolute first, and findings go to the folder the run
// started in unless a prefix is given.
inline void makeCommandLinePathsAbsolute(int& argc, char**& argv)
{
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    const auto absolute = [](std::string_view path) {
        const bool folder = !path.empty() && path.back() == '/';
        std::string out = std::filesystem::absolute(std::string(path)).lexically_normal().string();
        if (folder && (out.empty() || out.back() != '/'))
            out += '/';
        return out;
    };
    bool prefixGiven = false;
    args.assign(argv, argv + argc);
    for (size_t i = 1; i < args.size(); ++i) {
        std::string& arg = args[i];
        if (arg.empty())
            continue;
        if (arg.front() != '-') {
            arg = absolute(arg);
            continue;
        }
        for (const std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-seed_inputs="}) {
            if (arg.rfind(flag, 0) == 0 && arg.size() > flag.size()) {
                // A list of seed files stays as given: it may name several.
                if (flag != "-seed_inputs=" || arg.find(',') == std::string::npos)
                    arg = std::string(flag) + absolute(std::string_view(arg).substr(flag.size()));
                prefixGiven = prefixGiven || flag == "-artifact_prefix=";
            }
        }
    }
    if (!prefixGiven)
        args.push_back("-artifact_prefix=" + absolute("./"));
    pointers.clear();
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = pointers.data();
}

// Applies the preset at the front of the input and moves past it; false when the input is too
// short to hold one. The protocol is a fresh one of the target's own class.
template<typename ClientProtocol>
bool begin(const uint8_t*& data, size_t& size, std::shared_ptr<ClientProtocol>& protocol)
{
    loadWorld();
    if (size < fuzzworld::PRESET_SIZE)
        return false;
    const fuzzworld::Preset preset = fuzzworld::readPreset(data);
    data += fuzzworld::PRESET_SIZE;
    size -= fuzzworld::PRESET_SIZE;
    fuzzworld::applyPreset(preset);
    auto player = std::make_shared<LocalPlayer>();
    player->setId(0x10000001);
    g_game.setLocalPlayer(player);
    protocol = std::make_shared<ClientProtocol>();
    protocol->setLocalPlayer(player);
    protocol->setItemExtraData(preset.itemExtraData);
    g_game.setProtocolGame(protocol);
    return true;
}

// A message holding the bytes, read from its start; empty when they do not fit one.
inline InputMessagePtr message(const uint8_t* data, size_t size)
{
    auto msg = std::make_shared<InputMessage>();
    if (size > InputMessage::BUFFER_MAXSIZE - msg->getMaxHeaderSize())
        return nullptr;
    msg->setBuffer(std::string(reinterpret_cast<const char*>(data), size));
    msg->setReadPos(msg->getHeaderPos());
    return msg;
}

// Hands the rest of the input to the protocol as received bodies, each a u16 length and its
// bytes (a last body without a length takes the rest). With a family of opcodes, the first byte
// of each body picks its first opcode from the family, so that a target reaches the deep
// layouts of its own messages; without one the byte is the opcode.
inline void feedBodies(ProtocolGame& protocol, const uint8_t* data, size_t size, std::span<const uint8_t> family = {})
{
    std::vector<uint8_t> body;
    while (size > 0) {
        size_t length = size;
        if (size >= 2) {
            length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
            data += 2;
            size -= 2;
        }
        body.assign(data, data + length);
        if (!family.empty() && !body.empty())
            body[0] = family[body[0] % family.size()];
        protocol.onPlayerPacket(body);
        data += length;
        size -= length;
    }
}

// Forgets the input's session, creatures, log lines and events. The dispatcher runs what the
// input queued to run at once and drops what it scheduled: nothing of one input runs in the next,
// and a target that never polls (the clock never reaches a timer) does not pile up events from
// input to input.
inline void end()
{
    g_game.processGameEnd();
    g_game.setOnline(false);
    g_game.setLocalPlayer(nullptr);
    g_map.clean();
    g_logger.clearHistory();
    g_dispatcher.shutdown();
    g_dispatcher.init();
}

} // namespace protocolfuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    protocolfuzz::makeCommandLinePathsAbsolute(*argc, *argv);
    return 0;
}
