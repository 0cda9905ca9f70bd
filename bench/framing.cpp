// Framing of game messages, each figure beside its reference from the same run:
// - XTEA over 64 B, 1 KiB and 64 KiB beside a plain loop that takes one block at a time
//   through all its rounds;
// - the whole send and receive path of 1 KiB messages with checksum and XTEA, without a
//   socket, beside bare XTEA and adler32 over the same bytes (encrypt, checksum, checksum,
//   decrypt);
// - framed 1 KiB messages between two protocols over loopback, beside a plain asio loop that
//   writes the same frame bytes on one socket and reads them on the other. The frames carry the
//   size alone (as before the login turns checksum and XTEA on), so the figure is what the
//   connection and the framing cost; the cost of the crypto is the figure above.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <zlib.h>

#include "net/clientversion.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/server.h"
#include "net/xtea.h"
#include "ratio.h"

namespace {

constexpr xtea::Key KEY = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
constexpr size_t MESSAGE = 1024;
constexpr int BATCH = 32; // messages per round trip over loopback

std::vector<uint8_t> randomBytes(size_t size)
{
    std::mt19937 random(29);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

// The plain way: one block at a time through its 32 rounds.
void plainEncrypt(uint8_t* data, size_t size, const xtea::Key& key)
{
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t y, z;
        std::memcpy(&y, data + at, 4);
        std::memcpy(&z, data + at + 4, 4);
        uint32_t sum = 0;
        for (int round = 0; round < 32; ++round) {
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
            sum += 0x9E3779B9u;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        }
        std::memcpy(data + at, &y, 4);
        std::memcpy(data + at + 4, &z, 4);
    }
}

void BM_Xtea(benchmark::State& state)
{
    std::vector<uint8_t> bytes = randomBytes(size_t(state.range(0)));
    for (auto _ : state) {
        xtea::encrypt(bytes.data(), bytes.size(), KEY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Xtea)->Arg(64)->Arg(1024)->Arg(65536);

void BM_XteaPlainLoop(benchmark::State& state)
{
    std::vector<uint8_t> bytes = randomBytes(size_t(state.range(0)));
    for (auto _ : state) {
        plainEncrypt(bytes.data(), bytes.size(), KEY);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XteaPlainLoop)->Arg(64)->Arg(1024)->Arg(65536);

// A protocol that only counts what it receives.
class CountingProtocol : public Protocol
{
public:
    size_t received = 0;
    bool keepReading = false;

protected:
    void onConnect() override { }
    void onRecv(const InputMessagePtr& in) override
    {
        received += size_t(in->getUnreadSize());
        if (keepReading)
            recv();
    }
    void onError(const std::error_code&) override { disconnect(); }
};

std::shared_ptr<CountingProtocol> framedProtocol(bool encrypted)
{
    auto protocol = std::make_shared<CountingProtocol>();
    if (encrypted) {
        protocol->enableChecksum();
        protocol->enableXteaEncryption();
        protocol->setXteaKey(KEY[0], KEY[1], KEY[2], KEY[3]);
    }
    return protocol;
}

// The frame of a message below client version 1405: a size and the body.
std::vector<uint8_t> bareFrameOf(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame = {uint8_t(body.size()), uint8_t(body.size() >> 8)};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The same with checksum and XTEA.
std::vector<uint8_t> frameOf(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> part = {uint8_t(body.size()), uint8_t(body.size() >> 8)};
    part.insert(part.end(), body.begin(), body.end());
    part.resize((part.size() + 7) / 8 * 8, 0);
    xtea::encrypt(part.data(), part.size(), KEY);
    const auto checksum = uint32_t(adler32(1, part.data(), uInt(part.size())));
    const size_t size = part.size() + 4;
    std::vector<uint8_t> frame = {uint8_t(size), uint8_t(size >> 8)};
    for (int i = 0; i < 4; ++i)
        frame.push_back(uint8_t(checksum >> (8 * i)));
    frame.insert(frame.end(), part.begin(), part.end());
    return frame;
}

void BM_SendAndReceive(benchmark::State& state)
{
    net::setClientVersion(1100);
    const std::vector<uint8_t> body = randomBytes(MESSAGE);
    const std::vector<uint8_t> frame = frameOf(body);
    auto protocol = framedProtocol(true);
    auto message = std::make_shared<OutputMessage>();
    for (auto _ : state) {
        message->addBytes({reinterpret_cast<const char*>(body.data()), body.size()});
        protocol->send(message);
        protocol->receiveFrame(frame);
    }
    if (protocol->received != MESSAGE * size_t(state.iterations()))
        state.SkipWithError("a frame was refused");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MESSAGE));
}
BENCHMARK(BM_SendAndReceive);

void BM_BareXteaAndAdler(benchmark::State& state)
{
    std::vector<uint8_t> bytes = randomBytes(MESSAGE + 8); // inner length and padding, as framed
    uint32_t checksums = 0;
    for (auto _ : state) {
        xtea::encrypt(bytes.data(), bytes.size(), KEY);
        checksums += uint32_t(adler32(1, bytes.data(), uInt(bytes.size())));
        checksums += uint32_t(adler32(1, bytes.data(), uInt(bytes.size())));
        xtea::decrypt(bytes.data(), bytes.size(), KEY);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(checksums);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MESSAGE));
}
BENCHMARK(BM_BareXteaAndAdler);

class KeepingServer : public Server
{
public:
    ConnectionPtr accepted;

protected:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error) override
    {
        if (!error)
            accepted = connection;
    }
};

void BM_ProtocolsOverLoopback(benchmark::State& state)
{
    net::setClientVersion(1100);
    auto server = std::make_shared<KeepingServer>();
    if (!server->listen(0)) {
        state.SkipWithError("no server");
        return;
    }
    server->acceptNext();
    auto client = framedProtocol(false);
    auto host = framedProtocol(false);
    host->keepReading = true;
    client->connect("127.0.0.1", uint16_t(server->getPort()));
    while (!server->accepted || !client->isConnected())
        Connection::poll();
    host->setConnection(server->accepted);
    host->recv();

    const std::vector<uint8_t> body = randomBytes(MESSAGE);
    auto message = std::make_shared<OutputMessage>();
    size_t expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            message->addBytes({reinterpret_cast<const char*>(body.data()), body.size()});
            client->send(message);
        }
        expected += BATCH * MESSAGE;
        while (host->received < expected && host->isConnected())
            Connection::poll();
    }
    if (!host->isConnected())
        state.SkipWithError("the connection failed");
    client->disconnect();
    host->disconnect();
    server->close();
    Connection::poll();
    state.SetBytesProcessed(int64_t(state.iterations()) * BATCH * int64_t(MESSAGE));
}
BENCHMARK(BM_ProtocolsOverLoopback);

