#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/outfit.h"
#include "assets/thingtype.h"

// A creature race of the static data: scripts look monsters and bosses up by race or name.
struct RaceType
{
    uint32_t raceId = 0;
    std::string name;
    Outfit outfit;
    bool boss = false;
};

// The thing types of the running game (g_things): four tables, one per category, indexed by
// id. Every slot that no reader filled holds the one shared null thing type. Loads run on the
// logic thread; draw preparation reads the tables without a lock, so loading while the map
// is drawn is not supported.
class ThingTypeManager
{
public:
    // Creates the null thing type and gives each table the single entry 0.
    void init();
    // Empties the tables and releases the null thing type.
    void terminate();

    // Reads a dat file (".dat" is appended when missing) into fresh tables and raises
    // onLoadDat on g_things. Logs and returns false on any failure; the types read before
    // it stay.
    bool loadDat(std::string file);
    // With FeatureOldAssetFiles off: reads the appearance catalogue of a directory (its index
    // "catalog-content.json" names the catalogue file and the sprite sheets, which replace
    // those of g_spriteAppearances) into fresh tables. With FeatureOldAssetFiles on: lays the flags of
    // the catalogue file (".dat" appended when missing) over the items read from the dat file.
    // Logs and returns false on any failure; what was changed before it stays.
    bool loadAppearances(const std::string& path);
    // Reads the creature races of the static data the directory's index names.
    bool loadStaticData(const std::string& dir);
    // Applies the per-thing overrides of a markup file (".wyml" appended when missing).
    // Logs and returns false on failure; overrides applied before it stay.
    bool loadWyml(const std::string& file);

    // Changes whenever a load or a reset begins: a type pointer kept from an older generation
    // may point at a type that is gone or changed. Starts at 1.
    uint32_t getGeneration() const { return m_generation.load(std::memory_order_acquire); }

    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }

    // The type of that id, or the null type (with an error line when the id or category is
    // outside the tables).
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category) const;
    // The same test; no type (after the same error line) when outside the tables.
    ThingType* rawGetThingType(uint16_t id, ThingCategory category) const;
    // The whole table, null entries included. Throws stdext::exception for a category of 4
    // or more.
    const ThingTypeList& getThingTypes(ThingCategory category) const;
    // Every type of the table, in id order, whose flags hold the bit of attr.
    ThingTypeList findThingTypeByAttr(ThingAttr attr, ThingCategory category) const;
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }

    // The first race of that id, or an empty race.
    const RaceType& getRaceData(uint32_t raceId) const;
    // Every race whose name contains the text (letter case counts), in the static data's order.
    std::vector<RaceType> getRacesByName(const std::string& name) const;
    const std::vector<RaceType>& getRaces() const { return m_races; }

private:
    void newGeneration() { m_generation.fetch_add(1, std::memory_order_acq_rel); }
    void resetDatState();
    // Fills the four tables from the dat stream; throws on any error.
    void readDat(const FileStreamPtr& fin);
    bool inTable(uint16_t id, ThingCategory category) const;
    // The two modes of loadAppearances; both throw on any error.
    void readAppearances(const std::string& dir);
    void overlayAppearanceFlags(std::string file);

    std::array<ThingTypeList, ThingLastCategory> m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded = false;
    uint32_t m_datSignature = 0;
    uint16_t m_contentRevision = 0;
    std::atomic<uint32_t> m_generation{1};
};

extern ThingTypeManager g_things;
