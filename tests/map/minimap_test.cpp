#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "graphics/image.h"
#include "mapfixture.h"
#include "support/tempdir.h"

void PrintTo(const MinimapTile& tile, std::ostream* os)
{
    *os << "(" << int(tile.flags) << ", " << int(tile.color) << ", " << int(tile.speed) << ")";
}

namespace {

// A file written byte by byte, as a reader meets it.
class WymmWriter
{
public:
    explicit WymmWriter(uint16_t version = 1, const char* magic = "WYMM")
    {
        bytes.append(magic, 4);
        u16(22);
        u16(version);
        u32(0);
        u16(8);
        bytes += "WYMM 1.0";
    }
    WymmWriter& u8(uint8_t v)
    {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    WymmWriter& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    WymmWriter& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    // A record of the tile bytes given, compressed.
    WymmWriter& block(uint16_t x, uint16_t y, uint8_t z, const std::vector<uint8_t>& tiles)
    {
        std::vector<uint8_t> out(compressBound(static_cast<uLong>(tiles.size())));
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, tiles.data(), static_cast<uLong>(tiles.size()), 3);
        return raw(x, y, z, std::string(out.begin(), out.begin() + static_cast<long>(length)));
    }
    WymmWriter& raw(uint16_t x, uint16_t y, uint8_t z, const std::string& payload)
    {
        u16(x).u16(y).u8(z).u16(static_cast<uint16_t>(payload.size()));
        bytes += payload;
        return *this;
    }
    WymmWriter& end() { return u16(0xFFFF).u16(0xFFFF).u8(0xFF); }

    std::string bytes;
};

// A block's tile bytes with every tile set to the one given.
std::vector<uint8_t> filledTiles(MinimapTile tile)
{
    std::vector<uint8_t> tiles(MinimapBlock::TILE_BYTES);
    for (size_t i = 0; i < tiles.size(); i += 3) {
        tiles[i] = tile.flags;
        tiles[i + 1] = tile.color;
        tiles[i + 2] = tile.speed;
    }
    return tiles;
}

constexpr MinimapTile SEEN_RED{MinimapTileWasSeen, 180, 10};
constexpr MinimapTile NO_TILE{MinimapTileNotPathable | MinimapTileNotWalkable, 255, 10};

} // namespace

