#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "assets/spritesheet.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// The sprite sheets of the appearance catalogue (g_spriteAppearances). The thing-type manager
// registers them from the catalogue index; a sheet is decoded the first time one of its
// sprites is asked for and kept as RGBA.
//
// Worker threads building textures and the logic thread ask for sprites at once: a sheet's
// state word decides which thread decodes it, and the others report busy instead of waiting.
// The registered list is published whole, so a reader keeps the list it started with even
// when a new catalogue replaces it meanwhile.
class SpriteAppearances
{
public:
    SpriteAppearances();
    ~SpriteAppearances();

    // Room for that many sheets in the lists the catalogue loader builds.
    void reserveSheets(size_t count) { m_reserved = count; }
    size_t getReservedSheets() const { return m_reserved; }

    // Replaces the sheets (in registration order), the sprite count and the catalogue directory
    // (a sheet's file is read from the directory followed directly by its name).
    void setSheets(std::vector<SpriteSheetPtr> sheets, int spritesCount, std::string path);
    // No sheets, sprite count 0.
    void unload();

    int getSpritesCount() const;
    std::string getPath() const;
    std::vector<SpriteSheetPtr> getSheets() const;
    // The first registered sheet whose ids cover the id, or none.
    SpriteSheetPtr getSheetBySpriteId(int id) const;

    // Decodes the sheet unless it is decoded already; false while another thread decodes it,
    // when its file is missing (logged once), or when decoding failed (logged; tried again at
    // the next request).
    bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    // The sprite's pixels as a new image; none for id 0, an id no sheet covers, or a sheet that
    // cannot be had now (busy is set while another thread decodes it).
    ImagePtr getSpriteImage(int id, bool& busy);

    // Write the sprite, or the whole sheet that holds it, as a PNG file; nothing when there is
    // no such sprite or sheet. A file that cannot be written throws stdext::exception.
    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

private:
    struct Catalogue;
    std::shared_ptr<const Catalogue> catalogue() const;

    std::atomic<std::shared_ptr<const Catalogue>> m_catalogue;
    size_t m_reserved = 0;
};

extern SpriteAppearances g_spriteAppearances;
