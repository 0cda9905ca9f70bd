// Random answers into the reader of HTTP answers, fed whole and again in random splits (the
// header step and the body step see any cut): both ways must end the same, the header must
// end with its empty line and stay within its limit, and the body within its own.
//
// Input: one byte of options (bit 0 TLS, bit 1 checkContentLength, bits 2-3 the body limit),
// one byte seeding the cuts, then the answer.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "net/httpmessage.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Outcome
{
    HttpAnswerReader::Fault fault;
    bool headerDone;
    std::string header;
    std::string body;
    int32_t size;
    bool endsEarly;
};

constexpr uint64_t LIMITS[] = {0, 16, 4096, uint64_t(1) << 30};

template<typename Cuts> Outcome read(const std::string& answer, uint8_t options, Cuts nextCut)
{
    HttpAnswerReader reader(options & 1, options & 2, LIMITS[(options >> 2) & 3]);
    HttpAnswerReader::Fault fault = HttpAnswerReader::Fault::None;
    for (size_t at = 0; at < answer.size();) {
        const size_t piece = std::min(answer.size() - at, nextCut());
        fault = reader.feed(answer.data() + at, piece);
        at += piece;
    }
    return {fault, reader.headerDone(), reader.header(), reader.body(), reader.size(), reader.endsEarly()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t options = data[0];
    std::minstd_rand random(data[1]);
    const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);

    const Outcome whole = read(answer, options, [&] { return answer.size() + 1; });
    const Outcome split = read(answer, options, [&] { return size_t(random() % 7 + 1); });
    // A body over its limit stops where the piece crossed it, so only whole answers compare bodies.
    check(whole.fault == split.fault && whole.headerDone == split.headerDone && whole.header == split.header &&
          whole.size == split.size);
    if (whole.fault == HttpAnswerReader::Fault::None)
        check(whole.body == split.body && whole.endsEarly == split.endsEarly);

    check(whole.header.size() <= HttpAnswerReader::MAX_HEADER);
    check(whole.body.size() <= LIMITS[(options >> 2) & 3]);
    check(whole.size >= 0);
    if (whole.headerDone) {
        check(whole.header.ends_with("\r\n\r\n"));
        check(whole.header.find("\r\n\r\n") == whole.header.size() - 4);
        if (whole.fault == HttpAnswerReader::Fault::None)
            check(whole.header + whole.body == answer);
    }
    (void)httpProgress(whole.body.size(), whole.size);
    return 0;
}
