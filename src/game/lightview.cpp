/*
 * Builds a colour light map with one pixel per map tile on the light pool's thread and hands it to
 * the main thread for upload and drawing. A frame starts with clearLights and gathers point lights
 * through setTileSourceStart and addLightSource. draw then compares the frame hash with the last
 * prepared one, and when it differs or resize forced it, computeLightMap fills the write buffers
 * and swapBuffers exchanges them with the upload buffers under the pool's swap lock. draw also
 * queues uploadAndDraw on the current pool, which uploads a swapped map into the textures and
 * draws the light layer. Views come only from create, since the constructor is private, and resize
 * does nothing until the textures exist.
 */
#include "game/lightview.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/eventdispatcher.h"
#include "game/gameconfig.h"
#include "graphics/drawhash.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/hash.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/texture.h"

namespace {

// Global light below this intensity makes the view dark; at 250 or more the computed map is all
// white.
constexpr uint8_t DARK_BELOW_INTENSITY = 250;
// Single precision on purpose: 0.2f widened, not 0.2, so that levels on a rounding boundary come
// out as the servers' light settings were tuned against.
constexpr double FALLOFF = static_cast<double>(0.2f);
// A source whose brightness at a tile centre falls below this adds nothing to that tile.
constexpr double MIN_BRIGHTNESS = 0.01;

// The pool opacity enters the hash only below 1, so an opaque pool hashes a source by position,
// intensity and colour alone.
uint64_t sourceHash(int x, int y, uint8_t intensity, uint8_t color, float opacity)
{
    uint64_t h = ghash::ofSmallPoint(x, y);
    ghash::combine(h, ghash::fnv1aOf(intensity));
    ghash::combine(h, ghash::fnv1aOf(color));
    if (opacity < 1.f)
        ghash::combine(h, ghash::ofFloat(opacity));
    return h;
}

// An empty size gives no buffer; computeLightMap then returns at once and the copy methods return
// empty results.
ImagePtr makeBuffer(const Size& size) { return size.isEmpty() ? nullptr : std::make_shared<Image>(size); }

} // namespace

// The view is returned before its textures exist; the weak pointer lets the posted task do nothing
// when the view is released before it runs.
std::shared_ptr<LightView> LightView::create(const Size& size)
{
    std::shared_ptr<LightView> view(new LightView(size));
    g_windowDispatcher.addEvent([weak = std::weak_ptr<LightView>(view)] {
        if (auto self = weak.lock())
            self->createTextures();
    });
    return view;
}

// m_pool may be null; the methods that use it return early then.
LightView::LightView(const Size& size) : m_pool(g_drawPool.get(DrawPoolType::LIGHT)), m_createSize(size) { }

LightView::~LightView() = default;

// The release store comes after both textures are set and pairs with the acquire load in resize,
// which refuses to run until this flag is true.
void LightView::createTextures()
{
    m_lightTexture = std::make_shared<Texture>(m_createSize);
    m_intensityTexture = std::make_shared<Texture>(m_createSize);
    m_lightTexture->setSmooth(true);
    m_intensityTexture->setSmooth(true);
    m_texturesReady.store(true, std::memory_order_release);
}

