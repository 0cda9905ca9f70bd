/*
 * Holds the process-wide draw pool manager. At init it builds one pool per type and the two
 * texture atlases. Builder threads then record into the pool made current on their own thread,
 * while the main thread takes each pool's published frame and draws it in type order. A
 * thread-local current type links preDraw to the add operations, set by CurrentTypeScope for the
 * length of a build. Each frame, draw tries to run the light pool ahead so its layer can be folded
 * into the map's frame-buffer copy and the creature information; otherwise the layer is drawn in
 * the light pool's place.
 */
#include "graphics/drawpoolmanager.h"

#include "graphics/drawhash.h"
#include "graphics/hash.h"

#include <algorithm>

#include "core/logger.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/painter.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

DrawPoolManager g_drawPool;

namespace {

// Each thread has its own, so builds running on different threads add to their own pools.
thread_local DrawPoolType t_currentType = DrawPoolType::NONE;

// Atlas sides are signed 16-bit: a larger maximum texture size is taken as the largest such side.
int atlasSide(int16_t configured)
{
    // A configured side of 0 takes the largest texture size: 65536 gives 32767, 4096 gives 4096. A
    // negative setting comes back unchanged, and init then creates no atlas for it.
    if (configured != 0)
        return configured;
    return std::min(g_graphics.getMaxTextureSize(), 32767);
}

// Sets the current type on construction and resets it to NONE on destruction, even when a build
// throws. Copying is deleted so that no scope can reset the type twice.
class CurrentTypeScope
{
public:
    explicit CurrentTypeScope(DrawPoolType type) { t_currentType = type; }
    ~CurrentTypeScope() { t_currentType = DrawPoolType::NONE; }
    CurrentTypeScope(const CurrentTypeScope&) = delete;
    CurrentTypeScope& operator=(const CurrentTypeScope&) = delete;
};

} // namespace

std::unique_ptr<DrawPool> DrawPoolManager::createPool(DrawPoolType type)
{
    auto pool = std::make_unique<DrawPool>(type);
    // Without a graphics context the pools keep their flags and delays, but no frame buffer
    // objects are created.
    const bool withGraphics = g_graphics.isInitialized();
    switch (type) {
    case DrawPoolType::MAP:
        pool->markFrameBuffer();
        pool->setOpaqueBatches(true);
        if (withGraphics) {
            // Alpha is written (the copy to the screen ignores it): the opaque clear and the
            // opaque batches then replace whole pixels, without reading them first.
            auto frameBuffer = std::make_shared<FrameBuffer>();
            frameBuffer->setDisableBlend(true);
            pool->setFrameBufferObject(std::move(frameBuffer));
        }
        break;
    case DrawPoolType::CREATURE_INFORMATION:
    case DrawPoolType::FOREGROUND_MAP:
        // Both types group their batches by state hash and use a refresh delay of 2.
        pool->setGroupByStateHash(true);
        pool->setRefreshDelay(2);
        break;
    case DrawPoolType::LIGHT: pool->getHashController().useObjectSet = true; break;
    case DrawPoolType::FOREGROUND_UI:
        pool->markFrameBuffer();
        pool->setRefreshDelay(100);
        if (withGraphics) {
            pool->setFrameBufferObject(std::make_shared<FrameBuffer>());
            // The user-interface pool gets one nested frame buffer besides its own.
            pool->addNestedFrameBuffer(std::make_shared<FrameBuffer>());
        }
        break;
    case DrawPoolType::NONE: break;
    }
    return pool;
}

void DrawPoolManager::init(uint16_t spriteSize)
{
    // 0 keeps the current sprite size, 32 unless set before.
    if (spriteSize != 0)
        m_spriteSize = spriteSize;

    if (g_graphics.isInitialized()) {
        const int mapSide = atlasSide(m_mapAtlasSize);
        const int foregroundSide = atlasSide(m_foregroundAtlasSize);
        // No atlas is created unless its side is at least 1, and the pools then get a null atlas.
        if (mapSide >= 1)
            m_mapAtlas = std::make_shared<TextureAtlas>(0, mapSide, false);
        if (foregroundSide >= 1)
            m_foregroundAtlas = std::make_shared<TextureAtlas>(1, foregroundSide, true);
    }

    // Pools are stored at the index of their type value. MAP gets the map atlas, LIGHT gets none,
    // and every other type gets the foreground atlas.
    for (int i = 0; i < POOLS; ++i) {
        const auto type = static_cast<DrawPoolType>(i);
        auto pool = createPool(type);
        if (type == DrawPoolType::MAP)
            pool->setAtlas(m_mapAtlas);
        else if (type != DrawPoolType::LIGHT)
            pool->setAtlas(m_foregroundAtlas);
        m_pools[i] = std::move(pool);
    }

    // The smooth flag becomes filter group 1 or 0, which removeTextureFromAtlases turns back into
    // a bool.
    Texture::setAtlasEvictor([this](uint32_t glId, bool smooth) { removeTextureFromAtlases(glId, smooth ? 1 : 0); });
}

