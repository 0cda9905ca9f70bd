// Fog and weather, logic side: the mist and weather requests, the fog shader switch, the easing
// of the weather at the start of a frame, the weather mask, and the splash, flash and rain
// overlay that the map passes draw.
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/gameconfig.h"
#include "game/item.h"
#include "game/redraw.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/shadermanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/mapviewhelpers.h"
#include "map/tile.h"

namespace {

// The shader is looked up by this name on every request; if it is missing, setMist cancels the
// mist.
constexpr const char* FOG_SHADER = "Map - Nevoa";
constexpr const char* WEATHER_DIR = "/data/images/weather/";
// Weather above this value is capped to it while mist is requested, and it also selects the second
// splash texture.
constexpr float HEAVY_WEATHER = 0.4f; // weather above this gives way to fog
// Without the fog shader, 0 to 1 takes 100 frames.
constexpr float WEATHER_STEP = 0.01f; // per frame without the fog shader
// A flash starts at 0.9 and loses 0.02 per drawFlash call, so it lasts 45 calls.
constexpr float FLASH = 0.9f;
constexpr float FLASH_STEP = 0.02f;
constexpr float ACTIVE = 0.001f;
// The mask is rebuilt when the camera moves, or else at most every 500 ms.
constexpr int64_t MASK_INTERVAL = 500; // ms
constexpr int SPLASH_PERIOD = 900;     // ms of one splash cycle
// At intensity 0.5 a square splashes in 95 of 1000 cycles.
constexpr int SPLASH_CHANCE = 190;     // per mille at full intensity
constexpr uint8_t MASK_ON = 255;

// Grounds with these ids count as water. They escape the not-walkable rule, set the mask's third
// channel and get a wider, tinted splash.
bool isWaterGround(uint16_t id)
{
    return (id >= 598 && id <= 601) || (id >= 708 && id <= 711) || (id >= 4608 && id <= 4625) ||
           (id >= 4664 && id <= 4666) || (id >= 4691 && id <= 4712) || id == 9883;
}

bool hasWaterGround(const Tile& tile)
{
    const ItemPtr ground = tile.getGround();
    return ground && isWaterGround(static_cast<uint16_t>(ground->getId()));
}

TexturePtr firstTexture(const std::string& name, const std::string& suffix)
{
    // The path is tried first with its leading slash and then without it.
    const std::string path = WEATHER_DIR + name + suffix;
    if (TexturePtr texture = g_textures.getTexture(path))
        return texture;
    return g_textures.getTexture(path.substr(1));
}

} // namespace

// --- requests -----------------------------------------------------------------------------------

bool MapView::isWeatherOrFogActive() const
{
    std::lock_guard lock(m_stateMutex);
    // Weather named "clear" does not count toward its target, but any remaining eased intensity
    // still does.
    return m_fogTarget > 0.f || m_fogDensity > ACTIVE || (m_weatherTarget > 0.f && m_weatherName != "clear") ||
           m_weatherIntensity > ACTIVE;
}

void MapView::setMist(float density)
{
    {
        std::lock_guard lock(m_stateMutex);
        // A zero target only records the request; the density then eases out in the fog pass.
        m_fogTarget = std::clamp(density, 0.f, 1.f);
        if (m_fogTarget <= 0.f)
            return;
    }
    const PainterShaderProgramPtr shader = g_shaders.getShader(FOG_SHADER);
    {
        std::lock_guard lock(m_stateMutex);
        g_logger.info(fmt::format("[Nevoa] pedido {} | shader {} | ativa={}", fmt::format("{:f}", m_fogTarget),
                                  shader ? "ok" : "NAO EXISTE (nevoa.frag nao carregou)",
                                  m_fogEnabled ? "sim" : "nao"));
        if (!shader) {
            m_fogTarget = 0.f;
            return;
        }
        // Heavy weather is parked and capped: rain at 0.8 becomes pending rain 0.8 with a target
        // of 0.4.
        if (m_weatherTarget > HEAVY_WEATHER && m_weatherName != "clear") {
            m_pendingWeatherName = m_weatherName;
            m_pendingWeatherIntensity = m_weatherTarget;
            m_weatherTarget = HEAVY_WEATHER;
        }
    }
    applyFogShader();
}

