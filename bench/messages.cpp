// Reading and writing game messages field by field through the message buffers, beside memcpy
// of the same bytes in the same pieces. Messages of generated records the way the game protocol
// reads them, one getter per field: unsigned integers of 1, 2, 4 and 8 bytes and strings of 4 to
// 40 bytes (names, short chat lines), about 8 bytes per field. Both sides work in cache: a few
// messages (half a megabyte, buffers included) gone through again and again, and the writes take
// their fields from a small table of records, as a client writes from data it holds.
//
// The reference copies each message's bytes piece by piece, as the fields lie: each integer by a
// memcpy of its width and each string's bytes by a memcpy of their length, into a reused buffer,
// with no checks. A reader or writer of fields makes exactly those copies, so the ratio shows
// what the buffers' checks, positions and string handling cost. One memcpy of each message whole
// (printed beside it for scale) moves 64 KB in a few wide strokes; no field-by-field code can
// approach it, not even a bare pointer, so it is no yardstick for a message buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "ratio.h"

namespace {

// The messages one step goes through, and how often: every step handles the same bytes.
constexpr size_t MESSAGES = 8;
constexpr size_t ROUNDS = 64;
constexpr size_t MESSAGE_BYTES = 64000; // body bytes per message, below the 65528 that fit
constexpr size_t FIELDS_PER_RECORD = 10;
// Each message takes a run of consecutive records from the table, starting anywhere among the
// first RECORD_STARTS; a message holds at most about 1 500 records of 42 bytes or more.
constexpr size_t RECORD_TABLE = 2048;
constexpr size_t RECORD_STARTS = 512;
constexpr double GOAL = 0.25;

// Ten fields, 78 bytes on average.
struct Record
{
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    std::string_view name;
    uint64_t e;
    uint32_t f;
    uint16_t g;
    uint8_t h;
    std::string_view text;
};

struct Message
{
    size_t first = 0; // the message's records are g_records[first, first + count)
    size_t count = 0;
    std::string bytes; // the encoded body
};

std::string g_pool; // string contents of every record
std::vector<Record> g_records;
std::vector<Message> g_messages;
size_t g_totalBytes = 0;
size_t g_fields = 0;

void put(std::string& out, uint64_t value, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out += static_cast<char>(value >> (8 * i));
}

void putString(std::string& out, std::string_view text)
{
    put(out, text.size(), 2);
    out += text;
}

// The fields of one record in their order, for walking encoded bytes: integer(T{}) for an
// integer of type T, text() for a string.
template<typename Integer, typename Text> void eachField(Integer&& integer, Text&& text)
{
    integer(uint8_t{});
    integer(uint16_t{});
    integer(uint32_t{});
    integer(uint64_t{});
    text();
    integer(uint64_t{});
    integer(uint32_t{});
    integer(uint16_t{});
    integer(uint8_t{});
    text();
}

void generate()
{
    std::mt19937_64 rng(28);
    // The pool is filled first so the views into it stay valid.
    g_pool.resize(RECORD_TABLE * 2 * 40);
    for (char& c : g_pool)
        c = static_cast<char>('a' + rng() % 26);
    size_t poolPos = 0;
    auto text = [&] {
        const size_t length = 4 + rng() % 37;
        const std::string_view view(g_pool.data() + poolPos, length);
        poolPos += length;
        return view;
    };
    for (size_t i = 0; i < RECORD_TABLE; ++i)
        g_records.push_back({uint8_t(rng()), uint16_t(rng()), uint32_t(rng()), rng(), text(), rng(), uint32_t(rng()),
                             uint16_t(rng()), uint8_t(rng()), text()});
    while (g_messages.size() < MESSAGES) {
        Message m;
        m.first = rng() % RECORD_STARTS;
        while (m.bytes.size() < MESSAGE_BYTES - 128) {
            const Record& r = g_records.at(m.first + m.count);
            put(m.bytes, r.a, 1);
            put(m.bytes, r.b, 2);
            put(m.bytes, r.c, 4);
            put(m.bytes, r.d, 8);
            putString(m.bytes, r.name);
            put(m.bytes, r.e, 8);
            put(m.bytes, r.f, 4);
            put(m.bytes, r.g, 2);
            put(m.bytes, r.h, 1);
            putString(m.bytes, r.text);
            ++m.count;
        }
        g_totalBytes += m.bytes.size();
        g_fields += m.count * FIELDS_PER_RECORD;
        g_messages.push_back(std::move(m));
    }
}

// One filled buffer per message, as a protocol holds each received one.
std::vector<std::unique_ptr<InputMessage>> filledInputs()
{
    std::vector<std::unique_ptr<InputMessage>> inputs;
    for (const Message& m : g_messages) {
        auto in = std::make_unique<InputMessage>();
        in->fillBuffer(reinterpret_cast<const uint8_t*>(m.bytes.data()), uint16_t(m.bytes.size()));
        inputs.push_back(std::move(in));
    }
    return inputs;
}

// How a read hands a string to its caller.
enum class Strings
{
    NewCopies,  // a std::string of its own for each
    IntoBuffer, // copied into one the caller keeps and reuses
    Views,      // a view into the message buffer
};

template<typename T> T get(InputMessage& in)
{
    if constexpr (sizeof(T) == 1)
        return in.getU8();
    else if constexpr (sizeof(T) == 2)
        return in.getU16();
    else if constexpr (sizeof(T) == 4)
        return in.getU32();
    else
        return in.getU64();
}

// Every field of every message, ROUNDS times; returns the bytes read.
template<Strings S> size_t readFields(const std::vector<std::unique_ptr<InputMessage>>& inputs)
{
    std::string reused;
    auto text = [&reused](InputMessage& in) {
        if constexpr (S == Strings::NewCopies)
            return in.getString().size();
        else if constexpr (S == Strings::IntoBuffer) {
            in.getStringInto(reused);
            return reused.size();
        } else
            return in.getStringView().size();
    };
    uint64_t sum = 0;
    for (size_t round = 0; round < ROUNDS; ++round) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            InputMessage& in = *inputs[i];
            in.setReadPos(in.getHeaderPos());
            for (size_t r = g_messages[i].count; r > 0; --r)
                eachField([&](auto field) { sum += get<decltype(field)>(in); }, [&] { sum += text(in); });
        }
    }
    benchmark::DoNotOptimize(sum);
    return ROUNDS * g_totalBytes;
}

