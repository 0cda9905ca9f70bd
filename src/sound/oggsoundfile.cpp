#include "sound/oggsoundfile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "core/logger.h"

namespace {

const char* decoderError(long code)
{
    switch (code) {
    case OV_EREAD: return "read error";
    case OV_EFAULT: return "internal decoder fault";
    case OV_EBADLINK: return "damaged link";
    case OV_EINVAL: return "invalid decoder state";
    default: return "damaged stream";
    }
}

class OggSoundFile final : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr file) : SoundFile(std::move(file)) { }

    ~OggSoundFile() override
    {
        if (m_open)
            ov_clear(&m_vorbis);
    }

    // False when there is no usable stream; the file stays open for the caller to drop.
    bool open()
    {
        const ov_callbacks callbacks{oggio::read, oggio::seek, oggio::close, oggio::tell};
        // On failure libvorbisfile clears its state without closing the source.
        if (ov_open_callbacks(m_file.get(), &m_vorbis, nullptr, 0, callbacks) != 0)
            return false;
        m_open = true;

        const vorbis_info* info = ov_info(&m_vorbis, -1);
        if (!info || info->channels < 1)
            return false;
        // Damaged files can claim any length: the decoded size must be a real buffer size.
        const ogg_int64_t samples = ov_pcm_total(&m_vorbis, -1);
        if (samples < 0 || samples > INT32_MAX / 2 / info->channels)
            return false;
        m_channels = info->channels;
        m_rate = static_cast<int>(info->rate);
        m_bitsPerSample = 16;
        m_size = static_cast<int64_t>(m_channels) * samples * 2;
        return true;
    }

    // Short only at the end of the stream, whatever the count: libvorbisfile decodes whole
    // frames (a 16-bit word per channel) and refuses room for less than one, so the bytes of a
    // frame a read splits wait for the next read.
    int read(void* buffer, int count) override
    {
        if (count < 1)
            return 0;
        char* out = static_cast<char*>(buffer);
        int total = takeSplitFrame(out, count);
        const int frame = m_channels * 2;
        while (total < count) {
            const int room = count - total;
            if (room < frame) {
                const long got = decode(m_splitFrame.data(), frame);
                if (got <= 0)
                    break;
                m_splitFrameSize = static_cast<int>(got);
                m_splitFrameRead = 0;
                total += takeSplitFrame(out + total, room);
                continue;
            }
            const long got = decode(out + total, room - room % frame);
            if (got <= 0)
                break;
            total += static_cast<int>(got);
        }
        return total;
    }

    void reset() override
    {
        m_splitFrameSize = m_splitFrameRead = 0;
        if (const int result = ov_pcm_seek(&m_vorbis, 0); result != 0)
            g_logger.error("unable to rewind '{}': {}", getName(), decoderError(result));
    }

private:
    // Decodes into at most `length` bytes: their count, 0 at the end of the stream, -1 after a
    // logged error.
    long decode(char* out, int length)
    {
        for (;;) {
            int bitstream = 0;
            // Little-endian, 16-bit signed words.
            const long got = ov_read(&m_vorbis, out, length, 0, 2, 1, &bitstream);
            if (got == OV_HOLE)
                continue; // a gap in the data: the decoder resumes after it
            if (got < 0) {
                g_logger.error("unable to decode '{}': {}", getName(), decoderError(got));
                return -1;
            }
            return got;
        }
    }

    // Hands over what is left of a split frame, up to `count` bytes.
    int takeSplitFrame(char* out, int count)
    {
        const int taken = std::min(count, m_splitFrameSize - m_splitFrameRead);
        std::memcpy(out, m_splitFrame.data() + m_splitFrameRead, static_cast<size_t>(taken));
        m_splitFrameRead += taken;
        return taken;
    }

    OggVorbis_File m_vorbis{};
    bool m_open = false;
    // Vorbis streams have at most 255 channels.
    std::array<char, 255 * 2> m_splitFrame{};
    int m_splitFrameSize = 0;
    int m_splitFrameRead = 0;
};

} // namespace

SoundFilePtr openOggSoundFile(const FileStreamPtr& file)
{
    auto sound = std::make_shared<OggSoundFile>(file);
    if (!sound->open()) {
        g_logger.error("ogg file not supported: {}", file->name());
        return nullptr;
    }
    return sound;
}

size_t oggio::read(void* buffer, size_t size, size_t count, void* source)
{
    auto* file = static_cast<FileStream*>(source);
    if (size == 0 || count == 0)
        return 0;
    try {
        if (!file->isCaching())
            return file->read(buffer, static_cast<uint32_t>(size),
                              static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX)));
        // The whole file is in memory: copy the items in one go.
        const uint32_t pos = file->tell();
        const size_t items = std::min<size_t>(count, (file->size() - pos) / size);
        std::memcpy(buffer, file->data() + pos, items * size);
        file->seek(pos + static_cast<uint32_t>(items * size));
        return items;
    } catch (const std::exception&) {
        return 0;
    }
}

int oggio::seek(void* source, int64_t offset, int origin)
{
    auto* file = static_cast<FileStream*>(source);
    try {
        int64_t base;
        switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = file->tell(); break;
        case SEEK_END: base = file->size(); break;
        default: return -1;
        }
        if (offset > INT64_MAX - base)
            return -1;
        const int64_t target = base + offset;
        if (target < 0 || target > UINT32_MAX)
            return -1;
        file->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int oggio::close(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (const std::exception&) { }
    return 0;
}

long oggio::tell(void* source)
{
    try {
        return static_cast<long>(static_cast<FileStream*>(source)->tell());
    } catch (const std::exception&) {
        return -1;
    }
}
