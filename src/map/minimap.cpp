#include "map/minimap.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <zlib.h>

#include "assets/thingtype.h"
#include "core/filestream.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/bytes.h"
#include "core/stdext/exception.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "map/tile.h"

Minimap g_minimap;

namespace {

constexpr char MAGIC[4] = {'W', 'Y', 'M', 'M'};
constexpr char DESCRIPTION[] = "WYMM 1.0";
// zlib's compressBound for one block's tile bytes: the largest record a file may hold.
constexpr uLong COMPRESSED_BOUND = MinimapBlock::TILE_BYTES + (MinimapBlock::TILE_BYTES >> 12) +
                                   (MinimapBlock::TILE_BYTES >> 14) + (MinimapBlock::TILE_BYTES >> 25) + 13;
static_assert(COMPRESSED_BOUND == 12304);
constexpr uint16_t END_XY = 0xFFFF;
constexpr uint8_t END_Z = 0xFF;
// "#3300cc" in the palette: image pixels of this colour are not imported.
constexpr uint8_t IMAGE_SKIP_COLOR = 40;

uint8_t paletteIndex(int r, int g, int b) { return static_cast<uint8_t>((r / 51 * 6 + g / 51) * 6 + b / 51); }

// The screen layout shared by draw and getTilePoint.
struct View
{
    int w, h, tw, th;
    View(const Rect& rect, float scale)
        : w(rect.x2 - rect.x1 + 1), h(rect.y2 - rect.y1 + 1), tw(static_cast<int>(static_cast<float>(w) / scale)),
          th(static_cast<int>(std::ceil(static_cast<float>(h) / scale)))
    { }
};

} // namespace

// --- blocks ---------------------------------------------------------------------------------------

void MinimapBlock::update()
{
    if (!m_mustUpdate)
        return;
    auto image = std::make_shared<Image>(Size(SIZE, SIZE), 4);
    bool colored = false;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const uint8_t color = m_tiles[static_cast<size_t>(y * SIZE + x)].color;
            if (color != 255) {
                image->setPixel(x, y, Color::fromPaletteIndex(color, 1.f));
                colored = true;
            } else {
                image->setPixel(x, y, Color::black);
            }
        }
    m_image = image;
    // The texture keeps the image until the main thread uploads it.
    if (colored)
        m_texture = std::make_shared<Texture>(image, true, false);
    else
        m_texture = nullptr;
    m_mustUpdate = false;
}

// --- tiles ----------------------------------------------------------------------------------------

bool Minimap::isInside(const Position& pos)
{
    return pos.x >= 0 && pos.x <= 65535 && pos.y >= 0 && pos.y <= 65535 && pos.z <= g_gameConfig.getMapMaxZ();
}

void Minimap::clean()
{
    std::scoped_lock lock(m_lock);
    for (BlockMap& floor : m_floors)
        floor.clear();
    m_lastUpdated = nullptr;
}

MinimapTile Minimap::getTile(const Position& pos) const
{
    if (!isInside(pos))
        return {};
    const BlockMap& blocks = m_floors[pos.z];
    const auto it = blocks.find(keyOf(pos));
    return it == blocks.end() ? MinimapTile{} : it->second->getTile(pos);
}

std::pair<MinimapBlockPtr, MinimapTile> Minimap::getTileLocked(const Position& pos) const
{
    if (!isInside(pos))
        return {nullptr, MinimapTile{}};
    std::scoped_lock lock(m_lock);
    const BlockMap& blocks = m_floors[pos.z];
    const auto it = blocks.find(keyOf(pos));
    if (it == blocks.end())
        return {nullptr, MinimapTile{}};
    return {it->second, it->second->getTile(pos)};
}

bool Minimap::hasBlock(const Position& pos) const { return isInside(pos) && m_floors[pos.z].contains(keyOf(pos)); }

MinimapBlockPtr Minimap::findBlock(const Position& pos) const
{
    if (!isInside(pos))
        return nullptr;
    const BlockMap& blocks = m_floors[pos.z];
    const auto it = blocks.find(keyOf(pos));
    return it == blocks.end() ? nullptr : it->second;
}

MinimapBlock& Minimap::getBlock(const Position& pos)
{
    std::scoped_lock lock(m_lock);
    MinimapBlockPtr& block = m_floors[pos.z][keyOf(pos)];
    if (!block)
        block = std::make_shared<MinimapBlock>();
    return *block;
}