void MapView::setMistWithoutLight(bool without)
{
    std::lock_guard lock(m_stateMutex);
    m_fogWithoutLight = without;
}

// The caller must hold m_stateMutex. The previous shader is saved once per switch, and the fades
// are zeroed so the switch is immediate. It returns true only when fog goes from off to on, so
// each caller runs updateLight once per enabling.
bool MapView::applyFogShaderLocked()
{
    // Clearing the flag first lets runFogPass post a new request later.
    m_fogReapplyPending.store(false);
    if (!isWeatherOrFogActive())
        return false;
    const PainterShaderProgramPtr shader = g_shaders.getShader(FOG_SHADER);
    if (!shader)
        return false;
    m_fogShader = shader;
    if (m_shader != shader) {
        m_savedShader = m_shader;
        m_shader = shader;
        m_nextShader = nullptr;
        m_shaderSwitchDone = true;
        m_fadeInTime = 0.f;
        m_fadeOutTime = 0.f;
        m_shaderCameraPosition = m_fogCamera;
    }
    if (m_fogEnabled)
        return false;
    m_fogEnabled = true;
    return true;
}

void MapView::applyFogShader()
{
    bool enabled = false;
    {
        std::lock_guard lock(m_stateMutex);
        // The fog camera is recorded so that a switch made in applyFogShaderLocked starts
        // WalkOffset from here.
        m_fogCamera = getCameraPosition();
        enabled = applyFogShaderLocked();
    }
    if (enabled)
        updateLight();
}

void MapView::postToLogic(void (MapView::*step)())
{
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    // The member function runs on the logic dispatcher, and only if the view still exists.
    g_dispatcher.addEvent([weak, step] {
        if (const MapViewPtr self = weak.lock())
            ((*self).*step)();
    });
}

void MapView::postApplyFogShader()
{
    m_fogReapplyPending.store(true);
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    g_windowDispatcher.addEvent([weak] {
        const MapViewPtr self = weak.lock();
        if (!self)
            return;
        bool enabled = false;
        {
            std::lock_guard lock(self->m_stateMutex);
            enabled = self->applyFogShaderLocked();
        }
        // The light state belongs to the logic task.
        if (enabled)
            self->postToLogic(&MapView::updateLight);
    });
}

bool MapView::setWeather(const std::string& name, float intensity)
{
    std::unique_lock lock(m_stateMutex);
    // While mist is requested, non-thunder weather is remembered as pending; "clear" or an
    // intensity of 0 or less empties it. The applied intensity is capped, so rain at 0.8 runs at
    // 0.4.
    if (m_fogEnabled && m_fogTarget > 0.f && name != "thunder") {
        m_pendingWeatherName = name == "clear" || intensity <= 0.f ? std::string() : name;
        m_pendingWeatherIntensity = intensity;
        intensity = std::min(intensity, HEAVY_WEATHER);
    }
    // Thunder never changes the weather. It only starts a flash, and only during weather other
    // than clear that is above 0.05.
    if (name == "thunder") {
        if (m_weatherName != "clear" && m_weatherIntensity > 0.05f)
            m_flash = FLASH;
        return true;
    }
    if (name == m_weatherName && intensity == m_weatherTarget)
        return true;
    m_weatherName = name;
    m_weatherTarget = intensity;
    // The lock is released before the textures load and before applyFogShader, which takes the
    // lock itself.
    lock.unlock();

    if (intensity > 0.f && !name.empty()) {
        m_rainTexture = firstTexture(name, ".png");
        if (!m_rainTexture)
            g_logger.error("[C++ Weather] FAIL: Main texture not found at: " + (WEATHER_DIR + name + ".png"));
        const std::string suffix = intensity > HEAVY_WEATHER ? "_splash_2.png" : "_splash.png";
        m_splashTexture = firstTexture(name, suffix);
        if (!m_splashTexture)
            g_logger.error("[Weather] Splash Texture Loaded: NO (" + suffix + ")");
    }
    // Any positive weather other than clear turns on the fog shader as well.
    if (intensity > 0.f && name != "clear")
        applyFogShader();
    return true;
}

bool MapView::setWeatherNow(const std::string& name, float intensity)
{
    setWeather(name, intensity);
    std::lock_guard lock(m_stateMutex);
    // Copying the target skips the easing, even when setWeather changed nothing.
    m_weatherIntensity = m_weatherTarget;
    return true;
}

