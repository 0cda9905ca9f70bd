// A message of random bytes read by random getters, peeks, skips and RSA block decryptions; an
// output message written and read out after random moves of its positions. Every value read
// must equal the bytes at that offset of a model, every failure must leave the positions, and
// no byte an output message never wrote may show up as anything but zero.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/stdext/exception.h"
#include "net/crypt.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"

namespace {

// A broken expectation becomes a crash, never caught by the stdext::exception handlers.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A 512-bit key, so blocks of 64 bytes decrypt.
void installKey()
{
    static const bool done = [] {
        g_crypt.rsaSetPublicKey(
            "9818060192065052896332957185512598204614236530456064073288436329543389423975075629094658"
            "061238977761613266194009665286273003961523017762407934244875356479",
            "65537");
        g_crypt.rsaSetPrivateKey("109842086913949102195548465090144212738130100498711255744868120236740571539187",
                                 "89383409109447961408667937027824828863642842795731062737506972309751272406917",
                                 "9410878178820125393209027533099102897838804409825281734286071711942661095635713578553"
                                 "529013669115014978090549525745484899507488699661389684687173011888985");
        return true;
    }();
    (void)done;
}

// Assembles width bytes of the model from offset, least significant first: 0x34 then 0x12 with
// width 2 give 0x1234.
uint64_t littleEndian(const std::string& bytes, int64_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(uint8_t(bytes[size_t(offset) + i])) << (8 * i);
    return value;
}

void readMessage(FuzzedDataProvider& data)
{
    // The model starts as a copy of the body and must track the message's buffer.
    const std::string body = data.ConsumeRandomLengthString(4096);
    InputMessage in;
    in.fillBuffer(reinterpret_cast<const uint8_t*>(body.data()), uint16_t(body.size()));
    std::string model = body;

    while (data.remaining_bytes() > 0) {
        const int op = data.ConsumeIntegralInRange(0, 7);
        // pos is read before the operation, so a failure must leave the read size at pos plus
        // consumedOnFailure.
        const int64_t pos = in.getReadSize();
        const int64_t size = int64_t(model.size());
        // Whether `width` bytes may be read at the position, by the model.
        auto fits = [&](int64_t at, int64_t width) { return at >= 0 && at + width <= size; };
        // expected is whether the model permits the operation; a success it forbids or a failure
        // it allows aborts below.
        bool expected = true;
        int64_t consumedOnFailure = 0;
        try {
            switch (op) {
            case 0: expected = fits(pos, 1), check(in.getU8() == littleEndian(model, pos, 1)); break;
            case 1: expected = fits(pos, 2), check(in.getU16() == littleEndian(model, pos, 2)); break;
            case 2: expected = fits(pos, 4), check(in.getU32() == littleEndian(model, pos, 4)); break;
            case 3: expected = fits(pos, 8), check(in.getU64() == littleEndian(model, pos, 8)); break;
            case 4: {
                expected = fits(pos, 2);
                // The length must fit, then the body after it; on 5 bytes at pos 0 with length 10,
                // 12 bytes are needed, so the read fails at read size 2.
                const int64_t length = expected ? int64_t(littleEndian(model, pos, 2)) : 0;
                if (expected && !fits(pos + 2, length)) {
                    expected = false;
                    consumedOnFailure = 2; // the length stays read
                }
                const std::string s = in.getString();
                check(s == model.substr(size_t(pos) + 2, size_t(length)));
                break;
            }
            case 5: {
                expected = fits(pos, 8);
                // A peek returns the value a read would but must leave the read position where it
                // was.
                check(in.peekU64() == littleEndian(model, pos, 8) && in.getReadSize() == pos);
                break;
            }
            case 6: {
                const uint16_t n = data.ConsumeIntegral<uint16_t>();
                // Skipping never fails; from header position 8 and read size 65530, skipping 10
                // gives uint16 65548 = 12, so read size 4.
                in.skipBytes(n);
                // The read position wraps at 16 bits.
                const int64_t wrapped = int64_t(uint16_t(pos + in.getHeaderPos() + n)) - in.getHeaderPos();
                check(in.getReadSize() == wrapped);
                break;
            }
            case 7: {
                // Half the time the key's 64-byte block, else -2 to 70; success needs one byte and
                // the whole block to fit.
                const int blockSize = data.ConsumeBool() ? 64 : data.ConsumeIntegralInRange(-2, 70);
                expected = fits(pos, std::max(blockSize, 0)) && fits(pos, 1);
                const bool zero = in.decryptRsa(blockSize);
                model = std::string(in.getBuffer()); // a decrypted block changed the bytes
                // The returned flag must say whether the byte at the block's start is zero after
                // decryption.
                check(zero == (model[size_t(pos)] == 0));
                break;
            }
            }
            check(expected);
        } catch (const stdext::exception&) {
            check(!expected);
            check(in.getReadSize() == pos + consumedOnFailure);
        }
        // Failed or not, every operation must leave size and bytes equal to the model.
        check(in.getMessageSize() == model.size());
        check(in.getBuffer() == model);
    }
}

void writeMessage(FuzzedDataProvider& data)
{
    // Built over memory full of another message's bytes.
    void* storage = ::operator new(sizeof(OutputMessage), std::align_val_t(alignof(OutputMessage)));
    // A nonzero fill makes any byte the message shows but never wrote differ from the zeroed
    // shadow.
    std::memset(storage, 0xA5, sizeof(OutputMessage));
    auto* out = new (storage) OutputMessage;
    std::string shadow(OutputMessage::BUFFER_MAXSIZE, '\0'); // what the message wrote, zero elsewhere

    while (data.remaining_bytes() > 0) {
        const int op = data.ConsumeIntegralInRange(0, 6);
        try {
            // at is taken before the write, and the shadow is updated only after the write
            // returns, so a throwing write leaves the shadow unchanged.
            const uint32_t at = out->getWritePos();
            switch (op) {
            case 0: {
                const uint64_t v = data.ConsumeIntegral<uint64_t>();
                // Width is 1, 2, 4 or 8; the shadow gets v's low bytes least significant first, so
                // width 2 and v 0x0102 give 0x02, 0x01.
                const size_t width = size_t(1) << data.ConsumeIntegralInRange(0, 3);
                width == 1   ? out->addU8(uint8_t(v))
                : width == 2 ? out->addU16(uint16_t(v))
                : width == 4 ? out->addU32(uint32_t(v))
                             : out->addU64(v);
                for (size_t i = 0; i < width; ++i)
                    shadow[at + i] = char(v >> (8 * i));
                break;
            }
            case 1: {
                const std::string s = data.ConsumeRandomLengthString(300);
                out->addString(s);
                // A string is laid out as a two-byte little-endian length and then its bytes.
                shadow[at] = char(s.size()), shadow[at + 1] = char(s.size() >> 8);
                shadow.replace(at + 2, s.size(), s);
                break;
            }
            case 2: {
                const int count = data.ConsumeIntegralInRange(-4, 300);
                const uint8_t byte = data.ConsumeIntegral<uint8_t>();
                out->addPaddingBytes(count, byte);
                if (count > 0)
                    shadow.replace(at, size_t(count), size_t(count), char(byte));
                break;
            }
            // Arbitrary 16-bit positions and sizes; later writes and reads must still agree with
            // the shadow.
            case 3: out->setWritePos(data.ConsumeIntegral<uint16_t>()); break;
            case 4: out->setMessageSize(data.ConsumeIntegral<uint16_t>()); break;
            case 5: {
                const std::string_view bytes = out->getBuffer();
                // The shown buffer begins at the header position and must equal the shadow over
                // that range.
                check(bytes == std::string_view(shadow).substr(out->getHeaderPos(), bytes.size()));
                break;
            }
            case 6:
                out->reset();
                // After reset every shown byte must read as zero again.
                shadow.assign(shadow.size(), '\0');
                break;
            }
        } catch (const stdext::exception&) { }
    }
    const std::string_view bytes = out->getBuffer();
    check(bytes == std::string_view(shadow).substr(out->getHeaderPos(), bytes.size()));
    // Placement new made the object, so it is destroyed by hand and its storage freed with the
    // matching aligned delete.
    out->~OutputMessage();
    ::operator delete(storage, std::align_val_t(alignof(OutputMessage)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    installKey();
    FuzzedDataProvider data(bytes, size);
    // One flag picks the half; the rest drives its operations until the input runs out.
    if (data.ConsumeBool())
        readMessage(data);
    else
        writeMessage(data);
    return 0;
}