void Minimap::updateTile(const Position& pos, const TilePtr& tile)
{
    if (!isInside(pos))
        return;
    MinimapTile minimapTile;
    if (!tile) {
        minimapTile.flags = MinimapTileNotPathable | MinimapTileNotWalkable;
    } else {
        minimapTile.color = tile->getMinimapColorByte();
        minimapTile.flags = MinimapTileWasSeen;
        // The ground Tile::getGround and Tile::getGroundSpeed find, looked up once.
        const auto& things = tile->getThings();
        const ThingType* ground =
            things.empty() || things.front()->isCreature() ? nullptr : things.front()->getThingType();
        if (ground && !ground->isGround())
            ground = nullptr;
        if (tile->hasFlag(Tile::NotWalkable) || !ground)
            minimapTile.flags |= MinimapTileNotWalkable;
        if (tile->hasFlag(Tile::NotPathable))
            minimapTile.flags |= MinimapTileNotPathable;
        // A tenth of the speed, rounded up, in whole numbers: the same as ceil(speed / 10.0).
        const uint32_t speed = ground ? ground->getGroundSpeed() : 100;
        minimapTile.speed = static_cast<uint8_t>(std::min<uint32_t>((speed + 9) / 10, 255));
    }
    if (minimapTile == MinimapTile{})
        return;

    // The logic task is the only writer of the tables and of the tiles, so its own reads need
    // no lock: a square described as the minimap already has it (the player walks back over
    // what it has seen) changes nothing and takes no lock.
    const uint32_t key = keyOf(pos);
    if (!m_lastUpdated || m_lastUpdatedKey != key || m_lastUpdatedFloor != pos.z) {
        const BlockMap& blocks = m_floors[pos.z];
        const auto it = blocks.find(key);
        if (it == blocks.end()) {
            // One take of the lock for the block's creation and the write.
            std::scoped_lock lock(m_lock);
            MinimapBlockPtr& slot = m_floors[pos.z][key];
            slot = std::make_shared<MinimapBlock>();
            rememberBlock(slot.get(), key, pos.z);
            storeTile(*slot, pos, minimapTile);
            return;
        }
        rememberBlock(it->second.get(), key, pos.z);
    }
    MinimapBlock& block = *m_lastUpdated;
    if (block.wasSeen() && block.getTile(pos) == minimapTile)
        return;
    std::scoped_lock lock(m_lock);
    storeTile(block, pos, minimapTile);
}

void Minimap::rememberBlock(MinimapBlock* block, uint32_t key, uint8_t z)
{
    m_lastUpdated = block;
    m_lastUpdatedKey = key;
    m_lastUpdatedFloor = z;
}

void Minimap::storeTile(MinimapBlock& block, const Position& pos, const MinimapTile& tile)
{
    MinimapTile& stored = block.getTile(pos);
    if (stored.color != tile.color)
        block.setMustUpdate();
    stored = tile;
    block.setWasSeen();
}

// --- drawing --------------------------------------------------------------------------------------

void Minimap::draw(const Rect& screenRect, const Position& center, float scale, const Color& background)
{
    if (screenRect.x1 > screenRect.x2 || screenRect.y1 > screenRect.y2)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    const Rect oldClip = pool->getClipRect();
    pool->setClipRect(screenRect);

    const View view(screenRect, scale);
    const int left = center.x - (view.tw - 1) / 2;
    const int top = center.y - (view.th - 1) / 2;
    g_drawPool.addFilledRect(screenRect, background);

    const float blockSize = scale * static_cast<float>(MinimapBlock::SIZE);
    if (blockSize > 1.f && center.x >= 0 && center.x <= 65534 && center.y >= 0 && center.y <= 65534 &&
        center.z <= g_gameConfig.getMapMaxZ()) {
        const int ox = left % MinimapBlock::SIZE;
        const int oy = top % MinimapBlock::SIZE;
        const int startX = screenRect.x1 -
                           static_cast<int>((static_cast<int>(static_cast<float>(view.tw) * scale) - view.w) * 0.5) -
                           static_cast<int>(static_cast<float>(ox) * scale);
        const int startY = screenRect.y1 -
                           static_cast<int>((static_cast<int>(static_cast<float>(view.th) * scale) - view.h) * 0.5) -
                           static_cast<int>(static_cast<float>(oy) * scale);
        const int size = static_cast<int>(blockSize);

        float pixelY = static_cast<float>(startY);
        for (int tileY = top - oy; static_cast<int>(pixelY) < screenRect.y2 && tileY >= 0 && tileY <= 65535;
             tileY += MinimapBlock::SIZE, pixelY += blockSize) {
            float pixelX = static_cast<float>(startX);
            for (int tileX = left - ox; static_cast<int>(pixelX) < screenRect.x2 && tileX >= 0 && tileX <= 65535;
                 tileX += MinimapBlock::SIZE, pixelX += blockSize) {
                TexturePtr texture;
                {
                    // Under the lock: the table may grow and the tiles change on the logic task
                    // while a view is prepared elsewhere.
                    std::scoped_lock lock(m_lock);
                    const BlockMap& blocks = m_floors[center.z];
                    const auto it = blocks.find(keyOf(Position(tileX, tileY, center.z)));
                    if (it == blocks.end())
                        continue;
                    it->second->update();
                    texture = it->second->getTexture();
                }
                if (texture) {
                    const int px = static_cast<int>(pixelX);
                    const int py = static_cast<int>(pixelY);
                    g_drawPool.addTexturedRect(Rect::fromEdges(px, py, px + size - 1, py + size - 1), texture,
                                               Rect(0, 0, MinimapBlock::SIZE, MinimapBlock::SIZE), Color::white);
                }
            }
        }
    }
    pool->setClipRect(oldClip);
}