void MapView::setMistNow(float density)
{
    setMist(density);
    std::lock_guard lock(m_stateMutex);
    m_fogDensity = m_fogTarget;
}

// --- per frame ----------------------------------------------------------------------------------

void MapView::updateWeather()
{
    bool rebuildMask = false;
    {
        std::lock_guard lock(m_stateMutex);
        // This flag is computed once per frame here and read by the fog pass, the splashes and the
        // rain overlay.
        m_fogShaderActive = m_fogEnabled && m_fogShader && m_fogShader == m_shader;
        const Position camera = getCameraPosition();
        m_fogCamera = camera;
        if (m_fogShaderActive && (m_weatherTarget > 0.f || m_weatherIntensity > ACTIVE)) {
            const int64_t now = g_clock.millis();
            if (camera != m_maskCameraPosition || now - m_maskTime > MASK_INTERVAL) {
                rebuildMask = true;
                m_maskCameraPosition = camera;
                m_maskTime = now;
            }
            // A redraw is scheduled just after the next interval, so the mask is refreshed even
            // when nothing else redraws.
            redraw::dueAt(m_maskTime + MASK_INTERVAL + 1);
        }
        if (!m_fogShaderActive)
            m_weatherIntensity = mapview::approach(m_weatherIntensity, m_weatherTarget, WEATHER_STEP);
        // The textures are dropped once the weather has fully faded.
        if (m_weatherIntensity <= ACTIVE && m_weatherTarget <= ACTIVE) {
            m_rainTexture = nullptr;
            m_splashTexture = nullptr;
        }
        // Splashes are drawn only without the fog shader and above intensity 0.05.
        m_splashesOn = std::clamp(m_weatherIntensity, 0.f, 1.f) > 0.05f && m_splashTexture && !m_fogShaderActive;
        // Easing weather, mist or a fading flash change the picture every frame.
        if (m_weatherIntensity != m_weatherTarget || m_fogDensity != m_fogTarget || m_flash > 0.f)
            redraw::dueIn(0);
    }
    // The mask is built outside m_stateMutex; it takes m_maskMutex itself.
    if (rebuildMask)
        updateWeatherMask();
}

// Calls `mark` with the square of each rain quad of the column (x, y), from the camera floor up
// to the first visible floor. The mask skips a floor
// whose roof lies above the first visible floor instead of going on to the other rules.
template<typename Mark>
void MapView::forEachRainQuad(const Position& camera, int x, int y, bool forMask, Mark&& mark) const
{
    // The walk goes from the camera floor up to the first visible floor. A roof above that is
    // itself visible is marked in place of the square and the walk moves up. A roof above the
    // first visible floor skips the floor for the mask, while drawing still applies the rules
    // below.
    for (int w = camera.z; w >= m_firstVisibleFloor; --w) {
        const Position pos(x, y, static_cast<uint8_t>(w));
        if (w > 0) {
            const Position upPos(x, y, static_cast<uint8_t>(w - 1));
            const TilePtr& up = g_map.getTile(upPos);
            if (up && (up->getGround() || up->hasFlag(Tile::FullGround))) {
                if (w - 1 >= m_firstVisibleFloor) {
                    mark(upPos);
                    continue;
                }
                if (forMask)
                    continue;
            }
        }
        const TilePtr& tile = g_map.getTile(pos);
        // A square with items that is unwalkable or has no ground is marked only when the square
        // below it (y + 1) or to its right (x + 1) is open.
        if (tile && !tile->getItems().empty() && (!tile->isWalkable() || !tile->getGround())) {
            const auto open = [this](const Position& p) {
                if (isPositionCovered(p, true))
                    return false;
                const TilePtr& t = g_map.getTile(p);
                return !(t && !t->getItems().empty() && (!t->isWalkable() || !t->getGround()));
            };
            if (open(Position(pos.x, pos.y + 1, pos.z)) || open(Position(pos.x + 1, pos.y, pos.z)))
                mark(pos);
            continue;
        }
        if (!isPositionCovered(pos, false))
            mark(pos);
    }
}