// The same frame bytes written on one loopback socket and read on the other with plain asio.
void BM_PlainAsioOverLoopback(benchmark::State& state)
{
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket writer(context), reader(context);
    writer.connect(acceptor.local_endpoint());
    acceptor.accept(reader);
    writer.set_option(asio::ip::tcp::no_delay(true));

    std::vector<uint8_t> batch;
    for (int i = 0; i < BATCH; ++i) {
        const std::vector<uint8_t> frame = bareFrameOf(randomBytes(MESSAGE));
        batch.insert(batch.end(), frame.begin(), frame.end());
    }
    std::vector<uint8_t> in(batch.size());
    for (auto _ : state) {
        asio::write(writer, asio::buffer(batch));
        asio::read(reader, asio::buffer(in));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BATCH * int64_t(MESSAGE));
}
BENCHMARK(BM_PlainAsioOverLoopback);

void printRatio(const MedianReporter& reporter, const char* name, const char* reference, const char* goal)
{
    const double rate = reporter.rate(name);
    const double base = reporter.rate(reference);
    if (rate > 0 && base > 0)
        std::printf("%-28s %9.1f MB/s   %-28s %9.1f MB/s   ratio %5.2f   goal %s\n", name, rate / 1e6, reference,
                    base / 1e6, rate / base, goal);
}

} // namespace

int main(int argc, char** argv)
{
    // Medians of interleaved repetitions: load that comes and goes on a shared machine falls on
    // both sides of each ratio alike.
    initializeInterleaved(argc, argv, 5);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "BM_Xtea/64", "BM_XteaPlainLoop/64", ">= 1.0");
    printRatio(reporter, "BM_Xtea/1024", "BM_XteaPlainLoop/1024", ">= 2.0");
    printRatio(reporter, "BM_Xtea/65536", "BM_XteaPlainLoop/65536", ">= 2.0");
    printRatio(reporter, "BM_SendAndReceive", "BM_BareXteaAndAdler", ">= 0.75");
    printRatio(reporter, "BM_ProtocolsOverLoopback", "BM_PlainAsioOverLoopback", ">= 0.6");
    return 0;
}