class MinimapTest : public MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(m_root.str(), false));
    }

    std::string fileBytes(const std::string& name) const { return readRealFile(m_root.path() / name); }
    bool loggedContaining(const std::string& text) const
    {
        for (const std::string& line : logged(Fw::LogError))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(MinimapTest, UpdateTileStoresWhatTheTileHolds)
{
    const Position bare(70, 70, 7);
    g_minimap.updateTile(bare, nullptr);
    EXPECT_TRUE(g_minimap.hasBlock(bare)) << "a missing tile differs from the default";
    EXPECT_EQ(g_minimap.getTile(bare), NO_TILE);

    struct Case
    {
        std::vector<uint16_t> items;
        MinimapTile expected;
    };
    const Case cases[] = {
        {{GROUND}, {MinimapTileWasSeen, 12, 15}},
        {{SLOW_GROUND}, {MinimapTileWasSeen, 255, 255}},
        {{GROUND, WALL}, {MinimapTileWasSeen | MinimapTileNotWalkable, 40, 15}},
        {{GROUND, BLOCKING}, {MinimapTileWasSeen | MinimapTileNotWalkable | MinimapTileNotPathable, 12, 15}},
        {{PLAIN}, {MinimapTileWasSeen | MinimapTileNotWalkable, 255, 10}},
    };
    int x = 200;
    for (const Case& c : cases) {
        const Position pos(x++, 300, 7);
        for (const uint16_t id : c.items)
            g_map.addThing(item(id), pos);
        EXPECT_EQ(g_minimap.getTile(pos), c.expected) << "first item " << c.items.front();
    }
    // Batched, as the tile descriptions put their items down: nothing reaches the minimap
    // until the outermost batch ends, and then the same as item by item.
    x = 200;
    for (const Case& c : cases) {
        const Position pos(x++, 400, 7);
        {
            const Map::MinimapBatch outer;
            {
                const Map::MinimapBatch inner;
                for (const uint16_t id : c.items)
                    g_map.addThing(item(id), pos);
            }
            EXPECT_EQ(g_minimap.getTile(pos), MinimapTile{}) << "inside a batch, first item " << c.items.front();
        }
        EXPECT_EQ(g_minimap.getTile(pos), c.expected) << "batched, first item " << c.items.front();
    }
    EXPECT_TRUE(g_minimap.findBlock(Position(200, 300, 7))->wasSeen());

    EXPECT_EQ(g_minimap.getTile(Position(5000, 5000, 7)), MinimapTile{}) << "no block: the default";
    g_minimap.updateTile(Position(10, 10, 16), nullptr);
    EXPECT_FALSE(g_minimap.hasBlock(Position(10, 10, 16)));
    EXPECT_EQ(g_minimap.getTile(Position(10, 10, 16)), MinimapTile{}) << "above the highest floor";
    EXPECT_FALSE(g_minimap.osvConhecido(Position(5000, 5000, 7)));
    EXPECT_FALSE(g_minimap.osvConhecido(bare)) << "no colour";
    EXPECT_TRUE(g_minimap.osvConhecido(Position(200, 300, 7)));
}

// The minimap remembers the block it wrote last and leaves a square alone that is stored as
// it is: a square of another block or floor, or one that changed, must still be written, and
// into its own block.
TEST_F(MinimapTest, UpdatesReachTheirOwnBlockWhateverCameBefore)
{
    const MinimapTile ground{MinimapTileWasSeen, 12, 15};
    const MinimapTile wall{MinimapTileWasSeen | MinimapTileNotWalkable, 40, 15};
    const Position a(100, 100, 7);
    const Position b(200, 100, 7); // another block
    const Position c(100, 100, 6); // the same key on another floor
    struct Step
    {
        const char* what;
        Position pos;
        std::vector<uint16_t> items; // the square's things; none: no tile
    };
    const std::vector<Step> steps = {
        {"a first", a, {GROUND}},
        {"b in another block", b, {GROUND, WALL}},
        {"a changed after b", a, {GROUND, WALL}},
        {"b as it is", b, {GROUND, WALL}},
        {"c on another floor", c, {GROUND}},
        {"a back to ground after c", a, {GROUND}},
        {"b without a tile", b, {}},
        {"c as it is", c, {GROUND}},
    };
    std::map<std::pair<int, int>, MinimapTile> expected;
    for (const Step& step : steps) {
        g_map.cleanTile(step.pos);
        for (const uint16_t id : step.items)
            g_map.getOrCreateTile(step.pos)->addThing(item(id));
        g_minimap.updateTile(step.pos, g_map.getTile(step.pos));
        expected[{step.pos.x, step.pos.z}] = step.items.empty() ? NO_TILE : step.items.size() == 1 ? ground : wall;
        for (const Position& pos : {a, b, c}) {
            const auto it = expected.find({pos.x, pos.z});
            EXPECT_EQ(g_minimap.getTile(pos), it == expected.end() ? MinimapTile{} : it->second)
                << step.what << ": " << pos.toString();
        }
    }

    // After a clean the remembered block is gone with the tables: the same square comes back.
    g_minimap.clean();
    g_minimap.updateTile(a, g_map.getTile(a));
    EXPECT_EQ(g_minimap.getTile(a), ground);
    EXPECT_TRUE(g_minimap.findBlock(a)->wasSeen());
}

TEST_F(MinimapTest, MustUpdateFollowsColourChangesOnly)
{
    const Position pos(100, 100, 7);
    g_map.addThing(item(GROUND), pos);
    MinimapBlock* block = g_minimap.findBlock(pos).get();
    block->update();
    ASSERT_FALSE(block->mustUpdate());
    ASSERT_TRUE(block->getTexture()) << "a coloured tile gives a texture";
    g_map.addThing(item(PLAIN), pos);
    EXPECT_FALSE(block->mustUpdate()) << "same colour";
    g_map.addThing(item(WALL), pos);
    EXPECT_TRUE(block->mustUpdate());
    block->update();
    EXPECT_EQ(block->getImage()->getSize(), Size(64, 64));
    const uint8_t* pixel = block->getImage()->getPixelData();
    EXPECT_EQ(pixel[3], 255) << "black where no colour";
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0);

    g_minimap.clean();
    g_minimap.updateTile(pos, nullptr);
    g_minimap.findBlock(pos)->update();
    EXPECT_FALSE(g_minimap.findBlock(pos)->getTexture()) << "no colour, no texture";
}

