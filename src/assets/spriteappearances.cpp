/*
 * Keeps the current sprite sheets as an immutable catalogue behind an atomic shared_ptr: setSheets
 * and unload swap in a new one, while each reader takes a snapshot that stays valid even if it is
 * replaced meanwhile. A lookup maps a sprite id to the sheet whose id range covers it. A sheet's
 * pixels are decoded on first use, with an atomic state so that a single caller does the work;
 * getSpriteImage then copies one sprite's rectangle into a new image, and the save helpers write a
 * sprite or a whole sheet as PNG.
 */
#include "assets/spriteappearances.h"

#include <algorithm>
#include <cstring>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/image.h"

SpriteAppearances g_spriteAppearances;

// One registered set of sheets. Catalogues list their sheets in ascending, disjoint id ranges;
// such a list is searched by halves, any other in registration order.
struct SpriteAppearances::Catalogue
{
    Catalogue(std::vector<SpriteSheetPtr> list, int count, std::string dir)
        : sheets(std::move(list)), spritesCount(count), path(std::move(dir))
    {
        // An empty or one-sheet list counts as ascending; ranges 1–100 then 101–200 pass, while
        // 1–100 then 100–200 fail and fall back to the scan.
        ascending = true;
        for (size_t i = 1; i < sheets.size() && ascending; ++i)
            ascending = sheets[i - 1]->firstId < sheets[i]->firstId && sheets[i - 1]->lastId < sheets[i]->firstId;
    }

    SpriteSheetPtr find(int id) const
    {
        // The scan returns the first registered sheet covering the id, so where ranges overlap the
        // earlier one wins.
        if (!ascending) {
            for (const SpriteSheetPtr& sheet : sheets)
                if (sheet->firstId <= id && id <= sheet->lastId)
                    return sheet;
            return nullptr;
        }
        // The last sheet starting at or before the id is the only one that can cover it.
        auto it = std::upper_bound(sheets.begin(), sheets.end(), id,
                                   [](int value, const SpriteSheetPtr& sheet) { return value < sheet->firstId; });
        // With first ids 1 and 101 and id 150, upper_bound lands at the end and stepping back
        // gives the sheet at 101, which covers 150 only if its lastId is at least 150.
        if (it == sheets.begin())
            return nullptr;
        --it;
        return id <= (*it)->lastId ? *it : nullptr;
    }

    std::vector<SpriteSheetPtr> sheets;
    // As passed in, not counted from the sheets.
    int spritesCount;
    // Prefix joined straight to each sheet's file name by loadSpriteSheet, with no separator
    // added.
    std::string path;
    bool ascending;
};

// Starting from an empty catalogue, catalogue() never yields null, so every getter works before
// the first setSheets.
SpriteAppearances::SpriteAppearances()
    : m_catalogue(std::make_shared<const Catalogue>(std::vector<SpriteSheetPtr>{}, 0, ""))
{ }

SpriteAppearances::~SpriteAppearances() = default;

std::shared_ptr<const SpriteAppearances::Catalogue> SpriteAppearances::catalogue() const
{
    // Acquire pairs with the release in setSheets, so the reader sees a fully built catalogue.
    return m_catalogue.load(std::memory_order_acquire);
}

void SpriteAppearances::setSheets(std::vector<SpriteSheetPtr> sheets, int spritesCount, std::string path)
{
    m_catalogue.store(std::make_shared<const Catalogue>(std::move(sheets), spritesCount, std::move(path)),
                      std::memory_order_release);
}

// Sheets already held by callers stay alive through their own shared pointers.
void SpriteAppearances::unload() { setSheets({}, 0, {}); }

int SpriteAppearances::getSpritesCount() const { return catalogue()->spritesCount; }

std::string SpriteAppearances::getPath() const { return catalogue()->path; }

std::vector<SpriteSheetPtr> SpriteAppearances::getSheets() const { return catalogue()->sheets; }

SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id) const { return catalogue()->find(id); }

