// A library with a thread-local block of 32 bytes. Loaded with dlopen, it gets its TLS block
// from malloc when a thread first touches it, as the GL driver's libraries do.

namespace {
struct Slots
{
    void* p[4];
};
thread_local Slots t_slots;
} // namespace

extern "C" __attribute__((visibility("default"))) void** qlnDynamicTlsSlot() { return &t_slots.p[0]; }
