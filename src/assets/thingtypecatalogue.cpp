// The thing-type manager's catalogue loaders: the appearance catalogue with its sprite-sheet
// index, the feature-100 flag overlay, and the creature races of the static data.
#include <google/protobuf/arena.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

#include "assets/appearances.pb.h"
#include "assets/assetcontext.h"
#include "assets/spriteappearances.h"
#include "assets/staticdata.pb.h"
#include "assets/thingtypemanager.h"
#include "assets/typearena.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "core/updater.h"

namespace appearances = quillon::protobuf::appearances;
namespace staticdata = quillon::protobuf::staticdata;
using nlohmann::json;

namespace {

// Thing ids are 16 bits; a larger catalogue id has no slot.
constexpr uint32_t MaxThingId = 65535;

// The index is read from "catalog-content" directly inside dir, so dir must end with a separator.
// ".json" is added when isFileType rejects the name, and a malformed file makes json::parse throw
// to the caller's try.
json readIndex(const std::string& dir)
{
    std::string file = dir + "catalog-content";
    if (!ResourceManager::isFileType(file, "json"))
        file += ".json";
    return json::parse(g_resources.readFileContents(file));
}

// A file named by the index. It must stay inside the catalogue directory.
std::string fileOf(const json& entry)
{
    // at throws when the entry has no "file" key, and get throws when the value is not a string.
    std::string name = entry.at("file").get<std::string>();
    if (!updater::isSafeUpdateName(name))
        throw stdext::exception("invalid file name '{}' in the catalogue index", name);
    return name;
}

int numberOf(const json& entry, const char* key)
{
    const json& value = entry.at(key);
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!(d >= INT_MIN && d <= INT_MAX))
            throw stdext::exception("'{}' {} is out of range in the catalogue index", key, d);
        return static_cast<int>(d);
    }
    return value.get<int>();
}

// The message lives in the caller's arena, so the returned pointer is valid only while that arena
// exists.
template<typename Message> Message* parse(google::protobuf::Arena& arena, const std::string& bytes, const char* error)
{
    auto* message = google::protobuf::Arena::CreateMessage<Message>(&arena);
    if (!message->ParseFromString(bytes))
        throw stdext::exception(error);
    return message;
}

// Returns true, and logs the skip, for any id above 65535.
bool skipId(uint32_t id, ThingCategory category)
{
    if (id <= MaxThingId)
        return false;
    g_logger.error("Skipped {} appearance {}: thing ids are at most {}", thingCategoryName(category), id, MaxThingId);
    return true;
}

// A non-zero lookitem makes an item outfit: type 0 with the item in auxType, and addons and colors
// are ignored. Otherwise the looktype and addons are used, and colors only when the message has
// them.
Outfit outfitOf(const staticdata::Outfit& look)
{
    Outfit outfit;
    if (look.lookitem() != 0) {
        outfit.type = 0;
        outfit.auxType = static_cast<uint16_t>(look.lookitem());
        return outfit;
    }
    outfit.type = static_cast<uint16_t>(look.looktype());
    outfit.addons = static_cast<uint8_t>(look.lookaddons());
    if (look.has_colors()) {
        const staticdata::OutfitColors& colors = look.colors();
        outfit.setHead(static_cast<uint8_t>(colors.head()));
        outfit.setBody(static_cast<uint8_t>(colors.body()));
        outfit.setLegs(static_cast<uint8_t>(colors.legs()));
        outfit.setFeet(static_cast<uint8_t>(colors.feet()));
    }
    return outfit;
}

} // namespace

// Starts a new generation before either path runs. Any std::exception thrown while reading is
// logged and turns into false.
bool ThingTypeManager::loadAppearances(const std::string& path)
{
    newGeneration();
    try {
        if (g_assetContext.getFeature(Qln::FeatureOldAssetFiles))
            overlayAppearanceFlags(path);
        else
            readAppearances(path);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (Appearances): {}", path, e.what());
        return false;
    }
    return true;
}

// The path is taken by value so that ".dat" can be appended. Only the object list is read; the
// catalogue's outfits, effects and missiles are ignored here.
void ThingTypeManager::overlayAppearanceFlags(std::string file)
{
    if (!ResourceManager::isFileType(file, "dat"))
        file += ".dat";
    const std::string bytes = g_resources.readFileContents(file);
    google::protobuf::Arena arena;
    const auto* catalogue = parse<appearances::Appearances>(arena, bytes, "Couldn't parse appearances.dat.");
    // A null result is skipped as well as the shared null type.
    for (const appearances::Appearance& object : catalogue->object()) {
        if (skipId(object.id(), ThingCategoryItem))
            continue;
        ThingType* type = rawGetThingType(static_cast<uint16_t>(object.id()), ThingCategoryItem);
        // An id the dat file left empty holds the null type every empty slot shares.
        if (type && type != m_nullThingType.get())
            type->applyAppearanceFlags(object.flags());
    }
}