void DrawPoolManager::terminate()
{
    // The evictor is cleared before the pools and atlases are reset, so textures released during
    // the reset do not call into atlases being destroyed.
    Texture::setAtlasEvictor({});
    for (auto& pool : m_pools)
        pool.reset();
    m_mapAtlas.reset();
    m_foregroundAtlas.reset();
    // Resetting the size to (-1, -1) makes the next draw see a changed viewport and rebuild the
    // projection.
    m_size.store(packSize(Size(-1, -1)), std::memory_order_relaxed);
}

DrawPool* DrawPoolManager::getCurrentPool() const { return get(t_currentType); }

DrawPoolType DrawPoolManager::getCurrentType() { return t_currentType; }

void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& first,
                              const std::function<void()>& second, const Rect& dest, const Rect& src,
                              const Color& color)
{
    DrawPool* pool = get(type);
    if (!pool) {
        g_logger.error("DrawPoolManager: no draw pool of type {}", static_cast<int>(type));
        return;
    }
    // The type stays current on this thread until the scope ends, after endFrame, so first and
    // second add to this pool.
    CurrentTypeScope scope(type);
    pool->beginFrame();
    if (first)
        first();
    if (second)
        second();
    // For a pool with a frame buffer, the rectangles and colour it is shown with are hashed into
    // the frame. An action appended to the frame prepares the frame buffer with them when it is
    // drawn.
    if (pool->hasFrameBuffer()) {
        // Where and how the frame buffer shows is part of the picture: a view that scrolls by
        // moving its source rectangle over an unchanged frame buffer changes the screen.
        uint64_t hash = 0;
        drawhash::combineRect(hash, dest);
        drawhash::combineRect(hash, src);
        ghash::combine(hash, color.rgba());
        drawhash::combineFrame(pool->getHashController(), hash);
        pool->addAction(type == DrawPoolType::MAP ? 2 : 0, [pool, dest, src, color] {
            if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer())
                frameBuffer->prepare(dest, src, color);
        });
    }
    pool->endFrame();
}