void LightView::resize(const Size& size, uint16_t tileSize)
{
    if (!m_pool || !m_texturesReady.load(std::memory_order_acquire) || tileSize == 0 ||
        (size == m_mapSize && tileSize == m_tileSize))
        return;

    m_mapSize = size;
    m_tileSize = tileSize;
    // Integer division: a 64-pixel tile with 32-pixel sprites gives scale 2, a 48-pixel tile gives
    // 1; the max with 1 keeps a sprite size of 0 from dividing by zero.
    const int wholeSprites = tileSize / std::max<uint8_t>(g_gameConfig.getSpriteSize(), 1); // the integer quotient
    m_pool->setLightScale(static_cast<float>(wholeSprites));

    // One start index per tile, all 0 so every source may light every tile; an empty size leaves
    // the grid empty, and computeLightMap then loops over no tiles.
    const size_t tiles = size.isEmpty() ? 0 : static_cast<size_t>(size.width()) * static_cast<size_t>(size.height());
    m_tileSourceStart.assign(tiles, 0);
    m_sources.clear();
    m_lightWrite = makeBuffer(size);
    m_intensityWrite = makeBuffer(size);
    {
        // The main thread may be uploading the old pair.
        std::lock_guard lock(m_pool->getSwapLock());
        // The fresh upload pair is blank, and the dirty flag is cleared with it, so uploadAndDraw
        // uploads nothing until the next swap brings a computed map.
        m_lightUpload = makeBuffer(size);
        m_intensityUpload = makeBuffer(size);
        m_lightMapDirty.store(false, std::memory_order_release);
    }
    m_mustCompute = true;
}

void LightView::setGlobalLight(const Light& light)
{
    // Intensity 249 is dark and 250 is not; the ambient is the palette colour scaled by intensity
    // / 255, so 128 gives about half of it.
    m_isDark = light.intensity < DARK_BELOW_INTENSITY;
    m_ambient = Color::fromPaletteIndex(light.color, light.intensity / 255.f);
}

void LightView::clearLights()
{
    m_sources.clear();
    // Rewinds every tile to index 0, matching the emptied source list.
    std::fill(m_tileSourceStart.begin(), m_tileSourceStart.end(), 0);
}

// Stores how many sources exist now; computeLightMap starts that tile's loop at this index, so
// every source added before the call is skipped for it.
void LightView::setTileSourceStart(size_t tileIndex)
{
    if (tileIndex < m_tileSourceStart.size())
        m_tileSourceStart[tileIndex] = m_sources.size();
}

void LightView::addLightSource(int x, int y, const Light& light, float opacity)
{
    // Sources are kept only when the map darkens or the intensity map is wanted; intensity 0 would
    // light nothing.
    if (!m_pool || (!m_isDark && !isIntensityMapEnabled()) || light.intensity == 0)
        return;
    DrawHashController& hash = m_pool->getHashController();
    const float poolOpacity = m_pool->getOpacity();

    // A source at the same pixel and colour as the last one is merged into it, keeping the larger
    // intensity, so lights stacked on one spot yield one source.
    if (!m_sources.empty()) {
        Source& last = m_sources.back();
        if (last.x == x && last.y == y && last.color == light.color) {
            if (light.intensity > last.intensity) {
                last.intensity = light.intensity;
                // The stronger light must reach the frame hash, or a frame without it would
                // look unchanged.
                hash.put(sourceHash(x, y, last.intensity, last.color, poolOpacity));
            }
            return;
        }
    }

    // The source is stored only when the hash controller's put accepts its hash.
    if (!hash.put(sourceHash(x, y, light.intensity, light.color, poolOpacity)))
        return;
    // The stored opacity is the smaller of the pool's and the caller's.
    m_sources.push_back({light.intensity, light.color, x, y, std::min(poolOpacity, opacity)});
}

void LightView::draw(const Rect& destRect, const Rect& srcRect)
{
    if (!m_pool)
        return;
    DrawHashController& hash = m_pool->getHashController();
    // The source rectangle's origin and the ambient colour are part of the frame hash, so
    // scrolling or a new global light recomputes the map even with identical sources.
    hash.put(ghash::ofPoint(srcRect.x(), srcRect.y()));
    hash.put(m_ambient.rgba());
    // Where the layer lies is part of the frame: the step added below holds both rectangles,
    // and a frame whose hash repeats the last one's is not published, so the light of a map
    // moved or resized under the same lights would go on being drawn where the map lay before.
    // (Such a frame computes the map again too: rare, as the window is seldom resized.)
    uint64_t placement = 0;
    drawhash::combineRect(placement, destRect);
    drawhash::combineRect(placement, srcRect);
    drawhash::combineFrame(hash, placement);

    // The pool's frame start ends the frame of the hash (the previous value is kept there), so
    // the comparison is with the last prepared frame.
    if (m_mustCompute || hash.currentFrameHash.load(std::memory_order_relaxed) != hash.lastFrameHash) {
        m_mustCompute = false;
        computeLightMap();
        swapBuffers();
    }

    if (DrawPool* current = g_drawPool.getCurrentPool())
        current->addAction([self = static_self_cast<LightView>(), destRect, srcRect, tileSize = m_tileSize] {
            self->uploadAndDraw(destRect, srcRect, tileSize);
        });
}