// A tile description cleans its square and puts its items down inside one batch: the minimap
// hears of the square once, as it ends up, so a square described as it was before is no
// colour change, and one described empty is a square without a tile.
TEST_F(MinimapTest, ACleanedSquareReachesTheMinimapOnceAsItEndsUp)
{
    const Position pos(100, 100, 7);
    g_map.addThing(item(GROUND), pos);
    g_map.addThing(item(GROUND), Position(101, 100, 7)); // keeps the block when pos's tile goes
    g_map.cleanTile(pos);
    ASSERT_FALSE(g_map.getTile(pos));
    const MinimapTile ground{MinimapTileWasSeen, 12, 15};
    ASSERT_EQ(g_minimap.getTile(pos), ground) << "a released tile leaves the minimap as it was";
    MinimapBlock* block = g_minimap.findBlock(pos).get();
    block->update();
    ASSERT_FALSE(block->mustUpdate());

    {
        const Map::MinimapBatch batch;
        g_map.cleanTile(pos);
        EXPECT_EQ(g_minimap.getTile(pos), ground) << "inside the batch";
        g_map.addThing(item(GROUND), pos);
    }
    EXPECT_EQ(g_minimap.getTile(pos), ground);
    EXPECT_FALSE(block->mustUpdate()) << "described as before: the same colour";

    g_map.cleanTile(pos);
    {
        const Map::MinimapBatch batch;
        g_map.cleanTile(pos);
    }
    EXPECT_EQ(g_minimap.getTile(pos), NO_TILE) << "described empty";
    EXPECT_TRUE(block->mustUpdate());
}

TEST_F(MinimapTest, AnEmptySaveIsTheHeaderAndTheEndRecord)
{
    // Blocks that were never seen (an image import) are not written.
    g_minimap.getBlock(Position(0, 0, 7)).getTile(Position(0, 0, 7)).color = 3;
    g_minimap.saveWymm("empty.wymm");
    const std::string expected = WymmWriter().end().bytes;
    ASSERT_EQ(expected.size(), 27u);
    EXPECT_EQ(fileBytes("empty.wymm"), expected);
}

TEST_F(MinimapTest, SaveAndLoadRoundTrip)
{
    const Position a(100, 130, 7);
    const Position b(1000, 65534, 0);
    const Position c(65535, 3, 15);
    g_map.addThing(item(GROUND), a);
    g_map.addThing(item(WALL), a);
    g_map.addThing(item(SLOW_GROUND), b);
    g_minimap.updateTile(c, nullptr);
    const MinimapTile tileA = g_minimap.getTile(a);
    const MinimapTile tileB = g_minimap.getTile(b);
    g_minimap.saveWymm("saved.wymm");
    EXPECT_GT(fileBytes("saved.wymm").size(), 27u);

    g_minimap.clean();
    ASSERT_FALSE(g_minimap.hasBlock(a));
    ASSERT_TRUE(g_minimap.loadWymm("saved.wymm"));
    EXPECT_EQ(g_minimap.getTile(a), tileA);
    EXPECT_EQ(g_minimap.getTile(b), tileB);
    EXPECT_EQ(g_minimap.getTile(c), NO_TILE);
    EXPECT_EQ(g_minimap.getTile(Position(a.x + 1, a.y, a.z)), MinimapTile{}) << "the rest of the block";
    EXPECT_TRUE(g_minimap.findBlock(a)->wasSeen());
    EXPECT_TRUE(g_minimap.findBlock(a)->mustUpdate());

    // Saving what was loaded gives the same file.
    g_minimap.saveWymm("again.wymm");
    EXPECT_EQ(fileBytes("again.wymm").size(), fileBytes("saved.wymm").size());
}

// Each record holds what compress2 at level 3 makes of its block's tiles, and the records of
// several blocks in one file come out alike, each on its own. Blocks of random bytes barely
// compress: their records, about 12 kB each, make a file of nearly 100 kB whose records straddle
// any piece of fixed size that a writer or reader handles at a time.
TEST_F(MinimapTest, SavedRecordsAreTheTilesCompressedAtLevelThree)
{
    std::vector<uint8_t> varied(MinimapBlock::TILE_BYTES);
    for (size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<uint8_t>((i * 7919 + i / 97) % 251);
    std::mt19937 random(5);
    const auto noise = [&random] {
        std::vector<uint8_t> tiles(MinimapBlock::TILE_BYTES);
        for (uint8_t& byte : tiles)
            byte = static_cast<uint8_t>(random());
        return tiles;
    };
    struct Block
    {
        Position corner;
        std::vector<uint8_t> tiles;
    };
    std::vector<Block> blocks = {
        {Position(64, 128, 5), filledTiles(SEEN_RED)}, {Position(0, 0, 6), varied}, {Position(128, 64, 7), varied}};
    // One block per floor: the file's order within a floor is the block table's.
    for (uint8_t z = 8; z <= 15; ++z)
        blocks.push_back({Position(64 * z, 64, z), noise()});
    WymmWriter expected;
    for (const auto& block : blocks) {
        MinimapBlock& stored = g_minimap.getBlock(block.corner);
        std::memcpy(stored.getTiles().data(), block.tiles.data(), block.tiles.size());
        stored.setWasSeen();
        expected.block(static_cast<uint16_t>(block.corner.x), static_cast<uint16_t>(block.corner.y), block.corner.z,
                       block.tiles);
    }
    g_minimap.saveWymm("records.wymm");
    EXPECT_EQ(fileBytes("records.wymm"), expected.end().bytes);
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadWymm("records.wymm"));
    for (const auto& block : blocks)
        EXPECT_EQ(
            std::memcmp(g_minimap.findBlock(block.corner)->getTiles().data(), block.tiles.data(), block.tiles.size()),
            0)
            << block.corner.z;
}

