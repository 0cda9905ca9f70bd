/*
 * Serves sprite pixels from the older sprite files. loadSpr picks a cwm file when one exists, else
 * an spr file, and reads its header or index through one opened slot. It then publishes a Source
 * that readers load atomically and that never changes after that. getSpriteImage takes the Source
 * current at the call and locks the calling thread's slot by exchanging its lock word. It reads
 * through that slot's stream with readAt and decodes either a PNG entry of the cwm index or the
 * run records of an spr record with decodeRuns.
 */
#include "assets/spritemanager.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "assets/assetcontext.h"
#include "assets/spriteappearances.h"
#include "core/clock.h"
#include "core/filestream.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"
#include "core/workerpool.h"
#include "graphics/image.h"
#include "script/luabinder.h"

SpriteManager g_sprites;

namespace {

// The most pixels one run of an spr record colours.
constexpr uint32_t MaxRunPixels = 4096;

// One cwm index entry: the PNG's offset from the end of the index, its byte size, and the id text
// with the id parsed from it.
struct CwmEntry
{
    std::string text;
    uint32_t offset = 0;
    uint32_t size = 0;
    int id = 0;
};
using CwmIndex = absl::flat_hash_map<uint32_t, CwmEntry>;

// The decimal value of an id text as the standard string-to-int conversion reads it: leading
// white space, an optional sign, then digits up to the first other character.
int decimalId(std::string_view text)
{
    // Example: " -42x" skips the space, takes the sign and the digits 4 and 2, stops at x and
    // gives -42; "x" or "-" has no digit and throws.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t digits = i;
    int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The value is held at INT_MAX + 1, so a long digit run cannot overflow the 64-bit sum. It
        // also lets "-2147483648" fit after negation, while "2147483648" or "-2147483649" is out
        // of range.
        if (value > int64_t{INT_MAX} + 1) {
            overflow = true;
            value = int64_t{INT_MAX} + 1;
        }
    }
    if (i == digits)
        throw stdext::exception("invalid stoi argument");
    if (negative)
        value = -value;
    if (overflow || value > INT_MAX || value < INT_MIN)
        throw stdext::exception("stoi argument out of range");
    return static_cast<int>(value);
}

// count bytes of the stream from pos: straight from memory when the stream is cached, else
// read into the buffer.
const uint8_t* readAt(FileStream& stream, uint64_t pos, uint32_t count, std::vector<uint8_t>& buffer)
{
    // pos and count are summed in 64 bits, so a record address near the 32-bit limit plus its size
    // cannot wrap past the check.
    if (pos + count > stream.size())
        throw stdext::exception("in file '{}': read failed", stream.name());
    // A cached stream returns a pointer into its memory; otherwise the bytes land in the caller's
    // buffer, which the next call overwrites, so each result must be used before the next read.
    if (stream.isCaching())
        return stream.data() + pos;
    // At least one byte, so data() points at storage even for an empty read.
    buffer.resize(std::max<size_t>(count, 1));
    stream.seek(static_cast<uint32_t>(pos));
    if (count > 0 && stream.read(buffer.data(), count) != 1)
        throw stdext::exception("in file '{}': read failed", stream.name());
    return buffer.data();
}