void MapView::updateWeatherMask()
{
    const Size size = m_drawDimension;
    if (size.width() < 1 || size.height() < 1)
        return;
    // The mask has 4 bytes per square of the draw area and starts all zero. Channel 0 marks rain
    // squares, channel 1 marks ground that can splash and channel 2 marks water; the fourth byte
    // stays 0.
    std::vector<uint8_t> pixels(static_cast<size_t>(size.width()) * size.height() * 4, 0);
    const Position camera = getCameraPosition();
    // A position maps to its cell through transformPositionTo2D: camera.x 100, pos.x 103, offset 8
    // and tile 32 give p.x 352 and cx 11. Cells outside the area return null.
    const auto at = [this, &size, &pixels](const Position& pos) -> uint8_t* {
        const Point p = transformPositionTo2D(pos);
        const int cx = m_tileSize ? p.x / m_tileSize : -1;
        const int cy = m_tileSize ? p.y / m_tileSize : -1;
        if (p.x < 0 || p.y < 0 || cx >= size.width() || cy >= size.height())
            return nullptr;
        return &pixels[(static_cast<size_t>(cy) * size.width() + cx) * 4];
    };

    if (camera.isValid() && camera.z <= mapview::SURFACE_FLOOR) {
        for (int j = 0; j < size.height(); ++j)
            for (int i = 0; i < size.width(); ++i)
                forEachRainQuad(camera, camera.x + i - m_virtualCenterOffset.x, camera.y + j - m_virtualCenterOffset.y,
                                true, [&at](const Position& pos) {
                                    if (uint8_t* cell = at(pos))
                                        cell[0] = MASK_ON;
                                });
        // Floors run from the highest filled floor down, stop at the first fully faded one and
        // skip those below SURFACE_FLOOR.
        for (int z = m_highestFilledFloor; z >= m_lowestFilledFloor && z >= 0; --z) {
            if (getFadeLevel(static_cast<uint8_t>(z)) == 0.f)
                break;
            if (z > mapview::SURFACE_FLOOR)
                continue;
            for (const TilePtr& tile : m_floorCache[static_cast<size_t>(z)].drawTiles) {
                if (!tile->getGround())
                    continue;
                const bool water = hasWaterGround(*tile);
                if ((tile->hasFlag(Tile::NotWalkable) && !water) || isPositionCovered(tile->getPosition(), false))
                    continue;
                if (uint8_t* cell = at(tile->getPosition())) {
                    cell[1] = MASK_ON;
                    if (water)
                        cell[2] = MASK_ON;
                }
            }
        }
    }

    std::lock_guard lock(m_maskMutex);
    m_maskPixels = std::move(pixels);
    m_maskSize = size;
    // The ready flag tells feedFogUniforms to upload these pixels on its next call.
    m_maskReady = true;
}

std::vector<uint8_t> MapView::copyWeatherMask(Size* size) const
{
    std::lock_guard lock(m_maskMutex);
    // The size is optional; the pixels are returned as a copy taken under the lock.
    if (size)
        *size = m_maskSize;
    return m_maskPixels;
}

// --- drawing helpers ----------------------------------------------------------------------------

Point MapView::transformPositionTo2D(const Position& pos) const
{
    const Position& camera = m_lastCameraPosition;
    // Each floor above the camera moves the square one tile up and left. Camera (100, 100, 7), pos
    // (100, 100, 6), offset (8, 6) and tile 32 give (224, 160).
    const int shift = camera.z - pos.z;
    return Point((m_virtualCenterOffset.x + pos.x - camera.x - shift) * m_tileSize,
                 (m_virtualCenterOffset.y + pos.y - camera.y - shift) * m_tileSize);
}

