// qln_dynamic_tls_exit <library>: loads the library, places the calling thread's TLS block of
// it 16 bytes past a page, keeps an allocation reachable only through that block, and exits.
// Under the test environment the exit leak check must finish, report nothing and leave the
// status 0. The leak checker once guessed such a block's size from the allocator's chunk header
// in front of it and its tracer crashed scanning the guessed range.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A freed block is handed out again by the next allocation of its size.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }

namespace {
// The blocks set aside while looking for the address; reachable, so no leak.
std::vector<void*> s_kept;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 2;
    }
    auto slot = reinterpret_cast<void** (*)()>(dlsym(library, "qlnDynamicTlsSlot"));
    if (!slot) {
        std::fprintf(stderr, "no qlnDynamicTlsSlot in %s\n", argv[1]);
        return 2;
    }
    s_kept.reserve(4096);
    void* placed = nullptr;
    for (int i = 0; i < 4096 && !placed; ++i) {
        void* block = std::malloc(32);
        if (reinterpret_cast<uintptr_t>(block) % 4096 == 16) {
            placed = block;
            std::free(block);
        } else {
            s_kept.push_back(block);
        }
    }
    // The first touch of the library's thread-local data allocates this thread's block.
    void** tls = slot();
    if (!placed || static_cast<void*>(tls) != placed) {
        std::fprintf(stderr, "the TLS block is at %p, not 16 bytes past a page (%p)\n", static_cast<void*>(tls),
                     placed);
        return 2;
    }
    *tls = std::malloc(100);
    return 0;
}