void LightView::computeLightMap()
{
    // Counted even when there is no buffer to write.
    ++m_computeCount;
    if (!m_lightWrite)
        return;
    const int width = m_mapSize.width();
    const int height = m_mapSize.height();
    // 64-bit arithmetic: tile × intensity squared can pass 32 bits, e.g. a 65535-pixel tile at
    // intensity 255 gives a reach of about 16.7 million.
    const int64_t tile = m_tileSize;
    // Each tile is sampled at its centre: with tile 32, tile (2, 1) samples pixel (80, 48).
    const int64_t half = tile / 2;
    const double inverseTile = 1.0 / static_cast<double>(tile);
    const uint8_t ar = m_ambient.r(), ag = m_ambient.g(), ab = m_ambient.b();
    const bool dark = m_isDark;
    uint8_t* intensity = isIntensityMapEnabled() && m_intensityWrite ? m_intensityWrite->getPixelData() : nullptr;
    uint8_t* light = m_lightWrite->getPixelData();

    // Palette colours of the sources, looked up once per computation.
    struct Lit
    {
        int64_t x, y, reach2;
        double intensity;
        float r, g, b;
    };
    std::vector<Lit> lit;
    lit.reserve(m_sources.size());
    for (const Source& s : m_sources) {
        const Color c = Color::fromPaletteIndex(s.color, 1.f);
        // Brightness reaches zero at intensity tiles from the source, so a squared-distance test
        // against tile × intensity drops far tiles without a square root; intensity 3 with tile 32
        // gives reach 96 and reach2 9216.
        const int64_t reach = tile * s.intensity;
        lit.push_back({s.x, s.y, reach * reach, static_cast<double>(s.intensity), c.rF(), c.gF(), c.bF()});
    }

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t r = ar, g = ag, b = ab;
            double strongest = 0.0;
            const int64_t px = tile * x + half;
            const int64_t py = tile * y + half;
            const size_t index = static_cast<size_t>(y) * width + x;
            for (size_t i = m_tileSourceStart[index]; i < lit.size(); ++i) {
                const Lit& s = lit[i];
                const int64_t dx = px - s.x, dy = py - s.y;
                const int64_t d2 = dx * dx + dy * dy;
                if (d2 > s.reach2)
                    continue;
                // Brightness drops one intensity step per tile of distance, times FALLOFF:
                // intensity 5 two tiles away gives (5 − 2) × 0.2 = 0.6; at 4.96 tiles it gives
                // about 0.008, below MIN_BRIGHTNESS.
                double brightness = (s.intensity - std::sqrt(static_cast<double>(d2)) * inverseTile) * FALLOFF;
                if (brightness < MIN_BRIGHTNESS)
                    continue;
                // Intensities above 5 exceed 1 near the source, hence the cap.
                brightness = std::min(brightness, 1.0);
                strongest = std::max(strongest, brightness);
                // Each channel keeps the maximum of the ambient and every source, never a sum, so
                // overlapping lights are no brighter than the strongest one.
                r = std::max(r, static_cast<uint8_t>(brightness * s.r * 255));
                g = std::max(g, static_cast<uint8_t>(brightness * s.g * 255));
                b = std::max(b, static_cast<uint8_t>(brightness * s.b * 255));
            }
            uint8_t* p = light + index * 4;
            // A map that is not dark is written white, which the multiplying blend leaves
            // unchanged.
            if (dark) {
                p[0] = r;
                p[1] = g;
                p[2] = b;
            } else {
                p[0] = p[1] = p[2] = 255;
            }
            p[3] = 255;
            if (intensity) {
                // strongest is at most 1, so v spans 0 to 255; a tile that no source reaches gets
                // 0, whatever the ambient.
                const auto v = static_cast<uint8_t>(strongest * 255);
                uint8_t* q = intensity + index * 4;
                q[0] = q[1] = q[2] = v;
                q[3] = 255;
            }
        }
    }
}

