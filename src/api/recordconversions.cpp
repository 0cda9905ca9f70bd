/*
 * Installs one pusher per script record kind into the game's record hook, so events that carry
 * records hand scripts tables. Positions are pushed by hand here; every other kind goes through
 * its field table.
 */
#include "api/recordconversions.h"

#include <cstddef>
#include <utility>

#include "api/featureconversions.h"
#include "api/luarecords.h"
#include "api/screenconversions.h"
#include "game/position.h"
#include "game/scriptrecords.h"

namespace {

// A table {x, y, z}, or nil for the invalid position.
int pushRecord(const Position& pos)
{
    if (!pos.isValid()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    g_lua.pushInteger(pos.x);
    g_lua.setField("x");
    g_lua.pushInteger(pos.y);
    g_lua.setField("y");
    g_lua.pushInteger(pos.z);
    g_lua.setField("z");
    return 1;
}

template<typename Record> int pushErased(const void* record) { return pushRecord(*static_cast<const Record*>(record)); }

template<typename... Record> void installAll(RecordList<Record...>)
{
    // The pushers sit in the order ScriptRecords lists its kinds, and each one casts back to its
    // own kind.
    const scriptrecords::Pusher pushers[] = {&pushErased<Record>...};
    scriptrecords::install(pushers);
}

} // namespace

void installRecordConversions() { installAll(ScriptRecords{}); }