// Decodes the runs of one spr record into a size x size image.
ImagePtr decodeRuns(const uint8_t* data, uint32_t dataSize, int size, bool withAlpha)
{
    // The result is always size x size with 4 channels; a record shorter than its runs need stops
    // decoding early, and this function writes nothing to the remaining pixels.
    auto image = std::make_shared<Image>(Size(size, size), 4);
    uint8_t* out = image->getPixelData();
    // Example: sprite size 32 gives total 32 * 32 * 4 = 4096 bytes; p is the output byte position
    // and r the read position in the record.
    const uint64_t total = uint64_t(size) * size * 4;
    const uint32_t pixelBytes = withAlpha ? 4 : 3;
    uint64_t p = 0;
    uint64_t r = 0;
    uint64_t transparent = 0;
    bool partial = false;

    // A record needs at least one 4-byte run header; each further header is read only after the
    // check at the loop's end shows four bytes remain.
    if (dataSize >= 4) {
        while (p < total) {
            // Each run holds a count of transparent pixels to skip, then a count of coloured
            // pixels whose bytes follow.
            const uint64_t clear = stdext::loadLE<uint16_t>(data + r);
            uint64_t coloured = stdext::loadLE<uint16_t>(data + r + 2);
            r += 4;
            // Skipped pixels count toward transparency even when the run passes the image end and
            // stops decoding.
            transparent += clear;
            if (p + 4 * clear > total)
                break;
            p += 4 * clear;

            coloured = std::min<uint64_t>(coloured, MaxRunPixels);
            const uint64_t length = coloured * pixelBytes;
            if (r + length > dataSize)
                break;
            const uint8_t* in = data + r;
            // Pixels past the image end are read over but not written, because r still advances by
            // the whole run.
            const uint64_t fits = std::min(coloured, (total - p) / 4);
            if (withAlpha) {
                std::memcpy(out + p, in, fits * 4);
                // Any alpha below 255 in a copied pixel marks the image as partly transparent.
                for (uint64_t i = 0; i < fits; ++i)
                    partial |= in[i * 4 + 3] != 0xFF;
            } else {
                // Four pixels from three little-endian words at a time.
                uint64_t i = 0;
                for (; i + 4 <= fits; i += 4) {
                    uint32_t w[3];
                    std::memcpy(w, in + i * 3, 12);
                    // From bytes R0 G0 B0 R1 G1 B1 ..., w[0] holds R0 G0 B0 R1 from low to high.
                    // So the first pixel is its low three bytes, and the second takes its top byte
                    // followed by the low two bytes of w[1]. Each top byte is set to alpha 0xFF.
                    const uint32_t pixels[4] = {w[0] | 0xFF000000u, (w[0] >> 24 | w[1] << 8) | 0xFF000000u,
                                                (w[1] >> 16 | w[2] << 16) | 0xFF000000u, w[2] >> 8 | 0xFF000000u};
                    std::memcpy(out + p + i * 4, pixels, 16);
                }
                // The last zero to three pixels of the run, byte by byte.
                for (; i < fits; ++i) {
                    out[p + i * 4] = in[i * 3];
                    out[p + i * 4 + 1] = in[i * 3 + 1];
                    out[p + i * 4 + 2] = in[i * 3 + 2];
                    out[p + i * 4 + 3] = 0xFF;
                }
            }
            p += fits * 4;
            r += length;
            // Stops when fewer than four bytes remain for the next run header.
            if (r + 4 > dataSize)
                break;
        }
    }
    // Pixels no run reached count as transparent.
    if (p < total)
        transparent += (total - p) / 4;
    // Example: a 32 x 32 record whose runs colour all but 3 pixels is flagged only when one
    // coloured pixel has alpha below 255, since 3 is not above 4.
    image->setTransparentPixel(partial || transparent > 4);
    return image;
}

} // namespace

struct SpriteManager::Slot
{
    FileStreamPtr stream;
    // 1 while a thread reads through the slot; any other value is free.
    std::atomic<int32_t> lock{0};
};

// What readers need of the loaded file, never changed once published.
struct SpriteManager::Source
{
    bool cwm = false;
    bool async = false;
    uint32_t spritesCount = 0;
    // Where sprite data starts: the address table of an spr file, or the base every cwm entry
    // offset is added to.
    uint32_t dataOffset = 0;
    // Shared between sources, so reset and unload keep the index without copying it.
    std::shared_ptr<const CwmIndex> entries;
    // One entry per worker thread when async; otherwise only slot 0 is opened and the rest stay
    // null, and a null slot yields no sprite.
    std::vector<std::unique_ptr<Slot>> slots;
};

// A Source exists from the start, so source() never returns null and an unloaded manager simply
// has no slots.
SpriteManager::SpriteManager() : m_source(std::make_shared<const Source>()) { }

SpriteManager::~SpriteManager() = default;

std::shared_ptr<const SpriteManager::Source> SpriteManager::source() const
{
    return m_source.load(std::memory_order_acquire);
}

std::shared_ptr<SpriteManager::Source> SpriteManager::openSlots(const Source& from) const
{
    // Header fields are carried over and the streams reopened from m_fileName; async is read from
    // the asset context at each call, so a reset follows a change of loading mode.
    auto next = std::make_shared<Source>();
    next->cwm = from.cwm;
    next->spritesCount = from.spritesCount;
    next->dataOffset = from.dataOffset;
    next->entries = from.entries;
    next->async = g_assetContext.isLoadingAsyncTexture();
    // At least one slot even when the worker pool reports no threads.
    const unsigned count = std::max(1u, g_workerPool.get_thread_count());
    next->slots.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        if (!next->async && i > 0)
            break;
        auto slot = std::make_unique<Slot>();
        slot->stream = g_resources.openFile(m_fileName);
        // The synchronous slot caches the whole file, so readAt hands out pointers into memory
        // instead of reading.
        if (!next->async)
            slot->stream->cache();
        next->slots[i] = std::move(slot);
    }
    return next;
}

