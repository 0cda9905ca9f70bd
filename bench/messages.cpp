// Reading and writing game messages field by field through the message buffers, beside memcpy
// of the same bytes. 64 MiB of generated messages made of records the way the game protocol
// reads them, one getter per field: unsigned integers of 1, 2, 4 and 8 bytes and strings of 4
// to 40 bytes, about 8 bytes per field. The writes take their fields from a small table of
// records that stays in cache, as a client writes from data it holds, so that what is timed is
// the writing and not the fetching of 64 MiB of input from memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "ratio.h"

namespace {

constexpr size_t TOTAL_BYTES = 64 * 1024 * 1024;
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
        g_records.push_back({uint8_t(rng()), uint16_t(rng()), uint32_t(rng()), rng(), text(), rng(),
                             uint32_t(rng()), uint16_t(rng()), uint8_t(rng()), text()});
    while (g_totalBytes < TOTAL_BYTES) {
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

// Every field of every message; strings as copies (getString) or as views into the buffer.
template<bool Copies>
void readFields(benchmark::State& state)
{
    const auto inputs = filledInputs();
    auto text = [](InputMessage& in) {
        if constexpr (Copies)
            return in.getString().size();
        else
            return in.getStringView().size();
    };
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            InputMessage& in = *inputs[i];
            in.setReadPos(in.getHeaderPos());
            for (size_t r = g_messages[i].count; r > 0; --r) {
                sum += in.getU8();
                sum += in.getU16();
                sum += in.getU32();
                sum += in.getU64();
                sum += text(in);
                sum += in.getU64();
                sum += in.getU32();
                sum += in.getU16();
                sum += in.getU8();
                sum += text(in);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_totalBytes));
}

void BM_ReadFields(benchmark::State& state) { readFields<true>(state); }
BENCHMARK(BM_ReadFields)->Unit(benchmark::kMillisecond);

void BM_ReadFieldsStringViews(benchmark::State& state) { readFields<false>(state); }
BENCHMARK(BM_ReadFieldsStringViews)->Unit(benchmark::kMillisecond);

void BM_WriteFields(benchmark::State& state)
{
    OutputMessage out;
    for (auto _ : state) {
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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_totalBytes));
}
BENCHMARK(BM_WriteFields)->Unit(benchmark::kMillisecond);

// The reference: the same bytes moved by memcpy, message by message.
void BM_Memcpy(benchmark::State& state)
{
    std::vector<char> target(MESSAGE_BYTES);
    for (auto _ : state) {
        for (const Message& m : g_messages) {
            std::memcpy(target.data(), m.bytes.data(), m.bytes.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_totalBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    generate();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%zu messages, %zu fields, %.2f bytes per field\n", g_messages.size(), g_fields,
                double(g_totalBytes) / double(g_fields));
    const double reference = reporter.bytesPerSecond("BM_Memcpy");
    for (const char* name : {"BM_ReadFields", "BM_ReadFieldsStringViews", "BM_WriteFields"}) {
        const double rate = reporter.bytesPerSecond(name);
        if (rate > 0 && reference > 0)
            std::printf("%-24s %7.2f GB/s   memcpy %7.2f GB/s   ratio %5.2f   goal >= %.2f\n", name, rate / 1e9,
                        reference / 1e9, rate / reference, GOAL);
    }
    return 0;
}