Point Minimap::getTilePoint(const Position& pos, const Rect& screenRect, const Position& center, float scale)
{
    if (screenRect.x1 > screenRect.x2 || screenRect.y1 > screenRect.y2 || pos.z != center.z)
        return Point(-1, -1);
    const View view(screenRect, scale);
    const int half = static_cast<int>(static_cast<int>(scale) * 0.5);
    // The centre square's column and row, in whole squares.
    const int centreColumn = (view.tw - 1) / 2;
    const int centreRow = (view.th - 1) / 2;
    const int x = static_cast<int>(static_cast<float>(centreColumn + pos.x - center.x) * scale) -
                  static_cast<int>((static_cast<int>(static_cast<float>(view.tw) * scale) - view.w) * 0.5) +
                  screenRect.x1 + half;
    const int y = static_cast<int>(static_cast<float>(centreRow + pos.y - center.y) * scale) -
                  static_cast<int>((static_cast<int>(static_cast<float>(view.th) * scale) - view.h) * 0.5) +
                  screenRect.y1 + half;
    return Point(x, y);
}

// --- image import ---------------------------------------------------------------------------------

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    if (colorFactor <= 0.01f)
        colorFactor = 1.f;
    try {
        const ImagePtr image = Image::load(fileName);
        if (!image)
            throw stdext::exception("unable to load image '{}'", fileName);
        const auto scaled = [colorFactor](uint8_t c) {
            return static_cast<uint8_t>(static_cast<int>(c / 255.f * colorFactor * 255.f) & 0xFF);
        };
        const int bpp = image->getBpp();
        const uint8_t* pixels = image->getPixelData();
        for (int j = 0; j < image->getHeight(); ++j)
            for (int i = 0; i < image->getWidth(); ++i) {
                const uint8_t* p = pixels + static_cast<size_t>((j * image->getWidth() + i) * bpp);
                if (bpp == 4 && p[3] == 0)
                    continue;
                const uint8_t index = paletteIndex(scaled(p[0]), scaled(p[1]), scaled(p[2]));
                if (index == IMAGE_SKIP_COLOR)
                    continue;
                const Position pos(topLeft.x + i, topLeft.y + j, topLeft.z);
                if (!isInside(pos))
                    continue;
                MinimapBlock& block = getBlock(pos);
                std::scoped_lock lock(m_lock);
                MinimapTile& tile = block.getTile(pos);
                if (tile.hasFlag(MinimapTileWasSeen))
                    continue;
                tile.color = index;
                tile.flags = 0;
                block.setMustUpdate();
            }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("failed to load WYMM minimap: {}", e.what());
        return false;
    }
}

// --- the WYMM file --------------------------------------------------------------------------------

namespace {

// The file passes through a window of this many bytes on the stack, in both directions: memory
// that a save or load takes afresh would be faulted in again on every call once the heap was
// trimmed between them, while the stack keeps its pages. A record never exceeds the window.
constexpr size_t FILE_WINDOW = 32 * 1024;
constexpr size_t RECORD_HEAD = 7;
static_assert(FILE_WINDOW >= RECORD_HEAD + COMPRESSED_BOUND);
constexpr uint16_t DATA_OFFSET = 4 + 2 + 2 + 4 + 2 + sizeof(DESCRIPTION) - 1;

// One deflate stream for every block of a save, reset between blocks: the same bytes as
// compress2 at level 3 (whose single call with the whole input is this one), without setting up
// and freeing its quarter megabyte of state once per block.
class BlockCompressor
{
public:
    BlockCompressor()
    {
        if (deflateInit(&m_stream, 3) != Z_OK)
            throw stdext::exception("unable to compress a block");
    }
    ~BlockCompressor() { deflateEnd(&m_stream); }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // The compressed length; `out` holds COMPRESSED_BOUND bytes.
    uLong compress(const MinimapBlock& block, uint8_t* out)
    {
        deflateReset(&m_stream);
        m_stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(block.getTiles().data()));
        m_stream.avail_in = MinimapBlock::TILE_BYTES;
        m_stream.next_out = out;
        m_stream.avail_out = COMPRESSED_BOUND;
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            throw stdext::exception("unable to compress a block");
        return m_stream.total_out;
    }

private:
    z_stream m_stream{};
};