void DrawPoolManager::publishEmptyFrame(DrawPoolType type)
{
    if (DrawPool* pool = get(type)) {
        // beginFrame followed at once by endFrame, with no adds in between.
        pool->beginFrame();
        pool->endFrame();
    }
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // An invalid rectangle adds nothing but still resets the pool's once-only state.
    if (!dest.isValid() || !src.isValid()) {
        pool->resetOnceState();
        return;
    }
    DrawMethod method;
    method.dest = dest;
    method.src = src;
    pool->add(color, texture, method);
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid()) {
        pool->resetOnceState();
        return;
    }
    DrawMethod method;
    method.dest = dest;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // A triangle with two equal corners adds nothing.
    if (a == b || b == c || a == c) {
        pool->resetOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethodType::Triangle;
    method.a = a;
    method.b = b;
    method.c = c;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t innerLineWidth)
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // A zero line width adds nothing.
    if (!dest.isValid() || innerLineWidth == 0) {
        pool->resetOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethodType::BoundingRect;
    method.dest = dest;
    method.intValue = innerLineWidth;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::rotate(float x, float y, float angle)
{
    if (DrawPool* pool = getCurrentPool())
        pool->rotate(x, y, angle);
}

void DrawPoolManager::scale(float factor)
{
    if (DrawPool* pool = getCurrentPool())
        pool->scale(factor);
}

void DrawPoolManager::releaseSpareBuffers()
{
    for (const auto& pool : m_pools)
        if (pool)
            pool->releaseSpareCoordsBuffers();
}

void DrawPoolManager::repaint(DrawPoolType type)
{
    if (DrawPool* pool = get(type))
        pool->repaint();
}

Size DrawPoolManager::getSize() const
{
    const uint64_t packed = m_size.load(std::memory_order_relaxed);
    // Width comes from the high 32 bits and height from the low 32. Casting back to int32 restores
    // the sign, so (-1, -1) round-trips.
    return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
                static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

void DrawPoolManager::drawPool(DrawPool& pool) { drawPool(pool, nullptr); }

void DrawPoolManager::drawPool(DrawPool& pool, const LightLayer* light)
{
    const FrameBufferPtr& frameBuffer = pool.getFrameBuffer();
    bool bound = false;
    // With a new frame, the frame buffer is bound before the frame is taken. With no new frame, a
    // pool without a frame buffer draws its last taken list again.
    if (pool.hasFrameToDraw()) {
        if (frameBuffer)
            bound = frameBuffer->bind();
        pool.takeFrame();
    } else if (frameBuffer) {
        return; // the frame buffer keeps its last picture
    }

    // Only the pool's own objects are lit, not the atlas copies below.
    g_painter->setLightLayer(light);
    pool.drawObjects();
    g_painter->setLightLayer(nullptr);

    if (bound)
        frameBuffer->release();
    // The flush comes after the objects, because State::execute only places textures into the
    // atlas while they are drawn.
    if (const TextureAtlasPtr& atlas = pool.getAtlas())
        atlas->flush();
}

bool DrawPoolManager::offerLightLayer(const LightLayer& layer)
{
    // Accepted only while drawLightAhead runs the light pool's objects.
    if (!m_collectingLight)
        return false;
    m_lightLayer = layer;
    m_hasLightLayer = true;
    return true;
}

bool DrawPoolManager::drawLightAhead()
{
    DrawPool* light = get(DrawPoolType::LIGHT);
    // A light pool drawn through a frame buffer cannot run ahead.
    if (!light || !light->isEnabled() || light->hasFrameBuffer())
        return false;
    light->takeFrame();
    const DrawPool::ObjectList& objects = light->getDrawingList();
    // The frame has already been taken, so when this returns false the loop in draw still draws
    // that taken list in the light pool's place.
    if (std::any_of(objects.begin(), objects.end(), [](const DrawPool::DrawObject& object) { return !object.action; }))
        return false;
    m_collectingLight = true;
    light->drawObjects();
    m_collectingLight = false;
    return true;
}

bool DrawPoolManager::creatureInformationLightable()
{
    DrawPool* pool = get(DrawPoolType::CREATURE_INFORMATION);
    // A missing or disabled pool draws nothing, so it counts as lightable. An empty list also
    // gives true.
    if (!pool || !pool->isEnabled())
        return true;
    if (pool->hasFrameBuffer())
        return false;
    pool->takeFrame();
    const DrawPool::ObjectList& objects = pool->getDrawingList();
    return std::all_of(objects.begin(), objects.end(), [](const DrawPool::DrawObject& object) {
        const DrawPool::State& state = object.state;
        return !object.action && !state.shaderProgram && !state.shaderAction && !state.outfitColorMode &&
               state.compositionMode == CompositionMode::Normal && state.blendEquation == DrawPool::BLEND_ADD;
    });
}

void DrawPoolManager::draw()
{
    const Size viewport = g_graphics.getViewportSize();
    if (viewport != getSize()) {
        m_size.store(packSize(viewport), std::memory_order_relaxed);
        // Maps pixels to clip space with y flipped: x' = 2x/w − 1 and y' = 1 − 2y/h. For an
        // 800-wide viewport, x = 800 gives 1 and x = 0 gives −1.
        m_projectionMatrix =
            Matrix3(2.f / viewport.width(), 0.f, 0.f, 0.f, -2.f / viewport.height(), 0.f, -1.f, 1.f, 1.f);
        g_painter->setResolution(viewport, m_projectionMatrix);
    }

    // The light map multiplies the map and the creature information drawn over it. As a pass
    // of its own after them it reads and writes every pixel of the map a second time; the map's
    // copy to the screen and the creature information multiply their own colours by it
    // instead, so its pool is drawn first for the layer.
    m_hasLightLayer = false;
    const bool lightAhead = drawLightAhead();
    bool lit = false;
    for (auto& pool : m_pools) {
        if (!pool || !pool->isEnabled())
            continue;
        const DrawPoolType type = pool->getType();
        // When the light pool already ran ahead, its layer is drawn here only if the map did not
        // take it.
        if (type == DrawPoolType::LIGHT && lightAhead) {
            if (m_hasLightLayer && !lit)
                g_painter->drawLightLayer(m_lightLayer);
            continue;
        }
        // The creature information is lit only once the map's copy has used the layer.
        drawPool(*pool, lit && type == DrawPoolType::CREATURE_INFORMATION ? &m_lightLayer : nullptr);
        if (const FrameBufferPtr& frameBuffer = pool->getFrameBuffer(); frameBuffer && pool->showsFrameBuffer()) {
            g_painter->resetState();
            if (const auto& before = pool->getBeforeFrameBufferDraw())
                before();
            // The map's shader (the mist: noise and rain per fragment) runs once per texel of
            // an enlarged map; the painter's own copy of its output can take the light along.
            FrameBuffer& shown = type == DrawPoolType::MAP ? frameBuffer->shadeAtOwnResolution() : *frameBuffer;
            // A map shader set by the hook draws unlit: the layer then keeps its own pass.
            lit = lit || (type == DrawPoolType::MAP && m_hasLightLayer && !g_painter->getShaderProgram() &&
                          creatureInformationLightable());
            g_painter->setLightLayer(lit && type == DrawPoolType::MAP ? &m_lightLayer : nullptr);
            shown.draw();
            g_painter->setLightLayer(nullptr);
            if (const auto& after = pool->getAfterFrameBufferDraw())
                after();
        }
    }
}

void DrawPoolManager::removeTextureFromAtlases(uint32_t textureId, int filterGroup)
{
    // Filter group 1 removes the smooth copy, any other value the non-smooth one.
    for (const TextureAtlasPtr& atlas : {m_mapAtlas, m_foregroundAtlas})
        if (atlas)
            atlas->removeTexture(textureId, filterGroup == 1);
}

std::string DrawPoolManager::getAtlasStats() const
{
    const DrawPool* map = get(DrawPoolType::MAP);
    const DrawPool* foreground = get(DrawPoolType::FOREGROUND_UI);
    const auto stats = [](const DrawPool* pool) {
        // "disabled" when the pool is missing or has no atlas.
        return pool && pool->getAtlas() ? pool->getAtlas()->getStats() : std::string("disabled");
    };
    return "map=" + stats(map) + " | fg=" + stats(foreground);
}