MapView::Splash MapView::splashAt(const Position& pos, int64_t millis, float intensity, int tileSize, int frames)
{
    const auto t = static_cast<int64_t>(static_cast<float>(millis));
    // r staggers the squares in time and k counts 900 ms cycles. Hashing x, y, z and k keeps the
    // draw decision and the offset fixed within one cycle.
    const int64_t r = 1700LL * pos.y + 3100LL * pos.x + t;
    const int64_t k = r / SPLASH_PERIOD;
    constexpr uint32_t PRIME = 16777619u;
    uint32_t h = 2166136261u;
    for (const uint32_t part : {static_cast<uint32_t>(pos.x), static_cast<uint32_t>(pos.y),
                                static_cast<uint32_t>(pos.z), static_cast<uint32_t>(k)})
        h = (h ^ part) * PRIME;

    Splash splash;
    splash.draw = static_cast<int>(h % 1000) < static_cast<int>(intensity * SPLASH_CHANCE);
    const int limit = tileSize / 4;
    // Bits 10 to 14 and 15 to 19, minus 16, give -16..15, clamped to a quarter tile; a 32 px tile
    // allows ±8.
    splash.offset = Point(std::clamp(static_cast<int>((h >> 10) & 31) - 16, -limit, limit),
                          std::clamp(static_cast<int>((h >> 15) & 31) - 16, -limit, limit));
    frames = std::max(frames, 1);
    // The frame is the position within the cycle scaled to the frame count. r 2500 gives k 2 and
    // 700 * 4 / 900 = 3 with 4 frames.
    splash.frame = static_cast<int>(std::min<int64_t>((r - k * SPLASH_PERIOD) * frames / SPLASH_PERIOD, frames - 1));
    return splash;
}

void MapView::drawSplash(const Tile& tile, const Point& dest)
{
    const Position& pos = tile.getPosition();
    // The same filters as the mask's channel 1 apply, so splashes match the ground the shader is
    // given.
    if (!m_splashesOn || !m_splashTexture || pos.z > mapview::SURFACE_FLOOR || !tile.getGround())
        return;
    const bool water = hasWaterGround(tile);
    if ((tile.hasFlag(Tile::NotWalkable) && !water) || isPositionCovered(pos, false))
        return;
    const Size textureSize = m_splashTexture->getSize();
    // The frames lie in a horizontal strip; 256 x 64 gives 4.
    const int frames = textureSize.width() > textureSize.height() && textureSize.height() > 0
                           ? textureSize.width() / textureSize.height()
                           : 1;
    const int64_t now = g_clock.millis();
    const Splash splash = splashAt(pos, now, std::clamp(getWeatherIntensity(), 0.f, 1.f), m_tileSize, frames);
    // The square's splash shows its next frame, or the next splash begins.
    const int64_t frameMillis = std::max(1, SPLASH_PERIOD / frames);
    redraw::dueIn(frameMillis - (1700LL * pos.y + 3100LL * pos.x + now) % frameMillis);
    if (!splash.draw)
        return;
    Rect rect(dest + splash.offset, Size(m_tileSize, m_tileSize));
    Color color = Color::white;
    if (water) {
        // Water grows the rectangle by 4 px on each side and tints it.
        rect = Rect(rect.left() - 4, rect.top() - 4, rect.width() + 8, rect.height() + 8);
        color = Color(200, 235, 255, 255);
    }
    const int side = textureSize.height();
    DrawPool* pool = g_drawPool.getCurrentPool();
    const float opacity = pool ? pool->getOpacity() : 1.f;
    // The splash is drawn at full opacity, and the pool's opacity is put back afterwards.
    if (pool)
        pool->setOpacity(1.f);
    g_drawPool.addTexturedRect(rect, m_splashTexture, Rect(splash.frame * side, 0, side, side), color);
    if (pool)
        pool->setOpacity(opacity);
}

void MapView::drawFlash()
{
    float flash = 0.f;
    {
        // The value is read and decayed under the lock, so each call lowers it by one step.
        std::lock_guard lock(m_stateMutex);
        flash = m_flash;
        if (m_flash > 0.f)
            m_flash = std::max(0.f, m_flash - FLASH_STEP);
    }
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (flash <= 0.f || !pool)
        return;
    // The white rectangle over the whole frame is queued at FIFTH order, and the pool's draw order
    // is put back afterwards.
    const uint8_t order = pool->getDrawOrder();
    pool->setDrawOrder(DrawOrder::FIFTH);
    pool->setOpacity(flash, true);
    g_drawPool.addFilledRect(m_frameRect, Color::white);
    pool->setDrawOrder(order);
}