// One inflate stream for every record of a load, reset between records. A record is good when
// it holds a whole stream of exactly one block's bytes, which is when uncompress would give Z_OK
// and that length. Decompressing in one step, inflate keeps no window.
class BlockDecompressor
{
public:
    BlockDecompressor()
    {
        if (inflateInit(&m_stream) != Z_OK)
            throw stdext::exception("unable to decompress a block");
    }
    ~BlockDecompressor() { inflateEnd(&m_stream); }
    BlockDecompressor(const BlockDecompressor&) = delete;
    BlockDecompressor& operator=(const BlockDecompressor&) = delete;

    bool decompress(const uint8_t* in, uint16_t length, uint8_t* tiles)
    {
        inflateReset(&m_stream);
        m_stream.next_in = const_cast<Bytef*>(in);
        m_stream.avail_in = length;
        m_stream.next_out = tiles;
        m_stream.avail_out = MinimapBlock::TILE_BYTES;
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.total_out == MinimapBlock::TILE_BYTES;
    }

private:
    z_stream m_stream{};
};

// Assembles the file in the window and writes it out whenever the next piece might not fit.
class FileWriter
{
public:
    explicit FileWriter(FileStream& file) : m_file(file) { }

    // Room for `count` bytes at cursor(), writing out what is assembled first when needed.
    uint8_t* reserve(size_t count)
    {
        if (FILE_WINDOW - m_used < count)
            flush();
        return m_data.data() + m_used;
    }
    void advance(size_t count) { m_used += count; }
    void put(const void* bytes, size_t count)
    {
        std::memcpy(reserve(count), bytes, count);
        advance(count);
    }
    void flush()
    {
        m_file.write(m_data.data(), static_cast<uint32_t>(m_used));
        m_used = 0;
    }

private:
    FileStream& m_file;
    std::array<uint8_t, FILE_WINDOW> m_data;
    size_t m_used = 0;
};

} // namespace

// Reads the file through the window, refilled from the file as the parse moves on; the
// failures are those of reading the whole file first, with the same messages.
class Minimap::FileReader
{
public:
    explicit FileReader(FileStream& file) : m_file(file) { }

    // `count` bytes at the cursor, or null when the file ends first.
    const uint8_t* take(size_t count)
    {
        if (m_end - m_pos < count && !fill(count))
            return nullptr;
        const uint8_t* bytes = m_data.data() + m_pos;
        m_pos += count;
        return bytes;
    }
    uint8_t getU8() { return *need(1); }
    uint16_t getU16() { return stdext::loadLE<uint16_t>(need(2)); }
    uint32_t getU32() { return stdext::loadLE<uint32_t>(need(4)); }
    void skipString()
    {
        const uint16_t length = getU16();
        if (length > FileStream::MaxStringLength)
            fail("[FileStream::getString] - Read failed because string is too big");
        if (length != 0 && !take(length))
            fail("[FileStream::getString] - Read failed");
    }
    void seek(uint32_t pos)
    {
        if (pos > m_file.size())
            fail("seek failed");
        if (pos >= m_start && pos - m_start <= m_end) {
            m_pos = pos - m_start;
            return;
        }
        m_file.seek(pos);
        m_start = pos;
        m_pos = m_end = 0;
    }

private:
    const uint8_t* need(size_t count)
    {
        const uint8_t* bytes = take(count);
        if (!bytes)
            fail("read failed");
        return bytes;
    }
    // Moves the unread bytes to the front and reads on until `count` of them are there.
    bool fill(size_t count)
    {
        const size_t left = m_end - m_pos;
        std::memmove(m_data.data(), m_data.data() + m_pos, left);
        m_start += static_cast<uint32_t>(m_pos);
        m_pos = 0;
        m_end = left;
        while (m_end < count) {
            const uint32_t got = m_file.read(m_data.data() + m_end, 1, static_cast<uint32_t>(FILE_WINDOW - m_end));
            if (got == 0)
                return false;
            m_end += got;
        }
        return true;
    }
    [[noreturn]] void fail(const char* message) const
    {
        throw stdext::exception("in file '{}': {}", m_file.name(), message);
    }