void SpriteManager::reset()
{
    try {
        // On failure an empty Source replaces the old one, and the sprite count and index go with
        // it.
        m_source.store(openSlots(*source()), std::memory_order_release);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", m_fileName, e.what());
        m_source.store(std::make_shared<const Source>(), std::memory_order_release);
    }
}

int SpriteManager::getOpenSlots() const
{
    // Counts the slots of the Source current now: 1 in synchronous mode, since the other entries
    // stay null.
    const auto current = source();
    return static_cast<int>(std::count_if(current->slots.begin(), current->slots.end(),
                                          [](const std::unique_ptr<Slot>& slot) { return slot != nullptr; }));
}

bool SpriteManager::loadSpr(std::string file)
{
    // State is cleared before the files are looked for, so a failed load reports no signature or
    // sprites.
    m_signature = 0;
    m_spritesCount = 0;
    m_isCwm = false;
    m_loaded = false;

    // The cwm file wins when both exist: "things" looks for "things.cwm" before "things.spr".
    std::string cwm = file;
    if (!g_resources.isFileType(cwm, "cwm"))
        cwm += ".cwm";
    if (g_resources.fileExists(cwm)) {
        m_isCwm = true;
        return loadCwmFile(cwm);
    }
    if (!g_resources.isFileType(file, "spr"))
        file += ".spr";
    if (!g_resources.fileExists(file))
        return false;
    return loadSprFile(file);
}

bool SpriteManager::loadSprFile(const std::string& file)
{
    m_fileName = file;
    try {
        // The slots are opened from an empty header, then slot 0's stream supplies the fields;
        // nothing is published until the header has been read.
        Source header;
        const auto next = openSlots(header);
        FileStream& in = *next->slots[0]->stream;
        in.seek(0);
        m_signature = in.getU32();
        // Example: without wide ids the header is a 4-byte signature and a 2-byte count, so the
        // address table starts at byte 6 and sprite 3's address sits at 6 + 2 * 4 = 14.
        m_spritesCount = g_assetContext.getFeature(Qln::FeatureWideSpriteIds) ? in.getU32() : in.getU16();
        next->spritesCount = m_spritesCount;
        next->dataOffset = in.tell();
        // Replaces the previous Source whole; readers still holding it finish with its streams.
        m_source.store(next, std::memory_order_release);
    } catch (const std::exception& e) {
        m_source.store(std::make_shared<const Source>(), std::memory_order_release);
        g_logger.error("Failed to load sprites from '{}': {}", file, e.what());
        return false;
    }
    m_loaded = true;
    g_lua.callGlobalField("g_sprites", "onLoadSpr", file);
    return true;
}

bool SpriteManager::loadCwmFile(const std::string& file)
{
    // The entries of the previous file go; a failure leaves no sprite to read.
    m_source.store(std::make_shared<const Source>(), std::memory_order_release);
    if (g_assetContext.getSpriteSize() <= 32) {
        g_logger.error("Change your sprite size to 64x64 or larger for CWM support '{}'", file);
        return false;
    }
    m_fileName = file;
    try {
        Source header;
        header.cwm = true;
        const auto next = openSlots(header);
        FileStream& in = *next->slots[0]->stream;
        in.seek(0);
        // Only version 1 is read; this and every later failure return with the empty Source stored
        // above.
        if (in.getU8() != 1) {
            g_logger.error("Invalid CWM file version - {}", file);
            return false;
        }
        m_spritesCount = in.getU16();
        const uint32_t entryCount = in.getU32();
        auto entries = std::make_shared<CwmIndex>();
        for (uint32_t i = 0; i < entryCount; ++i) {
            CwmEntry entry;
            entry.offset = in.getU32();
            entry.size = in.getU32();
            entry.text = in.getString();
            // A text without a leading number throws and fails the whole load; a later entry with
            // the same id replaces an earlier one in the map.
            entry.id = decimalId(entry.text);
            (*entries)[static_cast<uint32_t>(entry.id)] = std::move(entry);
        }
        // Entry offsets count from the end of the index.
        next->dataOffset = in.tell();
        next->spritesCount = m_spritesCount;
        if (m_spritesCount == 0) {
            g_logger.error("Failed to load sprites from '{}' - no sprites", file);
            return false;
        }
        next->entries = std::move(entries);
        m_source.store(next, std::memory_order_release);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", file, e.what());
        return false;
    }
    m_loaded = true;
    g_lua.callGlobalField("g_sprites", "onLoadCWMSpr", file);
    return true;
}