TEST_F(MinimapTest, BadHeadersFailWithTheirMessage)
{
    writeFile("magic.wymm", WymmWriter(1, "WYMX").end().bytes);
    writeFile("version.wymm", WymmWriter(2).end().bytes);
    struct Case
    {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"magic.wymm", "invalid WYMM file"}, Case{"version.wymm", "WYMM version not supported"},
                          Case{"missing.wymm", "failed to load WYMM minimap: "}}) {
        g_logger.clearHistory();
        EXPECT_FALSE(g_minimap.loadWymm(c.file)) << c.file;
        EXPECT_TRUE(loggedContaining("failed to load WYMM minimap: ")) << c.file;
        EXPECT_TRUE(loggedContaining(c.message)) << c.file;
    }
    EXPECT_FALSE(g_minimap.hasBlock(Position(0, 0, 7)));
}

TEST_F(MinimapTest, BadRecordsStopTheLoadAndKeepEarlierBlocks)
{
    const std::vector<uint8_t> tiles = filledTiles(SEEN_RED);
    const std::vector<uint8_t> shortTiles(100, 1);
    struct Case
    {
        const char* name;
        std::string badRecord;
    };
    const auto record = [&](auto build) {
        WymmWriter w;
        w.bytes.clear();
        build(w);
        return w.bytes;
    };
    const Case cases[] = {
        {"floor above the highest", record([&](WymmWriter& w) { w.block(128, 0, 16, tiles); })},
        {"short decompression", record([&](WymmWriter& w) { w.block(128, 0, 7, shortTiles); })},
        {"not zlib data", record([&](WymmWriter& w) { w.raw(128, 0, 7, std::string(50, 'x')); })},
        // A compressed length beyond zlib's bound for one block, with the bytes present.
        {"oversized record", record([&](WymmWriter& w) { w.raw(128, 0, 7, std::string(20000, '\x55')); })},
        {"oversized by one", record([&](WymmWriter& w) { w.raw(128, 0, 7, std::string(12305, '\x55')); })},
        {"cut short", record([&](WymmWriter& w) { w.u16(128).u16(0).u8(7).u16(900).u8(1); })},
    };
    for (const Case& c : cases) {
        g_minimap.clean();
        WymmWriter file;
        file.block(64, 0, 7, tiles);
        file.bytes += c.badRecord;
        file.block(192, 0, 7, tiles).end();
        writeFile("bad.wymm", file.bytes);
        EXPECT_TRUE(g_minimap.loadWymm("bad.wymm")) << c.name;
        EXPECT_EQ(g_minimap.getTile(Position(64, 5, 7)), SEEN_RED) << c.name;
        EXPECT_NE(g_minimap.getTile(Position(130, 5, 7)), SEEN_RED) << c.name;
        EXPECT_FALSE(g_minimap.hasBlock(Position(192, 5, 7))) << c.name << ": reading stopped";
    }
}

TEST_F(MinimapTest, BlocksStartAtTheHeadersDataOffset)
{
    const std::vector<uint8_t> tiles = filledTiles(SEEN_RED);
    WymmWriter gap;
    gap.u32(0xDEADBEEF).block(64, 0, 7, tiles).end();
    gap.bytes[4] = 26; // past the four bytes after the text
    WymmWriter back;
    back.block(64, 0, 7, tiles).end();
    back.bytes[4] = 0; // the header read again as a record: bad data, which ends the load
    WymmWriter past;
    past.block(64, 0, 7, tiles).end();
    past.bytes[4] = static_cast<char>(past.bytes.size() + 1);
    struct Case
    {
        const char* name;
        const std::string& bytes;
        bool loads;
        bool block;
    };
    for (const Case& c : {Case{"gap", gap.bytes, true, true}, Case{"back", back.bytes, true, false},
                          Case{"past the end", past.bytes, false, false}}) {
        g_minimap.clean();
        g_logger.clearHistory();
        writeFile("offset.wymm", c.bytes);
        EXPECT_EQ(g_minimap.loadWymm("offset.wymm"), c.loads) << c.name;
        EXPECT_EQ(loggedContaining("failed to load WYMM minimap: "), !c.loads) << c.name;
        EXPECT_EQ(g_minimap.getTile(Position(64, 5, 7)) == SEEN_RED, c.block) << c.name;
    }
}

