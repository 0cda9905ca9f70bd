// A stand-in for libFuzzer's driver where only g++ builds the targets: it runs every input
// file or folder given, then random changes of those inputs until the time given ends. It
// takes libFuzzer's flags that scripts/fuzz.sh passes (-max_total_time=N; the others are
// ignored), so the same script runs either kind of target.
//
// No coverage guides the changes: this finds what the seeds nearly reach, under the
// sanitizers of the build it is part of. When a sanitizer or a trap stops the process, the
// input that stopped it is written to "crash-replay" in the working folder first; an input
// still running a minute after the time given is written to "timeout-replay".
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes* g_current = nullptr;

void writeCurrent()
{
    if (!g_current)
        return;
    if (FILE* file = std::fopen("crash-replay", "wb")) {
        std::fwrite(g_current->data(), 1, g_current->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "replay: the input that stopped the run is in crash-replay (%zu bytes)\n",
                     g_current->size());
    }
}

// In a signal handler: only calls that are safe there.
void writeCurrentFrom(const char* name, const char* message, size_t length)
{
    if (const Bytes* current = g_current) {
        const int file = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(file, current->data(), current->size());
            ::close(file);
        }
    }
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, length);
}

void writeTimedOut(int)
{
    static constexpr char message[] = "replay: an input ran for over a minute; it is in timeout-replay\n";
    writeCurrentFrom("timeout-replay", message, sizeof(message) - 1);
    _exit(1);
}

// A target's own check that traps stops the run without a sanitizer report: the input goes
// where a sanitizer's would, and the signal then ends the process as it would have.
void writeTrapped(int signal)
{
    static constexpr char message[] = "replay: an input trapped; it is in crash-replay\n";
    writeCurrentFrom("crash-replay", message, sizeof(message) - 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void run(const Bytes& input)
{
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One random change, of the kinds that find most of what seeds nearly reach: bits and bytes
// overwritten, bytes added and removed, a run repeated, and a piece of another input spliced in.
void mutate(Bytes& data, const std::vector<Bytes>& corpus, std::mt19937_64& rng, size_t maxSize)
{
    const auto below = [&rng](size_t n) { return n == 0 ? size_t(0) : size_t(rng() % n); };
    switch (below(7)) {
    case 0:
        if (!data.empty())
            data[below(data.size())] ^= uint8_t(1u << below(8));
        break;
    case 1:
        if (!data.empty())
            data[below(data.size())] = uint8_t(rng());
        break;
    case 2: {
        static constexpr uint8_t INTERESTING[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40};
        if (!data.empty())
            data[below(data.size())] = INTERESTING[below(std::size(INTERESTING))];
        break;
    }
    case 3:
        if (data.size() < maxSize)
            data.insert(data.begin() + std::ptrdiff_t(below(data.size() + 1)), uint8_t(rng()));
        break;
    case 4:
        if (!data.empty()) {
            const size_t at = below(data.size());
            const size_t count = 1 + below(std::min<size_t>(data.size() - at, 16));
            data.erase(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + count));
        }
        break;
    case 5:
        if (!data.empty() && data.size() < maxSize) {
            const size_t at = below(data.size());
            const size_t count = 1 + below(std::min({data.size() - at, maxSize - data.size(), size_t(64)}));
            const Bytes piece(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + count));
            data.insert(data.begin() + std::ptrdiff_t(below(data.size() + 1)), piece.begin(), piece.end());
        }
        break;
    default: {
        const Bytes& other = corpus[below(corpus.size())];
        if (other.empty())
            break;
        const size_t from = below(other.size());
        const size_t count = 1 + below(other.size() - from);
        const size_t at = below(data.size() + 1);
        data.resize(at);
        data.insert(data.end(), other.begin() + std::ptrdiff_t(from), other.begin() + std::ptrdiff_t(from + count));
        if (data.size() > maxSize)
            data.resize(maxSize);
        break;
    }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);

    double seconds = 0;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("-max_total_time=", 0) == 0) {
            seconds = std::atof(argv[i] + 16);
            continue;
        }
        if (arg.rfind("-", 0) == 0)
            continue;
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg, error))
                if (entry.is_regular_file())
                    corpus.push_back(readFile(entry.path()));
        } else {
            corpus.push_back(readFile(std::string(arg)));
        }
    }
    __sanitizer_set_death_callback(writeCurrent);
    // Whatever an input does, the run ends: a target that hangs is stopped a minute late.
    std::signal(SIGALRM, writeTimedOut);
    std::signal(SIGILL, writeTrapped);
    alarm(static_cast<unsigned>(seconds) + 60);

    for (const Bytes& input : corpus)
        run(input);
    const size_t seeds = corpus.size();
    if (corpus.empty())
        corpus.emplace_back();
    size_t maxSize = 4096;
    for (const Bytes& input : corpus)
        maxSize = std::max(maxSize, input.size() * 2);

    std::mt19937_64 rng(0x5eed);
    size_t runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Bytes input = corpus[rng() % corpus.size()];
        const size_t changes = 1 + rng() % 4;
        for (size_t i = 0; i < changes; ++i)
            mutate(input, corpus, rng, maxSize);
        run(input);
        ++runs;
    }
    std::fprintf(stderr, "replay: %zu seeds and %zu changed inputs ran clean\n", seeds, runs);
    return 0;
}
