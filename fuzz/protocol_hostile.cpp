// A hostile game server over a whole session (gameserver/hostilefuzz.h): the client logs in
// through its own login path against the server's side of it, then every record of the input
// becomes a frame that the client's receive path reads before its parser gets the body. After
// each frame the clock moves on, what fell due runs, and the map view prepares a frame and
// draws the map, its lights, the creatures' information and the texts into the draw pools, as
// the frame loop does for the map widget (no window: the pools only record what to draw).
//
// Input: the preset, the session byte and records, as gameserver/hostilefuzz.h reads them.
// qln_make_fixtures writes the seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "gameserver/hostilefuzz.h"
#include "gameserver/serverrsa.h"
#include "graphics/drawpoolmanager.h"
#include "map/mapview.h"
#include "net/crypt.h"
#include "protocolfuzz.h"

namespace {

constexpr int64_t START_MICROS = 1'000'000'000;
// The clock's step after each frame: walks, effects and texts move on and expire.
constexpr int STEP_MILLIS = 75;
const Rect VIEW_RECT(0, 0, 480, 352);

// What every input shares, made on the first: the server's key pair (its public half handed
// to the client, as scripts do), the draw pools without graphics and the map view.
struct Harness
{
    Harness()
    {
        g_crypt.rsaSetPublicKey(key.modulus(), key.exponent());
        g_drawPool.init();
        view->setRebuildOnWorkerPool(false);
        view->setDrawLights(true);
        g_map.addMapView(view);
    }
    gameserver::RsaKeyPair key{1024};
    MapViewPtr view = std::make_shared<MapView>();
};

Harness& harness()
{
    static Harness made;
    return made;
}

// The frame loop's work for the map widget.
void drawFrame(MapView& view)
{
    view.updateViewRect(VIEW_RECT);
    view.prepareFrame();
    const MapFrameInfo& frame = view.getFrameInfo();
    g_drawPool.preDraw(
        DrawPoolType::MAP, [&view] { view.draw(); }, [&view] { view.registerEvents(); }, frame.destRect, frame.srcRect,
        Color::black);
    g_drawPool.preDraw(DrawPoolType::LIGHT, [&view] { view.drawLights(); });
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [&view] { view.drawCreatureInformation(); });
    g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&view] { view.drawTexts(VIEW_RECT); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<hostilefuzz::Client> client;
    if (!protocolfuzz::begin(data, size, client) || size < 1)
        return 0;
    Harness& h = harness();
    hostilefuzz::applyFeatureByte(data[0]);
    g_clock.freeze(true);
    g_clock.setMicros(START_MICROS);
    h.view->followCreature(g_game.getLocalPlayer());

    hostilefuzz::Session session(h.key);
    std::string error;
    if (session.logIn(*client, error)) {
        session.play(*client, data + 1, size - 1, [&h] {
            g_clock.setMicros(g_clock.micros() + int64_t(STEP_MILLIS) * 1000);
            g_dispatcher.poll();
            drawFrame(*h.view);
        });
    } else if (!error.empty()) {
        // The client built a login that its own setup does not describe.
        std::fprintf(stderr, "login refused: %s\n", error.c_str());
        std::abort();
    }
    // Drops what the input scheduled: nothing of it runs in the next one.
    protocolfuzz::end();
    return 0;
}
