// Random input into the text side of the WebSocket client.
//
// Input: one byte of options, then the rest.
//  - Bit 0 clear: the rest is a handshake answer, checked against a fixed key. An answer that
//    opens must carry status 101 and the key's accept value.
//  - Bit 0 set: the rest is a server byte stream after a valid handshake. The next byte seeds
//    the splits and bits 1-2 pick the frame limit. The stream read whole and read in random
//    pieces must give the same frames and the same end; what the reader holds never exceeds
//    one frame of the limit with its header, and no frame over the limit gets through.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "net/websocketsession.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

constexpr uint64_t LIMITS[] = {0, 10, 200, uint64_t(1) << 20};

struct Outcome
{
    std::vector<std::pair<uint8_t, std::string>> frames;
    websocket::FrameReader::Result result = websocket::FrameReader::Result::Ok;
};

template<typename Cuts> Outcome read(const std::string& stream, uint64_t limit, Cuts nextCut)
{
    websocket::FrameReader reader(limit);
    Outcome out;
    for (size_t at = 0; at < stream.size() && out.result == websocket::FrameReader::Result::Ok;) {
        const size_t piece = std::min(stream.size() - at, nextCut());
        out.result = reader.feed(stream.data() + at, piece, [&](uint8_t opcode, std::string_view payload) {
            check(payload.size() <= limit);
            out.frames.emplace_back(opcode, payload);
            return opcode != websocket::OP_CLOSE;
        });
        check(reader.held() <= limit + websocket::MAX_FRAME_HEADER);
        at += piece;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t options = data[0];
    if ((options & 1) == 0) {
        static const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
        static const std::string accept = websocket::acceptFor(key);
        const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
        if (websocket::checkAnswer(answer, key).empty()) {
            check(answer.find(" 101") != std::string::npos);
            check(answer.find(accept) != std::string::npos);
        }
        return 0;
    }
    std::minstd_rand random(data[1]);
    const uint64_t limit = LIMITS[(options >> 1) & 3];
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
    const Outcome whole = read(stream, limit, [&] { return stream.size() + 1; });
    const Outcome split = read(stream, limit, [&] { return size_t(random() % 9 + 1); });
    check(whole.frames == split.frames);
    check(whole.result == split.result);
    return 0;
}