bool SpriteAppearances::loadSpriteSheet(const SpriteSheetPtr& sheet)
{
    int state = SpriteSheet::NotLoaded;
    // Only the caller that moves NotLoaded to Loading does the work; any other returns at once,
    // true only when the sheet is already Loaded.
    if (!sheet->state.compare_exchange_strong(state, SpriteSheet::Loading))
        return state == SpriteSheet::Loaded;

    const std::string path = getPath() + sheet->file;
    if (!g_resources.fileExists(path)) {
        // Nothing will change until the next catalogue: no retries, no busy.
        sheet->state.store(SpriteSheet::Missing);
        g_logger.error("Failed to load single sprite sheet '{}': file not found", sheet->file);
        return false;
    }
    try {
        const std::string bytes = g_resources.readFileContents(path);
        auto pixels = std::make_unique_for_overwrite<uint8_t[]>(SpriteSheet::PixelBytes);
        spritesheet::decode(bytes, pixels.get());
        sheet->pixels = std::move(pixels);
        // Release makes the pixels visible to any thread that then sees Loaded.
        sheet->state.store(SpriteSheet::Loaded, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        // Unlike a missing file, a failed read or decode goes back to NotLoaded, so a later call
        // tries again.
        sheet->state.store(SpriteSheet::NotLoaded);
        g_logger.error("Failed to load single sprite sheet '{}': {}", sheet->file, e.what());
        return false;
    }
}

ImagePtr SpriteAppearances::getSpriteImage(int id, bool& busy)
{
    if (id == 0)
        return nullptr;
    try {
        const SpriteSheetPtr sheet = getSheetBySpriteId(id);
        if (!sheet)
            return nullptr;
        if (!loadSpriteSheet(sheet)) {
            // Set only when loading fails: true when another thread still holds the sheet in
            // Loading, so a later try may succeed; it is left untouched on success or when no
            // sheet covers the id.
            busy = sheet->state.load() == SpriteSheet::Loading;
            return nullptr;
        }

        const Size size = sheet->getSpriteSize();
        // Sprites lie row by row in the square sheet: with 12 per row, offset 25 sits in column 1,
        // row 2, one sprite width across and two heights down.
        const int perRow = SpriteSheet::Side / size.width();
        const int capacity = sheet->getCapacity();
        // Sixty-four bits, so the subtraction cannot overflow.
        const int64_t offset = int64_t{id} - sheet->firstId;
        if (offset < 0 || offset >= capacity) {
            g_logger.error("Sprite id {} is out of bounds for sheet {} (offset {}, max {})", id, sheet->file, offset,
                           capacity);
            return nullptr;
        }

        auto image = std::make_shared<Image>(size, 4);
        const size_t rowBytes = static_cast<size_t>(size.width()) * 4;
        const size_t x = static_cast<size_t>(offset % perRow) * size.width();
        const size_t y = static_cast<size_t>(offset / perRow) * size.height();
        uint8_t* out = image->getPixelData();
        for (int row = 0; row < size.height(); ++row)
            std::memcpy(out + row * rowBytes, sheet->pixels.get() + ((y + row) * SpriteSheet::Side + x) * 4, rowBytes);

        int clear = 0;
        // Only more than 4 pixels with alpha 0 mark the image as transparent: exactly 4 leave it
        // unmarked.
        for (size_t i = 3; i < image->getPixels().size(); i += 4)
            clear += out[i] == 0;
        image->setTransparentPixel(clear > 4);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    // busy is ignored: a sheet still loading elsewhere simply saves nothing.
    bool busy = false;
    if (const ImagePtr image = getSpriteImage(id, busy))
        image->savePNG(file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    if (id == 0)
        return;
    const SpriteSheetPtr sheet = getSheetBySpriteId(id);
    // A sheet that is missing, still loading or failing to decode saves nothing.
    if (!sheet || !loadSpriteSheet(sheet))
        return;
    Image image(Size(SpriteSheet::Side, SpriteSheet::Side), 4, sheet->pixels.get());
    image.savePNG(file);
}