void MapView::drawRainOverlay()
{
    const float intensity = getWeatherIntensity();
    const Position camera = getCameraPosition();
    // The overlay is drawn only without the fog shader and only on floors up to SURFACE_FLOOR.
    if (intensity <= 0.f || !m_rainTexture || !camera.isValid() || camera.z > mapview::SURFACE_FLOOR ||
        m_fogShaderActive)
        return;
    const Size texture = m_rainTexture->getSize();
    if (texture.width() <= 0 || texture.height() <= 0)
        return;

    // The drops scroll every frame.
    redraw::dueIn(0);
    const float f = std::clamp(intensity, 0.f, 1.f);
    const uint8_t alpha = f < 0.35f ? 80 : (f < 0.75f ? 120 : 160);
    const Color color(255, 255, 255, alpha);
    // s stays below 3600 seconds, which keeps the scroll products bounded.
    const float s = std::fmod(static_cast<float>(g_clock.millis()) / 1000.f, 3600.f);
    // At full intensity the drops scroll -400 px per second in x and 2600 px per second in y.
    const int scrollX = static_cast<int>((-100.f - 300.f * f) * s);
    const int scrollY = static_cast<int>((1500.f + 1100.f * f) * s);
    // zoom runs from 8 to 12, so each quad samples region source pixels; a 32 px tile at f 0 gives
    // 256.
    const float zoom = 4.f * f + 8.f;
    const int region = static_cast<int>(static_cast<float>(m_tileSize) * zoom);
    const Size quad(static_cast<int>(static_cast<float>(m_tileSize) * m_frameInfo.horizontalStretch),
                    static_cast<int>(static_cast<float>(m_tileSize) * m_frameInfo.verticalStretch));

    const auto drawQuad = [&](const Position& pos) {
        const Point fb = transformPositionTo2D(pos);
        const Point screen(
            m_frameInfo.destRect.left() +
                static_cast<int>(static_cast<float>(fb.x - m_frameInfo.srcOrigin.x) * m_frameInfo.horizontalStretch),
            m_frameInfo.destRect.top() +
                static_cast<int>(static_cast<float>(fb.y - m_frameInfo.srcOrigin.y) * m_frameInfo.verticalStretch));
        // Adding the width and taking the remainder again keeps negative remainders in [0, width).
        const int sx = (texture.width() +
                        (static_cast<int>(static_cast<float>(pos.x * m_tileSize) * zoom) - scrollX) % texture.width()) %
                       texture.width();
        const int sy = (texture.height() + (static_cast<int>(static_cast<float>(pos.y * m_tileSize) * zoom) - scrollY) %
                                               texture.height()) %
                       texture.height();
        // Only the part up to the texture's edge, the screen rectangle shrunk alike.
        const int w = std::min(region, texture.width() - sx);
        const int h = std::min(region, texture.height() - sy);
        if (w <= 0 || h <= 0 || region <= 0)
            return;
        // Part of a region shrinks the quad alike: w 128 of 256 with a 32 px quad gives 16.
        const Size shown(quad.width() * w / region, quad.height() * h / region);
        if (shown.width() <= 0 || shown.height() <= 0)
            return;
        g_drawPool.addTexturedRect(Rect(screen, shown), m_rainTexture, Rect(sx, sy, w, h), color);
    };
    for (int j = 0; j < m_drawDimension.height(); ++j)
        for (int i = 0; i < m_drawDimension.width(); ++i)
            forEachRainQuad(camera, camera.x + i - m_virtualCenterOffset.x, camera.y + j - m_virtualCenterOffset.y,
                            false, drawQuad);
}

// --- state for scripts and tests ----------------------------------------------------------------

bool MapView::isFogEnabled() const
{
    // Each getter copies its field under m_stateMutex, because both the fog pass and the logic
    // task write these fields.
    std::lock_guard lock(m_stateMutex);
    return m_fogEnabled;
}

float MapView::getFogTarget() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fogTarget;
}

float MapView::getFogDensity() const
{
    std::lock_guard lock(m_stateMutex);
    return m_fogDensity;
}

std::string MapView::getWeatherName() const
{
    std::lock_guard lock(m_stateMutex);
    return m_weatherName;
}

float MapView::getWeatherTarget() const
{
    std::lock_guard lock(m_stateMutex);
    return m_weatherTarget;
}

float MapView::getWeatherIntensity() const
{
    std::lock_guard lock(m_stateMutex);
    return m_weatherIntensity;
}

std::pair<std::string, float> MapView::getPendingWeather() const
{
    std::lock_guard lock(m_stateMutex);
    return {m_pendingWeatherName, m_pendingWeatherIntensity};
}

float MapView::getFlash() const
{
    std::lock_guard lock(m_stateMutex);
    return m_flash;
}
