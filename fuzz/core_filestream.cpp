// Random file contents under data-file and plain names, read through random sequences of
// stream operations; every byte read must equal the plain content at that offset.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/datacipher.h"
#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"

namespace {

std::string& tempDir()
{
    // The lambda runs once per process: mkdtemp fills the XXXXXX suffix in place, and failure
    // aborts since no file could be written.
    static std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        // The key comes from its index, not zeros, and is set once before any file opens, so the
        // model below and the stream decode alike.
        datacipher::Key key{};
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(i * 13 + 1);
        datacipher::setKey(key, 0x3c);
        g_resources.init(nullptr);
        g_resources.addSearchPath(pattern, false);
        return pattern;
    }();
    return dir;
}

// memcmp is skipped for a zero length, so empty ranges compare equal even when a pointer comes
// from an empty vector.
bool same(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string& dir = tempDir();
    // Kind 0 is read as is; kinds 1 and 2 are names whose content the model decodes, one in a
    // subfolder.
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const std::string name = kind == 0 ? "plain.bin" : kind == 1 ? "a/CORVALE.dat" : "corvale.spr";
    std::vector<uint8_t> file = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 2048));
    // Given room, the marker and byte 4 set to 1 are written so inputs can reach the header branch
    // without finding the marker by chance.
    if (in.ConsumeBool() && file.size() >= datacipher::HeaderSize) {
        std::memcpy(file.data(), "OSV2", 4);
        file[4] = 1;
    }
    // Made every run because kind 1 writes below it; truncation keeps no bytes of a longer earlier
    // input.
    std::filesystem::create_directories(dir + "/a");
    {
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    // The plain content as the stream must show it.
    std::vector<uint8_t> plain = file;
    // With a header, the expected bytes are those after it, run through the key stream from offset
    // 0 with the header's counter; without one, every byte is unmasked in place.
    if (kind != 0) {
        if (datacipher::hasHeader(file.data(), file.size())) {
            plain.assign(file.begin() + datacipher::HeaderSize, file.end());
            datacipher::applyKeyStream(datacipher::counterOf(file.data()), 0, plain.data(), plain.size());
        } else {
            datacipher::applyMask(plain.data(), plain.size());
        }
    }

    FileStreamPtr fs = g_resources.openFile("/" + name);
    try {
        // The stream's size must equal the model's, which for a headed data file is the file
        // length minus HeaderSize.
        check(fs->size() == plain.size());
        while (in.remaining_bytes() > 0) {
            const uint32_t pos = fs->tell();
            check(pos <= plain.size());
            // pos and left are taken before the operation, so each check compares with the model
            // where it started.
            const size_t left = plain.size() - pos;
            switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0: fs->seek(in.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(plain.size()))); break;
            case 1: {
                const uint32_t itemSize = in.ConsumeIntegralInRange<uint32_t>(1, 64);
                const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 64);
                std::vector<uint8_t> buffer(static_cast<size_t>(itemSize) * count);
                const uint32_t items = fs->read(buffer.data(), itemSize, count);
                // read may stop short but must return only whole items fitting in what was left:
                // at pos 10 of 16 bytes, itemSize 4 and count 3 allow one item.
                check(items <= count && static_cast<size_t>(items) * itemSize <= left);
                check(same(buffer.data(), plain.data() + pos, static_cast<size_t>(items) * itemSize));
                break;
            }
            case 2:
                if (left >= 1)
                    check(fs->getU8() == plain[pos]);
                break;
            case 3:
                if (left >= 2)
                    check(fs->getU16() == (plain[pos] | plain[pos + 1] << 8));
                break;
            case 4:
                if (left >= 4)
                    check(fs->getU32() == (uint32_t(plain[pos]) | uint32_t(plain[pos + 1]) << 8 |
                                           uint32_t(plain[pos + 2]) << 16 | uint32_t(plain[pos + 3]) << 24));
                break;
            case 5:
                // cache must keep position and size, then expose the whole decoded content from
                // offset 0 through data().
                fs->cache();
                check(fs->tell() == pos && fs->size() == plain.size());
                check(same(fs->data(), plain.data(), plain.size()));
                break;
            case 6: {
                const std::string text = fs->getString();
                // The text follows a two-byte prefix, so its length plus two must fit in what was
                // left.
                check(text.size() + 2 <= left);
                check(same(text.data(), plain.data() + pos + 2, text.size()));
                break;
            }
            default:
                // Beyond-the-end reads must fail or return nothing, never bytes from outside.
                if (left < 4) {
                    // With fewer than 4 bytes left getU32 must throw; returning a value aborts,
                    // and the throw ends this input.
                    try {
                        fs->getU32();
                        std::abort();
                    } catch (const stdext::exception&) {
                        return 0;
                    }
                }
                break;
            }
        }
    } catch (const stdext::exception&) {
        // Failed reads (short strings, oversized lengths) end the sequence.
    }
    return 0;
}
