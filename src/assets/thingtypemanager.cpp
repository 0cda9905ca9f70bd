/*
 * Keeps the four per-category thing-type tables, filled from a dat file and changed by markup
 * overrides, and hands types out by id and category. init must run first, because it creates the
 * shared null type that readDat puts into every slot no record fills. Every load and reset first
 * bumps the generation counter, so holders of older type pointers can tell that the tables
 * changed. loadDat resets the dat state, reads the tables, marks the dat loaded and only then
 * notifies scripts. loadWyml changes only types that a read already put in place.
 */
#include "assets/thingtypemanager.h"

#include <algorithm>
#include <cstddef>

#include "assets/datcursor.h"
#include "assets/typearena.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/cast.h"
#include "core/wyml/wymldocument.h"
#include "script/luabinder.h"

ThingTypeManager g_things;

// The generation is bumped before anything is replaced. Each table keeps only slot 0, and that
// slot holds the null type.
void ThingTypeManager::init()
{
    newGeneration();
    m_nullThingType = std::make_shared<ThingType>();
    for (ThingTypeList& table : m_thingTypes)
        table.assign(1, m_nullThingType);
    resetDatState();
}

void ThingTypeManager::terminate()
{
    newGeneration();
    for (ThingTypeList& table : m_thingTypes)
        table.clear();
    m_races.clear();
    m_nullThingType.reset();
    resetDatState();
}

void ThingTypeManager::resetDatState()
{
    m_datLoaded = false;
    m_datSignature = 0;
    m_contentRevision = 0;
}

bool ThingTypeManager::loadDat(std::string file)
{
    // The dat state is cleared before reading. If the read fails, isDatLoaded stays false,
    // although the tables keep the types read so far.
    newGeneration();
    resetDatState();
    try {
        if (!g_resources.isFileType(file, "dat"))
            file += ".dat";
        const FileStreamPtr fin = g_resources.openFile(file);
        fin->cache();
        readDat(fin);
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }
    m_datLoaded = true;
    // Scripts hear onLoadDat only after a read that succeeded.
    g_lua.callGlobalField("g_things", "onLoadDat", file);
    return true;
}

void ThingTypeManager::readDat(const FileStreamPtr& fin)
{
    DatCursor in(*fin);
    // The first 32-bit word is the signature. The content revision is its low 16 bits: a signature
    // of 0x00010203 gives revision 0x0203.
    m_datSignature = in.u32();
    m_contentRevision = static_cast<uint16_t>(m_datSignature);

    // Slots start empty and take their type as it is read; the ids without a record, and on
    // a failure every slot not yet read, hold the null type.
    const auto fillEmpty = [&] {
        for (ThingTypeList& table : m_thingTypes)
            for (ThingTypePtr& slot : table)
                if (!slot)
                    slot = m_nullThingType;
    };
    try {
        // The four counts come first, in category order, before any record. Each table is sized
        // count + 1, so the id equal to count is still a valid index. A count of 500 gives 501
        // slots: ids 1 to 500, or 100 to 500 for items.
        for (ThingTypeList& table : m_thingTypes) {
            const uint16_t count = in.u16();
            table.clear();
            table.resize(static_cast<size_t>(count) + 1);
        }
        const ThingTypeLoad load;
        for (uint8_t category = 0; category < ThingLastCategory; ++category) {
            ThingTypeList& table = m_thingTypes[category];
            // Item ids below 100 have no record.
            const size_t firstId = category == ThingCategoryItem ? 100 : 1;
            // Records follow category by category, each category in rising id order. The cursor is
            // shared, so this order must match the file.
            for (size_t id = firstId; id < table.size(); ++id) {
                ThingTypePtr type = load.newType();
                load.keepSprites(type->unserialize(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), in,
                                                   load.spriteRoom(), load.arena()));
                table[id] = std::move(type);
            }
        }
    } catch (...) {
        // On failure, the slots not yet read get the null type before the error goes on. This
        // keeps getThingType from ever handing out an empty pointer.
        fillEmpty();
        throw;
    }
    fillEmpty();
}

bool ThingTypeManager::loadWyml(const std::string& fileName)
{
    newGeneration();
    std::string file = fileName;
    try {
        if (!g_resources.isFileType(file, "wyml"))
            file += ".wyml";
        const WYMLDocumentPtr doc = WYMLDocument::parseFile(file);
        for (const WYMLNodePtr& categoryNode : doc->children()) {
            const std::string& tag = categoryNode->tag();
            ThingCategory category;
            // Only these four tags are accepted. Any other top-level tag aborts the whole file,
            // and overrides applied before it stay.
            if (tag == "items")
                category = ThingCategoryItem;
            else if (tag == "creatures")
                category = ThingCategoryCreature;
            else if (tag == "effects")
                category = ThingCategoryEffect;
            else if (tag == "missiles")
                category = ThingCategoryMissile;
            else
                throw WYMLException(categoryNode, "not a valid thing category");

            for (const WYMLNodePtr& idNode : categoryNode->children()) {
                // The child's tag is the thing id.
                const auto id = stdext::checked_cast<unsigned short>(idNode->tag());
                // An id outside the table is logged and yields no type, which the next test
                // rejects.
                ThingType* type = rawGetThingType(id, category);
                // An id no reader filled shares the null type with every other empty slot;
                // an override must not reach them all.
                if (!type || type == m_nullThingType.get())
                    throw WYMLException(idNode, "thing not found");
                type->unserializeWyml(idNode);
            }
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat wyml '{}': {}'", file, e.what());
        return false;
    }
    return true;
}

bool ThingTypeManager::inTable(uint16_t id, ThingCategory category) const
{
    // The category is tested first, so the array is never indexed past its four tables. The id
    // must be below count + 1.
    return category < ThingLastCategory && id < m_thingTypes[category].size();
}

const ThingTypePtr& ThingTypeManager::getThingType(uint16_t id, ThingCategory category) const
{
    if (!inTable(id, category)) {
        g_logger.error("invalid thing type client id {} in category {}", id, static_cast<int>(category));
        // The null type is returned by reference to the member, so the reference stays valid while
        // the manager lives.
        return m_nullThingType;
    }
    return m_thingTypes[category][id];
}

ThingType* ThingTypeManager::rawGetThingType(uint16_t id, ThingCategory category) const
{
    if (!inTable(id, category)) {
        g_logger.error("invalid thing type client id {} in category {}", id, static_cast<int>(category));
        return nullptr;
    }
    return m_thingTypes[category][id].get();
}

const ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category) const
{
    // Unlike the lookups by id, a bad category here throws rather than logging.
    if (category >= ThingLastCategory)
        throw stdext::exception("invalid thing type category {}", static_cast<int>(category));
    return m_thingTypes[category];
}

ThingTypeList ThingTypeManager::findThingTypeByAttr(ThingAttr attr, ThingCategory category) const
{
    if (category >= ThingLastCategory) {
        g_logger.error("invalid thing type category {}", static_cast<int>(category));
        return {};
    }
    ThingTypeList found;
    const uint64_t flag = thingAttrFlag(attr);
    // An attribute with no flag bit matches nothing.
    if (flag == 0)
        return found;
    // The scan also covers the null entries, so they are listed whenever the null type's flags
    // hold the bit.
    for (const ThingTypePtr& type : m_thingTypes[category])
        if (type->getFlags() & flag)
            found.push_back(type);
    return found;
}