// Every record of every message written, ROUNDS times; returns the bytes written.
size_t writeFields(OutputMessage& out)
{
    for (size_t round = 0; round < ROUNDS; ++round) {
        for (const Message& m : g_messages) {
            out.reset();
            const Record* end = g_records.data() + m.first + m.count;
            for (const Record* r = g_records.data() + m.first; r != end; ++r) {
                out.addU8(r->a);
                out.addU16(r->b);
                out.addU32(r->c);
                out.addU64(r->d);
                out.addString(r->name);
                out.addU64(r->e);
                out.addU32(r->f);
                out.addU16(r->g);
                out.addU8(r->h);
                out.addString(r->text);
            }
            benchmark::DoNotOptimize(out.getMessageSize());
        }
    }
    return ROUNDS * g_totalBytes;
}

// The reference: each message's bytes copied into a reused buffer in the pieces its fields make,
// integers at their fixed widths and each string's bytes by a memcpy of their length.
struct MemcpyPieces
{
    std::vector<uint8_t> target = std::vector<uint8_t>(MESSAGE_BYTES);
    size_t operator()()
    {
        for (size_t round = 0; round < ROUNDS; ++round) {
            for (const Message& m : g_messages) {
                const auto* from = reinterpret_cast<const uint8_t*>(m.bytes.data());
                uint8_t* to = target.data();
                const auto copy = [&](size_t size) {
                    std::memcpy(to, from, size);
                    to += size;
                    from += size;
                };
                for (size_t r = m.count; r > 0; --r)
                    eachField([&](auto field) { copy(sizeof field); },
                              [&] {
                                  uint16_t length;
                                  std::memcpy(&length, from, 2);
                                  copy(2);
                                  copy(length);
                              });
                benchmark::DoNotOptimize(to);
                benchmark::ClobberMemory();
            }
        }
        return ROUNDS * g_totalBytes;
    }
};

// For scale only: each message copied whole by one memcpy.
struct MemcpyWhole
{
    std::vector<char> target = std::vector<char>(MESSAGE_BYTES);
    size_t operator()()
    {
        for (size_t round = 0; round < ROUNDS; ++round) {
            for (const Message& m : g_messages) {
                std::memcpy(target.data(), m.bytes.data(), m.bytes.size());
                benchmark::ClobberMemory();
            }
        }
        return ROUNDS * g_totalBytes;
    }
};

// Yardsticks of the field-by-field shape itself, without the message classes: the same fields
// through a bare pointer, the reads checking each field against the end, the writes checking
// room once per record. What they reach is the most any getter or adder could.
template<typename T> T take(const uint8_t*& pos, const uint8_t* end)
{
    if (static_cast<size_t>(end - pos) < sizeof(T))
        throw std::out_of_range("read past the message");
    T value;
    std::memcpy(&value, pos, sizeof(T));
    pos += sizeof(T);
    return value;
}

size_t takeText(const uint8_t*& pos, const uint8_t* end)
{
    const size_t length = take<uint16_t>(pos, end);
    if (static_cast<size_t>(end - pos) < length)
        throw std::out_of_range("read past the message");
    pos += length;
    return length;
}

