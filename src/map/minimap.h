#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/geometry.h"
#include "core/spinlock.h"
#include "game/position.h"

class Image;
class Texture;
class Tile;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;
using TilePtr = std::shared_ptr<Tile>;

enum MinimapTileFlags : uint8_t
{
    MinimapTileWasSeen = 1,
    MinimapTileNotPathable = 2,
    MinimapTileNotWalkable = 4,
    // Read as blocking by the asynchronous path search; only files set it.
    MinimapTileBlocked = 8
};

// What the minimap remembers of one square: three bytes, in the file's order.
struct MinimapTile
{
    uint8_t flags = 0;
    // An index of the 8-bit palette; 255 for none.
    uint8_t color = 255;
    // The ground speed divided by 10, rounded up.
    uint8_t speed = 10;

    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    // Seen, not pathable or not walkable: the square was described once.
    bool wasSeen() const
    {
        return (flags & (MinimapTileWasSeen | MinimapTileNotPathable | MinimapTileNotWalkable)) != 0;
    }
    bool operator==(const MinimapTile&) const = default;
};
static_assert(sizeof(MinimapTile) == 3, "the file stores a block's tiles as they lie in memory");

// 64 x 64 minimap tiles of one floor and their picture.
class MinimapBlock
{
public:
    static constexpr int SIZE = 64;
    static constexpr size_t TILE_BYTES = SIZE * SIZE * sizeof(MinimapTile);

    static size_t indexOf(const Position& pos) { return static_cast<size_t>((pos.y % SIZE) * SIZE + pos.x % SIZE); }

    MinimapTile& getTile(const Position& pos) { return m_tiles[indexOf(pos)]; }
    const MinimapTile& getTile(const Position& pos) const { return m_tiles[indexOf(pos)]; }
    std::array<MinimapTile, SIZE * SIZE>& getTiles() { return m_tiles; }
    const std::array<MinimapTile, SIZE * SIZE>& getTiles() const { return m_tiles; }

    // Rebuilds the picture, and the texture when a tile has a colour, once a colour changed.
    void update();
    const TexturePtr& getTexture() const { return m_texture; }
    const ImagePtr& getImage() const { return m_image; }

    bool mustUpdate() const { return m_mustUpdate; }
    void setMustUpdate() { m_mustUpdate = true; }
    bool wasSeen() const { return m_wasSeen; }
    void setWasSeen() { m_wasSeen = true; }

private:
    std::array<MinimapTile, SIZE * SIZE> m_tiles{};
    TexturePtr m_texture;
    ImagePtr m_image;
    bool m_mustUpdate = true;
    // Holds data worth saving: a real tile was written or the file gave it.
    bool m_wasSeen = false;
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

// What the player has seen of the world, per floor in 64 x 64 blocks: a colour, a speed and
// three flags per square. The map store writes every changed tile here, the path searches read
// it beyond the aware range, the minimap widget draws it, and scripts save and load it as the
// "WYMM" file.
//
// Threads: everything runs on the logic task except the asynchronous path search, which reads
// on worker threads through getTileLocked. The spin lock guards the block tables and every
// write of tile bytes, so those reads never meet a half-written tile or a table being grown;
// the logic task's own reads take no lock.
class Minimap
{
public:
    static constexpr uint16_t FILE_VERSION = 1;

    // Every block of every floor goes.
    void clean();

    // Stores what the minimap keeps of the tile (none: not walkable, not pathable, no colour).
    // A result equal to the default tile creates no block.
    void updateTile(const Position& pos, const TilePtr& tile);

    // The default tile for a floor above the highest one or where no block exists. No lock:
    // logic task only.
    MinimapTile getTile(const Position& pos) const;
    // The tile read under the lock, with its block kept alive: for the worker threads.
    std::pair<MinimapBlockPtr, MinimapTile> getTileLocked(const Position& pos) const;
    bool hasBlock(const Position& pos) const;
    // The block holding the position, created when missing. The floor must not exceed the
    // highest one.
    MinimapBlock& getBlock(const Position& pos);
    MinimapBlockPtr findBlock(const Position& pos) const;

    // Whether the minimap knows a colour there.
    bool osvConhecido(const Position& pos) const { return getTileLocked(pos).second.color != 255; }

    // Draws the blocks of the centre's floor around the centre into the screen rectangle,
    // `scale` pixels per tile, over the background colour. Into the current draw pool.
    void draw(const Rect& screenRect, const Position& center, float scale, const Color& background);
    // The screen point of a tile's centre as draw places it; (-1, -1) off the centre's floor.
    static Point getTilePoint(const Position& pos, const Rect& screenRect, const Position& center, float scale);

    // Imports colours from a picture whose top-left pixel lies on `topLeft`, leaving tiles the
    // player has seen alone. False, with the reason logged, when the picture cannot be read.
    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    bool loadWymm(const std::string& fileName);
    void saveWymm(const std::string& fileName);

private:
    using BlockMap = absl::flat_hash_map<uint32_t, MinimapBlockPtr>;

    static uint32_t keyOf(const Position& pos)
    {
        return static_cast<uint32_t>(pos.y / MinimapBlock::SIZE) * 1024 +
               static_cast<uint32_t>(pos.x / MinimapBlock::SIZE);
    }
    static bool isInside(const Position& pos);
    class FileReader;
    // Reads block records up to the end record or the first bad one.
    void readBlocks(FileReader& reader);
    void rememberBlock(MinimapBlock* block, uint32_t key, uint8_t z);
    // Writes the tile, marking the picture for a rebuild when its colour changed. Under the
    // lock.
    static void storeTile(MinimapBlock& block, const Position& pos, const MinimapTile& tile);

    // One table per floor; floors above the configured highest one stay empty.
    std::array<BlockMap, 256> m_floors;
    mutable SpinLock m_lock;
    // The block updateTile found last: the map's readers update square after square of one
    // block. Logic task only; blocks are never moved, and clean drops the pointer with the
    // tables.
    MinimapBlock* m_lastUpdated = nullptr;
    uint32_t m_lastUpdatedKey = 0;
    uint8_t m_lastUpdatedFloor = 0;
};

extern Minimap g_minimap;