void LightView::swapBuffers()
{
    // Swaps pointers, not pixels, under the lock that uploadAndDraw and the copy methods take; the
    // position and darkness travel with the map, and the dirty flag is set last.
    std::lock_guard lock(m_pool->getSwapLock());
    std::swap(m_lightWrite, m_lightUpload);
    std::swap(m_intensityWrite, m_intensityUpload);
    m_swappedPosition = m_position;
    m_swappedDark = m_isDark;
    m_lightMapDirty.store(true, std::memory_order_release);
}

std::vector<uint8_t> LightView::copyLightMap() const
{
    if (!m_pool)
        return {};
    std::lock_guard lock(m_pool->getSwapLock());
    // Copies the upload buffer, the last swapped map, so a computation in progress in the write
    // buffer is never seen.
    return m_lightUpload ? m_lightUpload->getPixels() : std::vector<uint8_t>();
}

LightView::MapCopy LightView::copyLightMapWithPosition() const
{
    if (!m_pool)
        return {};
    std::lock_guard lock(m_pool->getSwapLock());
    if (!m_lightUpload)
        return {};
    return MapCopy{m_lightUpload->getPixels(), m_lightUpload->getSize(), m_swappedPosition};
}

std::vector<uint8_t> LightView::copyIntensityMap() const
{
    if (!m_pool)
        return {};
    std::lock_guard lock(m_pool->getSwapLock());
    return m_intensityUpload ? m_intensityUpload->getPixels() : std::vector<uint8_t>();
}

void LightView::uploadAndDraw(const Rect& destRect, const Rect& srcRect, uint16_t tileSize)
{
    if (!m_pool || !m_lightTexture)
        return;

    // The flag is read without the lock so nothing is locked when no map waits; the upload itself
    // runs under the lock so swapBuffers cannot exchange the buffers mid-upload.
    if (m_lightMapDirty.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_pool->getSwapLock());
        if (m_lightUpload)
            m_lightTexture->uploadPixels(m_lightUpload);
        if (isIntensityMapEnabled() && m_intensityTexture && m_intensityUpload)
            m_intensityTexture->uploadPixels(m_intensityUpload);
        // The uploaded position and darkness are taken from the same swap as the pixels.
        m_uploadedPosition = m_swappedPosition;
        m_uploadedDark = m_swappedDark;
        m_lightMapDirty.store(false, std::memory_order_release);
    }

    // A tile size of 0 is refused here because it would divide by zero below.
    if (!g_painter || m_lightTexture->getGlId() == 0 || !m_uploadedDark || tileSize == 0)
        return;
    const float tile = tileSize;
    LightLayer layer;
    layer.texture = m_lightTexture->getGlId();
    layer.matrixIndex = m_lightTexture->getMatrixIndex();
    layer.dest = RectF(static_cast<float>(destRect.x()), static_cast<float>(destRect.y()),
                       static_cast<float>(destRect.width()), static_cast<float>(destRect.height()));
    // The source rectangle is converted to tiles, which are the light texture's texels: with tile
    // 32, pixels (64, 32, 320, 224) become (2, 1, 10, 7).
    layer.src = RectF(srcRect.x() / tile, srcRect.y() / tile, srcRect.width() / tile, srcRect.height() / tile);
    // The draw pools' light pass gets the layer first; the painter draws it at once only when the
    // pass declines it.
    if (!g_drawPool.offerLightLayer(layer))
        g_painter->drawLightLayer(layer);
}
