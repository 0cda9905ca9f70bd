// Preloaded into the programs that bench/app.cpp starts: reports the first buffer swap on the
// file descriptor named by QLN_SWAP_FD, as the monotonic clock's nanoseconds and the processor
// time the process had used by then (nanoseconds), on one line,
// and counts every swap in QLN_SWAP_COUNT_FILE's first eight bytes (a memory-mapped counter),
// so idle frames can be told from idle work. The program itself is not changed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct SDL_Window;

namespace {

using SwapFunction = void (*)(SDL_Window*);

std::atomic<bool> s_reported{false};

std::atomic<uint64_t>* swapCounter()
{
    static std::atomic<uint64_t>* counter = []() -> std::atomic<uint64_t>* {
        const char* path = std::getenv("QLN_SWAP_COUNT_FILE");
        if (!path)
            return nullptr;
        const int fd = open(path, O_RDWR);
        if (fd < 0)
            return nullptr;
        void* map = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return map == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(map);
    }();
    return counter;
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    static const auto real = reinterpret_cast<SwapFunction>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    if (real)
        real(window);
    if (auto* counter = swapCounter())
        counter->fetch_add(1, std::memory_order_relaxed);
    if (s_reported.exchange(true))
        return;
    const char* fdText = std::getenv("QLN_SWAP_FD");
    if (!fdText)
        return;
    timespec now{}, used{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                      static_cast<long long>(used.tv_sec) * 1000000000LL + used.tv_nsec);
    const int fd = std::atoi(fdText);
    if (length > 0 && write(fd, line, static_cast<size_t>(length)) < 0)
        return;
    close(fd);
}
