// Random bytes into the receive path of a protocol, without a socket: frames one after the
// other under every combination of checksum, sequence numbers and XTEA (fixed key), in both
// frame layouts, with inflate when the sequence field asks for it. The first byte picks the
// combination; its bit 4 lets the harness put the right checksum into each frame, so the
// fuzzer also gets past the checksum. Whatever is accepted must lie inside the input buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "net/clientversion.h"
#include "net/protocol.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

class CheckingProtocol : public Protocol
{
protected:
    void onRecv(const InputMessagePtr& in) override
    {
        check(in->getReadPos() >= in->getHeaderPos());
        check(size_t(in->getHeaderPos()) + in->getMessageSize() <= InputMessage::BUFFER_MAXSIZE);
        check(in->getReadPos() <= size_t(in->getHeaderPos()) + in->getMessageSize());
        volatile uint8_t sum = 0;
        for (const char c : in->getBuffer())
            sum = uint8_t(sum + uint8_t(c));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool checksum = flags & 1, sequenced = flags & 2, xtea = flags & 4, blocks = flags & 8,
               fixChecksum = flags & 16;
    net::setClientVersion(blocks ? net::BLOCK_FRAME_VERSION : 1100);
    auto protocol = std::make_shared<CheckingProtocol>();
    if (checksum)
        protocol->enableChecksum();
    if (sequenced)
        protocol->enabledSequencedPackets();
    if (xtea)
        protocol->enableXteaEncryption();
    protocol->setXteaKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);

    std::vector<uint8_t> bytes(data + 1, data + size);
    size_t at = 0;
    while (bytes.size() - at >= 2) {
        if (fixChecksum && checksum && !sequenced) {
            const size_t count = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8;
            const size_t length = blocks ? count * 8 + 4 : count;
            if (length >= 4 && bytes.size() - at - 2 >= length) {
                const auto adler = uint32_t(adler32(1, bytes.data() + at + 6, uInt(length - 4)));
                std::memcpy(bytes.data() + at + 2, &adler, 4);
            }
        }
        const size_t taken = protocol->receiveFrame({bytes.data() + at, bytes.size() - at});
        if (taken == 0)
            break;
        check(taken <= bytes.size() - at);
        at += taken;
    }
    return 0;
}