    FileStream& m_file;
    std::array<uint8_t, FILE_WINDOW> m_data;
    // The file offset of m_data[0]; the bytes up to m_end are read, those from m_pos unparsed.
    uint32_t m_start = 0;
    size_t m_pos = 0;
    size_t m_end = 0;
};

bool Minimap::loadWymm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.openFile(fileName);
        if (!file)
            throw stdext::exception("unable to open file");
        FileReader reader(*file);

        const uint8_t* magic = reader.take(4);
        if (!magic || std::memcmp(magic, MAGIC, 4) != 0)
            throw stdext::exception("invalid WYMM file");
        const uint16_t dataOffset = reader.getU16();
        const uint16_t version = reader.getU16();
        reader.getU32(); // flags
        if (version != FILE_VERSION)
            throw stdext::exception("WYMM version not supported");
        reader.skipString();
        reader.seek(dataOffset);

        readBlocks(reader);
        file->close();
        return true;
    } catch (const std::exception& e) {
        g_logger.error("failed to load WYMM minimap: {}", e.what());
        return false;
    }
}

void Minimap::readBlocks(FileReader& reader)
{
    std::array<uint8_t, MinimapBlock::TILE_BYTES> tiles;
    BlockDecompressor decompressor;
    for (;;) {
        const uint16_t x = reader.getU16();
        const uint16_t y = reader.getU16();
        const uint8_t z = reader.getU8();
        if ((x == END_XY && y == END_XY && z == END_Z) || z > g_gameConfig.getMapMaxZ())
            return;
        const Position pos(x, y, z);
        MinimapBlock& block = getBlock(pos);
        const uint16_t length = reader.getU16();
        // No block compresses beyond the bound: a longer record is bad data.
        const uint8_t* compressed = length <= COMPRESSED_BOUND ? reader.take(length) : nullptr;
        if (!compressed)
            return;
        if (!decompressor.decompress(compressed, length, tiles.data()))
            return;
        std::scoped_lock lock(m_lock);
        std::memcpy(block.getTiles().data(), tiles.data(), MinimapBlock::TILE_BYTES);
        block.setMustUpdate();
        block.setWasSeen();
    }
}

void Minimap::saveWymm(const std::string& fileName)
{
    try {
        BlockCompressor compressor;
        const FileStreamPtr file = g_resources.createFile(fileName);
        FileWriter writer(*file);

        uint8_t header[DATA_OFFSET];
        std::memcpy(header, MAGIC, 4);
        stdext::storeLE<uint16_t>(header + 4, DATA_OFFSET);
        stdext::storeLE<uint16_t>(header + 6, FILE_VERSION);
        std::memset(header + 8, 0, 4); // flags
        stdext::storeLE<uint16_t>(header + 12, sizeof(DESCRIPTION) - 1);
        std::memcpy(header + 14, DESCRIPTION, sizeof(DESCRIPTION) - 1);
        writer.put(header, sizeof(header));

        const uint8_t maxZ = g_gameConfig.getMapMaxZ();
        for (uint32_t z = 0; z <= maxZ; ++z) {
            for (const auto& [key, block] : m_floors[z]) {
                if (!block->wasSeen())
                    continue;
                // Compressed straight into the window, behind the record's head.
                uint8_t* record = writer.reserve(RECORD_HEAD + COMPRESSED_BOUND);
                const uLong length = compressor.compress(*block, record + RECORD_HEAD);
                stdext::storeLE<uint16_t>(record, static_cast<uint16_t>(key % 1024 * MinimapBlock::SIZE));
                stdext::storeLE<uint16_t>(record + 2, static_cast<uint16_t>(key / 1024 * MinimapBlock::SIZE));
                record[4] = static_cast<uint8_t>(z);
                stdext::storeLE<uint16_t>(record + 5, static_cast<uint16_t>(length));
                writer.advance(RECORD_HEAD + length);
            }
        }
        const uint8_t end[5] = {0xFF, 0xFF, 0xFF, 0xFF, END_Z};
        writer.put(end, sizeof(end));
        writer.flush();
        file->flush();
        file->close();
    } catch (const std::exception& e) {
        g_logger.error("failed to save WYMM minimap: {}", e.what());
    }
}