TEST_F(MinimapTest, ATruncatedHeaderOrRecordFails)
{
    // A record cut inside its position fields is a read error, not bad data.
    WymmWriter file;
    file.block(64, 0, 7, filledTiles(SEEN_RED)).u16(64);
    writeFile("cut.wymm", file.bytes);
    EXPECT_FALSE(g_minimap.loadWymm("cut.wymm"));
    EXPECT_TRUE(loggedContaining("failed to load WYMM minimap: "));
}

TEST_F(MinimapTest, ImageImportSkipsSeenTilesAndTheSkipColour)
{
    g_map.addThing(item(GROUND), Position(11, 20, 7));
    Image image(Size(4, 1));
    image.setPixel(0, 0, Color(255, 0, 0));     // red: index 180
    image.setPixel(1, 0, Color(255, 0, 0));     // onto a seen tile
    image.setPixel(2, 0, Color(0x33, 0, 0xcc)); // the skip colour
    image.setPixel(3, 0, Color(0, 0, 0, 0));    // transparent
    const std::vector<uint8_t> png = image.encodePNG();
    writeFile("import.png", std::string(png.begin(), png.end()));

    ASSERT_TRUE(g_minimap.loadImage("/import.png", Position(10, 20, 7), 0.f));
    EXPECT_EQ(g_minimap.getTile(Position(10, 20, 7)), (MinimapTile{0, 180, 10}));
    EXPECT_EQ(g_minimap.getTile(Position(11, 20, 7)), (MinimapTile{MinimapTileWasSeen, 12, 15}));
    EXPECT_EQ(g_minimap.getTile(Position(12, 20, 7)), MinimapTile{});
    EXPECT_EQ(g_minimap.getTile(Position(13, 20, 7)), MinimapTile{});

    // Half the colour factor halves the channels: 127 / 51 = 2 steps of red.
    ASSERT_TRUE(g_minimap.loadImage("/import.png", Position(10, 21, 7), 0.5f));
    EXPECT_EQ(g_minimap.getTile(Position(10, 21, 7)).color, 72);

    // An imported block is not saved until a tile is seen in it.
    ASSERT_TRUE(g_minimap.loadImage("/import.png", Position(640, 640, 7), 1.f));
    g_minimap.saveWymm("imported.wymm");
    g_minimap.clean();
    ASSERT_TRUE(g_minimap.loadWymm("imported.wymm"));
    EXPECT_FALSE(g_minimap.hasBlock(Position(640, 640, 7)));
    EXPECT_TRUE(g_minimap.hasBlock(Position(10, 20, 7)));

    EXPECT_FALSE(g_minimap.loadImage("/missing.png", Position(0, 0, 7), 1.f));
    EXPECT_TRUE(loggedContaining("failed to load WYMM minimap: "));
}

TEST_F(MinimapTest, TilePointFollowsTheDrawLayout)
{
    struct Case
    {
        Position pos;
        Rect rect;
        Position center;
        float scale;
        Point expected;
    };
    const Position centre(100, 100, 7);
    const Case cases[] = {
        // 64 x 64 pixels at scale 4: 16 tiles, the centre is tile 7 of them.
        {centre, Rect(0, 0, 64, 64), centre, 4.f, Point(30, 30)},
        {Position(101, 99, 7), Rect(0, 0, 64, 64), centre, 4.f, Point(34, 26)},
        {centre, Rect(10, 20, 64, 64), centre, 4.f, Point(40, 50)},
        // 50 pixels at scale 3: 16 tiles across (48 px, 1 px short each side), 17 down.
        {centre, Rect(0, 0, 50, 50), centre, 3.f, Point(23, 25)},
        {Position(100, 100, 6), Rect(0, 0, 64, 64), centre, 4.f, Point(-1, -1)},
        {centre, Rect::fromEdges(5, 5, 4, 10), centre, 4.f, Point(-1, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Minimap::getTilePoint(c.pos, c.rect, c.center, c.scale), c.expected)
            << c.pos.toString() << " in " << c.rect.width() << "x" << c.rect.height() << " at " << c.scale;
}
