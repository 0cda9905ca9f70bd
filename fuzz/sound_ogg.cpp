// Random bytes opened as a sound file and decoded to the end in reads of random sizes, then
// rewound and read again; a read never delivers more than it was asked for.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/stdext/exception.h"
#include "fuzzdata.h"
#include "sound/soundfile.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    writeFuzzFile("input.ogg", std::string_view(reinterpret_cast<const char*>(data), size));
    SoundFilePtr file;
    try {
        file = SoundFile::loadSoundFile("/input.ogg");
    } catch (const stdext::exception&) {
        return 0;
    }
    if (!file)
        return 0;
    check(file->getSize() >= 0 && file->getSize() <= INT32_MAX);
    check(file->getChannels() >= 1 && file->getBitsPerSample() == 16);

    // Read sizes follow the last input byte, so each input decodes the same way every run.
    std::vector<char> buffer(65536);
    int chunk = 1 + (size ? data[size - 1] : 0) * 97;
    for (int pass = 0; pass < 2; ++pass) {
        for (int got; (got = file->read(buffer.data(), chunk)) > 0;) {
            check(got <= chunk);
            chunk = 1 + (chunk * 31 + got) % static_cast<int>(buffer.size());
        }
        file->reset();
    }
    return 0;
}