size_t readPlain()
{
    uint64_t sum = 0;
    for (size_t round = 0; round < ROUNDS; ++round) {
        for (const Message& m : g_messages) {
            const auto* pos = reinterpret_cast<const uint8_t*>(m.bytes.data());
            const uint8_t* end = pos + m.bytes.size();
            for (size_t r = m.count; r > 0; --r)
                eachField([&](auto field) { sum += take<decltype(field)>(pos, end); },
                          [&] { sum += takeText(pos, end); });
        }
    }
    benchmark::DoNotOptimize(sum);
    return ROUNDS * g_totalBytes;
}

template<typename T> void putPlain(uint8_t*& pos, T value)
{
    std::memcpy(pos, &value, sizeof(T));
    pos += sizeof(T);
}

void putPlainText(uint8_t*& pos, std::string_view text)
{
    putPlain(pos, static_cast<uint16_t>(text.size()));
    std::memcpy(pos, text.data(), text.size());
    pos += text.size();
}

size_t writePlain(std::vector<uint8_t>& target)
{
    for (size_t round = 0; round < ROUNDS; ++round) {
        for (const Message& m : g_messages) {
            uint8_t* pos = target.data();
            const uint8_t* end = pos + target.size();
            const Record* last = g_records.data() + m.first + m.count;
            for (const Record* r = g_records.data() + m.first; r != last; ++r) {
                if (static_cast<size_t>(end - pos) < 34 + r->name.size() + r->text.size())
                    throw std::length_error("message full");
                putPlain(pos, r->a);
                putPlain(pos, r->b);
                putPlain(pos, r->c);
                putPlain(pos, r->d);
                putPlainText(pos, r->name);
                putPlain(pos, r->e);
                putPlain(pos, r->f);
                putPlain(pos, r->g);
                putPlain(pos, r->h);
                putPlainText(pos, r->text);
            }
            benchmark::DoNotOptimize(pos);
            benchmark::ClobberMemory();
        }
    }
    return ROUNDS * g_totalBytes;
}

void BM_ReadPlain(benchmark::State& state)
{
    MemcpyPieces reference;
    measureInTurn(state, readPlain, reference);
}
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

void BM_WritePlain(benchmark::State& state)
{
    std::vector<uint8_t> target(MESSAGE_BYTES);
    MemcpyPieces reference;
    measureInTurn(
        state, [&] { return writePlain(target); }, reference);
}
BENCHMARK(BM_WritePlain)->Unit(benchmark::kMillisecond);

template<Strings S> void BM_Read(benchmark::State& state)
{
    const auto inputs = filledInputs();
    MemcpyPieces reference;
    measureInTurn(
        state, [&] { return readFields<S>(inputs); }, reference);
}
BENCHMARK(BM_Read<Strings::NewCopies>)->Name("BM_ReadNewStrings")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<Strings::IntoBuffer>)->Name("BM_ReadStringsIntoBuffer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read<Strings::Views>)->Name("BM_ReadStringViews")->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state)
{
    OutputMessage out;
    MemcpyPieces reference;
    measureInTurn(
        state, [&] { return writeFields(out); }, reference);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

void BM_Pieces(benchmark::State& state)
{
    MemcpyPieces pieces;
    MemcpyWhole whole;
    measureInTurn(state, pieces, whole);
}
BENCHMARK(BM_Pieces)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    generate();
    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%zu messages of %zu fields, %.2f bytes per field, gone through %zu times a step\n", g_messages.size(),
                g_fields, double(g_totalBytes) / double(g_fields), ROUNDS);
    std::printf("the reference copies each field and each string's bytes on its own (a memcpy of its size), as any "
                "field-by-field reader or writer must; one memcpy of each message whole is printed for scale only\n");
    const std::string reference = "memcpy of the same bytes in the same pieces, in cache";
    using Reads = InTurnReporter::Reads;
    reporter.print("BM_ReadNewStrings", "reads, each string a new std::string:", reference, Reads::Speed, 0, "byte");
    reporter.print("BM_ReadStringsIntoBuffer", "reads, strings copied into a reused std::string:", reference,
                   Reads::Speed, GOAL, "byte");
    reporter.print("BM_ReadStringViews", "reads, strings as views:", reference, Reads::Speed, 0, "byte");
    reporter.print("BM_Write", "writes:", reference, Reads::Speed, GOAL, "byte");
    reporter.print("BM_ReadPlain", "yardstick, reads through a bare pointer, strings as views:", reference,
                   Reads::Speed, 0, "byte");
    reporter.print("BM_WritePlain", "yardstick, writes through a bare pointer, room checked per record:", reference,
                   Reads::Speed, 0, "byte");
    reporter.print("BM_Pieces", "for scale, the reference:", "one memcpy of each message whole", Reads::Speed, 0,
                   "byte");
    return 0;
}