void SpriteManager::unload()
{
    m_signature = 0;
    m_spritesCount = 0;
    // Keeps the cwm flag, index and data offset but no slots and no count, so every request
    // returns no image; a later reset reopens slots with this header.
    auto empty = std::make_shared<Source>();
    const auto current = source();
    empty->cwm = current->cwm;
    empty->entries = current->entries;
    empty->dataOffset = current->dataOffset;
    m_source.store(std::move(empty), std::memory_order_release);
}

SpriteManager::SlotHold::~SlotHold()
{
    // Storing 2 frees the slot; m_owner keeps the Source, and with it this lock word, alive until
    // after this store even when a reload has published a new Source.
    if (m_lock)
        m_lock->store(2, std::memory_order_release);
}

SpriteManager::SlotHold SpriteManager::holdSlot()
{
    SlotHold hold;
    const auto current = source();
    if (current->slots.empty())
        return hold;
    // The low 16 bits of the thread id pick the slot as getSpriteImage does, so the hold covers
    // that thread's requests. Two threads can share a slot: with 4 slots, ids 5 and 9 both take
    // slot 1.
    const size_t index = current->async ? static_cast<uint16_t>(stdext::currentThreadId()) % current->slots.size() : 0;
    Slot* slot = current->slots[index].get();
    // The exchange both tests and takes the lock; a prior 1 means another thread has it and the
    // hold stays empty.
    if (!slot || slot->lock.exchange(1, std::memory_order_acquire) == 1)
        return hold;
    hold.m_lock = &slot->lock;
    hold.m_owner = current;
    return hold;
}

ImagePtr SpriteManager::getSpriteImage(uint32_t id, bool& busy)
{
    // With protobuf assets, ids go to the sprite sheets and this file's slots are not used.
    if (g_assetContext.isUsingProtobuf())
        return g_spriteAppearances.getSpriteImage(static_cast<int>(id), busy);

    // The local shared pointer keeps the slot and its stream alive for the whole read, even if a
    // reload publishes a new Source.
    const auto current = source();
    if (current->slots.empty())
        return nullptr;
    const size_t index = current->async ? static_cast<uint16_t>(stdext::currentThreadId()) % current->slots.size() : 0;
    Slot* slot = current->slots[index].get();
    if (!slot)
        return nullptr;
    // busy is only ever set here, never cleared, so its value before the call carries through
    // otherwise.
    if (slot->lock.exchange(1, std::memory_order_acquire) == 1) {
        busy = true;
        return nullptr;
    }

    ImagePtr image;
    try {
        // One buffer per thread, reused across requests; readAt results point into it when the
        // stream is not cached.
        thread_local std::vector<uint8_t> buffer;
        FileStream& stream = *slot->stream;
        if (current->cwm) {
            // The cwm lookup uses the id as given, with no check against 0 or the sprite count.
            const auto it = current->entries ? current->entries->find(id) : CwmIndex::const_iterator{};
            if (current->entries && it != current->entries->end()) {
                const CwmEntry& entry = it->second;
                // The PNG's bytes are passed on before any further read could reuse the buffer.
                const uint8_t* png = readAt(stream, uint64_t{current->dataOffset} + entry.offset, entry.size, buffer);
                image = Image::loadPNG(std::string_view(reinterpret_cast<const char*>(png), entry.size));
            }
        } else if (id != 0 && id <= current->spritesCount) {
            // An id past the count would read pixel data as an address.
            const uint8_t* addressBytes = readAt(stream, current->dataOffset + uint64_t{id - 1} * 4, 4, buffer);
            // The record's 4-byte little-endian address, built from two 16-bit halves.
            const uint32_t address =
                stdext::loadLE<uint16_t>(addressBytes) | uint32_t{stdext::loadLE<uint16_t>(addressBytes + 2)} << 16;
            // Address 0 marks an empty record: no image and no error.
            if (address != 0) {
                // Of the record's 5-byte head only the 16-bit data size at byte 3 is used, and it
                // is copied out before the next readAt overwrites the buffer.
                const uint8_t* head = readAt(stream, uint64_t{address}, 5, buffer);
                const uint16_t dataSize = stdext::loadLE<uint16_t>(head + 3);
                const uint8_t* data = readAt(stream, uint64_t{address} + 5, dataSize, buffer);
                // Example: with no alpha feature, a run of 10 coloured pixels takes 30 data bytes,
                // against 40 with it.
                image = decodeRuns(data, dataSize, g_assetContext.getSpriteSize(),
                                   g_assetContext.getFeature(Qln::FeatureSpriteAlpha));
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        image = nullptr;
    }
    // Released after the try block, so an exception thrown mid-read never leaves the slot locked.
    slot->lock.store(2, std::memory_order_release);
    return image;
}
