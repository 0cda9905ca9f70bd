// A streamed Ogg Vorbis file decoded through a stream source's refill path (the file stream,
// the Vorbis callbacks, the shared fill area and the OpenAL buffers), in turn with the
// reference: a plain ov_read loop over the same file in memory, into a 64 KiB buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <vorbis/vorbisfile.h>

#include "core/resourcemanager.h"
#include "oggencoder.h"
#include "ratio.h"
#include "sound/soundmanager.h"

namespace {

constexpr double Goal = 0.95;

std::string g_dir;
std::string g_ogg;

// Counts what the source decodes and notices the end of the file.
class CountingFile : public SoundFile
{
public:
    explicit CountingFile(SoundFilePtr inner) : SoundFile(nullptr), m_inner(std::move(inner))
    {
        m_channels = m_inner->getChannels();
        m_rate = m_inner->getRate();
        m_bitsPerSample = m_inner->getBitsPerSample();
        m_size = m_inner->getSize();
    }
    int read(void* buffer, int count) override
    {
        const int got = m_inner->read(buffer, count);
        m_bytes += got;
        m_ended = m_ended || got < count;
        return got;
    }
    void reset() override
    {
        m_inner->reset();
        m_ended = false;
    }
    int64_t bytes() const { return m_bytes; }
    bool ended() const { return m_ended; }

private:
    SoundFilePtr m_inner;
    int64_t m_bytes = 0;
    bool m_ended = false;
};

struct Memory
{
    const std::string* data;
    size_t pos;
};

size_t memoryRead(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<Memory*>(source);
    const size_t n = std::min(count, (m->data->size() - m->pos) / size);
    std::memcpy(out, m->data->data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

int memorySeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<Memory*>(source);
    const ogg_int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->pos)
                                                  : static_cast<ogg_int64_t>(m->data->size());
    if (base + offset < 0 || base + offset > static_cast<ogg_int64_t>(m->data->size()))
        return -1;
    m->pos = static_cast<size_t>(base + offset);
    return 0;
}

long memoryTell(void* source) { return static_cast<long>(static_cast<Memory*>(source)->pos); }

// Each pass plays the whole file: every play fills and queues the four buffers, every stop
// unqueues them again; a play after the end starts from the beginning.
void BM_StreamRefill(benchmark::State& state)
{
    const auto file = std::make_shared<CountingFile>(SoundFile::loadSoundFile("/bench.ogg"));
    const auto stream = std::make_shared<StreamSoundSource>();
    stream->setSoundFile(file);
    Memory memory{&g_ogg, 0};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&memory, &vorbis, nullptr, 0, {memoryRead, memorySeek, nullptr, memoryTell}) != 0)
        std::abort();
    static char buffer[65536];
    measureInTurn(
        state,
        [&] {
            const int64_t before = file->bytes();
            do {
                stream->play();
                stream->stop();
            } while (!file->ended());
            return file->bytes() - before;
        },
        [&] {
            ov_pcm_seek(&vorbis, 0);
            int bitstream = 0;
            int64_t bytes = 0;
            for (long got; (got = ov_read(&vorbis, buffer, sizeof(buffer), 0, 2, 1, &bitstream)) > 0;)
                bytes += got;
            return bytes;
        });
    ov_clear(&vorbis);
    state.SetBytesProcessed(file->bytes());
}
BENCHMARK(BM_StreamRefill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    g_dir = pattern;
    // Ten seconds of stereo at 44100 Hz.
    g_ogg = encodeOgg(2, 44100, sinePcm(2, 44100, 441000), 0.5f);
    std::ofstream(g_dir + "/bench.ogg", std::ios::binary)
        .write(g_ogg.data(), static_cast<std::streamsize>(g_ogg.size()));
    g_resources.init(argv[0]);
    g_resources.addSearchPath(g_dir, false);
    g_sounds.init(SoundManager::Output::Loopback);

    InTurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("BM_StreamRefill", "streamed refill", "a plain ov_read loop over the file in memory",
                   InTurnReporter::Reads::Speed, Goal, "PCM byte");

    g_sounds.terminate();
    g_resources.terminate();
    std::filesystem::remove_all(g_dir);
    return 0;
}