// Drops the loaded sprite sheets and then rebuilds them from the index. If "appearances" appears
// twice, the last entry is used. Entry types other than "appearances" and "sprite" are ignored.
void ThingTypeManager::readAppearances(const std::string& dir)
{
    g_spriteAppearances.unload();
    const json index = readIndex(dir);

    std::string catalogueFile;
    std::vector<SpriteSheetPtr> sheets;
    sheets.reserve(g_spriteAppearances.getReservedSheets());
    int64_t largestId = 0;
    for (const json& entry : index) {
        const std::string type = entry.at("type").get<std::string>();
        if (type == "appearances") {
            catalogueFile = fileOf(entry);
        } else if (type == "sprite") {
            const std::string file = fileOf(entry);
            const int spriteType = numberOf(entry, "spritetype");
            const int firstId = numberOf(entry, "firstspriteid");
            int lastId = numberOf(entry, "lastspriteid");
            // The limit is computed in 64 bits. Example: firstId 100 and a capacity of 400 give
            // 499, so a lastId of 600 is clamped to 499.
            const int64_t capacity = int64_t{firstId} + spritesheet::capacity(spriteType) - 1;
            if (lastId > capacity) {
                g_logger.debug("Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}", file, lastId,
                               capacity, capacity);
                lastId = static_cast<int>(capacity);
            }
            sheets.push_back(std::make_shared<SpriteSheet>(firstId, lastId, spriteType, file));
            largestId = std::max<int64_t>(largestId, lastId);
        }
    }
    // The id bound is the largest last id plus one, capped at INT_MAX.
    g_spriteAppearances.setSheets(std::move(sheets), static_cast<int>(std::min<int64_t>(largestId + 1, INT_MAX)), dir);

    // Without an "appearances" entry this reads the directory itself, which fails.
    const std::string bytes = g_resources.readFileContents(dir + catalogueFile);
    google::protobuf::Arena arena;
    const auto* catalogue = parse<appearances::Appearances>(arena, bytes, "Couldn't parse appearances lib.");

    const ThingTypeLoad load;
    // The array is indexed by category value, so its order must follow the ThingCategory
    // numbering.
    const google::protobuf::RepeatedPtrField<appearances::Appearance>* lists[] = {
        &catalogue->object(), &catalogue->outfit(), &catalogue->effect(), &catalogue->missile()};
    for (uint8_t category = 0; category < ThingLastCategory; ++category) {
        const auto thingCategory = static_cast<ThingCategory>(category);
        // The largest valid id is found first so the table is sized once. Ids that are absent keep
        // the shared null type, and an empty list leaves a table with a single null slot.
        uint32_t largest = 0;
        for (const appearances::Appearance& appearance : *lists[category])
            if (appearance.id() <= MaxThingId)
                largest = std::max(largest, appearance.id());
        ThingTypeList& table = m_thingTypes[category];
        table.assign(largest + 1, m_nullThingType);
        for (const appearances::Appearance& appearance : *lists[category]) {
            if (skipId(appearance.id(), thingCategory))
                continue;
            ThingTypePtr type = load.newType();
            type->unserializeAppearance(static_cast<uint16_t>(appearance.id()), thingCategory, appearance);
            // If an id appears twice, the later entry replaces the earlier one.
            table[appearance.id()] = std::move(type);
        }
    }
    // Reached only when every category was read without an exception.
    m_datLoaded = true;
}

// The last "staticdata" entry wins. With none, file stays empty and the directory itself is read,
// which fails into the catch.
bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        std::string file;
        for (const json& entry : readIndex(dir))
            if (entry.at("type").get<std::string>() == "staticdata")
                file = fileOf(entry);
        const std::string bytes = g_resources.readFileContents(dir + file);
        google::protobuf::Arena arena;
        const auto* data = parse<staticdata::Staticdata>(arena, bytes, "Couldn't parse staticdata lib.");

        // The old races are cleared only after the new data has parsed, so a read or parse failure
        // keeps them. Monsters go in first, then bosses, each marked by the boss flag.
        m_races.clear();
        m_races.reserve(static_cast<size_t>(data->monsters_size() + data->bosses_size()));
        for (const bool boss : {false, true})
            for (const staticdata::Creature& creature : boss ? data->bosses() : data->monsters())
                m_races.push_back({creature.raceid(), creature.name(), outfitOf(creature.outfit()), boss});
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (StaticData): {}", dir, e.what());
        return false;
    }
    return true;
}

// Linear search that returns the first race with the id. An unknown id returns a reference to one
// default RaceType shared by all callers.
const RaceType& ThingTypeManager::getRaceData(uint32_t raceId) const
{
    static const RaceType none;
    const auto it =
        std::find_if(m_races.begin(), m_races.end(), [&](const RaceType& race) { return race.raceId == raceId; });
    return it != m_races.end() ? *it : none;
}

// Case-sensitive substring match; an empty name matches every race.
std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& name) const
{
    std::vector<RaceType> found;
    for (const RaceType& race : m_races)
        if (race.name.find(name) != std::string::npos)
            found.push_back(race);
    return found;
}
