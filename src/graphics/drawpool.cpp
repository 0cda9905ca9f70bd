#include "graphics/drawpool.h"

#include <cmath>

#include "core/clock.h"
#include "core/logger.h"
#include "graphics/atlaslayout.h"
#include "graphics/drawhash.h"
#include "graphics/framebuffer.h"
#include "graphics/hash.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

namespace {

uint64_t trianglePointValue(const Point& p)
{
    const auto v = static_cast<int32_t>((static_cast<uint32_t>(p.x) + 105u) * 15u + static_cast<uint32_t>(p.y));
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

bool sameBatch(const DrawPool::DrawObject& a, const DrawPool::DrawObject& b)
{
    return a.coords && b.coords && a.state.hash == b.state.hash;
}

} // namespace

bool DrawHashController::put(uint64_t hash)
{
    if (!(useObjectSet && objectHashes.insert(hash).second) && hash == lastObjectHash)
        return false;
    lastObjectHash = hash;
    drawhash::combineFrame(*this, hash);
    return true;
}

void DrawHashController::reset()
{
    // After a repaint the last hash is the marker itself, which no frame's hash matches: the
    // next frame is published even when it repeats the one before the repaint.
    lastFrameHash = currentFrameHash.load(std::memory_order_relaxed);
    objectHashes.clear();
    currentFrameHash.store(0, std::memory_order_relaxed);
    lastObjectHash = 0;
}

void DrawPool::SpinLock::lock()
{
    while (m_flag.exchange(true, std::memory_order_acquire)) {
        while (m_flag.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
    }
}

DrawPool::DrawPool(DrawPoolType type) : m_type(type), m_refreshTimer(g_clock.millis()) { }

DrawPool::~DrawPool()
{
    // Buffers handed back from here on are deleted instead of cached.
    m_enabled.store(false, std::memory_order_relaxed);
    m_coordsByStateHash.clear();
    for (auto& list : m_objects)
        list.clear();
    m_flushedObjects.clear();
    m_publishList.clear();
    for (auto& list : m_drawingLists)
        list.clear();
    for (CoordsBuffer* buffer : m_coordsBufferCache)
        delete buffer;
    m_coordsBufferCache.clear();
}

void DrawPool::repaint()
{
    m_refreshTimer.fetch_sub(1000, std::memory_order_relaxed);
    m_hashController.currentFrameHash.store(DrawHashController::REPAINT, std::memory_order_relaxed);
}

CoordsBufferPtr DrawPool::getCoordsBuffer()
{
    CoordsBuffer* buffer;
    if (m_coordsBufferCache.empty()) {
        buffer = new CoordsBuffer;
    } else {
        buffer = m_coordsBufferCache.back();
        m_coordsBufferCache.pop_back();
    }
    return CoordsBufferPtr(buffer, [this](CoordsBuffer* b) { releaseCoordsBuffer(b); });
}

void DrawPool::releaseSpareCoordsBuffers()
{
    // The list the main thread handed back at its last take: a frame already drawn, which
    // nothing draws again; left alone it would live until the next publish.
    ObjectList drawn;
    m_lock.lock();
    if (!m_hasFrameToDraw.load(std::memory_order_relaxed))
        drawn.swap(m_drawingLists[0]);
    m_lock.unlock();
    // Its buffers come back to the cache as the objects go, and go with it.
    drawn = ObjectList();
    for (CoordsBuffer* buffer : m_coordsBufferCache)
        delete buffer;
    std::vector<CoordsBuffer*>().swap(m_coordsBufferCache);
}

void DrawPool::releaseCoordsBuffer(CoordsBuffer* buffer)
{
    if (!m_enabled.load(std::memory_order_relaxed)) {
        delete buffer;
        return;
    }
    buffer->clear();
    m_coordsBufferCache.push_back(buffer);
}

bool DrawPool::updateHash(const DrawMethod& method, const Texture* texture, const Color& color,
                          const CoordsBuffer* coords, bool opaque)
{
    State& state = current();
    uint64_t hash = 0;
    if (opaque)
        ghash::combine(hash, ghash::ofInt(0x0A9Au));
    if (m_frameBufferLevel >= 0)
        ghash::combine(hash, ghash::ofInt(m_frameBufferCounter));
    if (state.blendEquation != BLEND_ADD)
        ghash::combine(hash, ghash::ofInt(state.blendEquation));
    if (state.compositionMode != CompositionMode::Normal)
        ghash::combine(hash, ghash::ofInt(static_cast<uint32_t>(state.compositionMode)));
    if (state.opacity < 1.f)
        ghash::combine(hash, ghash::ofFloat(state.opacity));
    // The whole clip: a smaller one at the same corner is another state.
    if (state.clipRect.isValid())
        drawhash::combineRect(hash, state.clipRect);
    if (state.shaderProgram)
        ghash::combine(hash, state.shaderProgram->hash());
    if (state.shaderAction)
        ghash::combine(hash, ghash::ofInt(state.shaderActionId));
    if (state.outfitColorMode)
        ghash::combine(hash, ghash::ofInt(0x0C0Fu + state.outfitChannel));
    if (state.transformMatrix.hash != Matrix3::identity().hash)
        ghash::combine(hash, state.transformMatrix.hash);
    if (color.rgba() != Color().rgba())
        ghash::combine(hash, color.rgba());
    if (texture)
        ghash::combine(hash, texture->hash());
    state.hash = hash;

    // The geometry, so that a draw elsewhere or of another size is neither taken for a repeat
    // nor left out of the frame hash.
    if (coords) {
        ghash::combine(hash, coords->contentHash());
    } else {
        switch (method.type) {
        case DrawMethodType::Triangle:
            for (const Point* p : {&method.a, &method.b, &method.c})
                if (p->x != 0 || p->y != 0)
                    ghash::combine(hash, trianglePointValue(*p));
            break;
        case DrawMethodType::BoundingRect:
            drawhash::combineRect(hash, method.dest);
            if (method.intValue != 0)
                ghash::combine(hash, ghash::ofInt(method.intValue));
            break;
        default:
            if (method.dest.isValid())
                drawhash::combineRect(hash, method.dest);
            if (method.src.isValid())
                drawhash::combineRect(hash, method.src);
            break;
        }
    }

    // A pool without a frame buffer draws its whole list again in every composed frame: no
    // draw is a repeat, but the frame hash still tells an unchanged frame from a new one.
    if (!hasFrameBuffer()) {
        drawhash::combineFrame(m_hashController, hash);
        return true;
    }
    if (!coords && hash == m_hashController.lastObjectHash)
        return false;
    m_hashController.put(hash);
    return true;
}

void DrawPool::add(const Color& color, const TexturePtr& texture, const DrawMethod& givenMethod,
                   const CoordsBuffer* coords, const AtlasRegion* coordsRegion)
{
    if (texture && !givenMethod.src.isValid() && (!coords || (coords->empty() && !coords->hasTexCoords()))) {
        resetOnceState();
        return;
    }

    const DrawMethod* method = &givenMethod;
    DrawMethod atlasMethod;
    const Texture* hashTexture = texture.get();
    const Texture* layerTexture = nullptr;
    if (texture && m_atlas) {
        // The region may become ready on the main thread at any moment: prepared coordinates
        // keep to the one they were built for, a method draw reads it once here.
        const AtlasRegion* region = coords ? coordsRegion : texture->getAtlasRegion(m_atlas->getType());
        if (region && (coords || region->ready.load(std::memory_order_acquire))) {
            layerTexture = region->layerTexture;
            hashTexture = layerTexture;
            if (!coords && givenMethod.src.isValid()) {
                atlasMethod = givenMethod;
                atlasMethod.src.translate(region->x, region->y);
                method = &atlasMethod;
            }
        }
    }

    // An opaque texel times a colour of full alpha at full opacity stays opaque, and the normal
    // blend then replaces the colour below; nearest sampling without mipmaps reads only the
    // texture's own texels.
    const Texture* sampled = layerTexture ? layerTexture : texture.get();
    const State& plain = current();
    const bool opaque = m_opaqueBatches && texture && texture->isOpaque() && sampled && !sampled->isSmooth() &&
                        !sampled->hasMipmaps() && color.a() == 255 && plain.opacity >= 1.f &&
                        plain.compositionMode == CompositionMode::Normal && plain.blendEquation == BLEND_ADD &&
                        !plain.shaderProgram && !plain.outfitColorMode && m_frameBufferLevel < 0;
    if (!updateHash(*method, hashTexture, color, coords, opaque)) {
        resetOnceState();
        return;
    }

    ObjectList& list = m_objects[m_drawOrder];
    const uint64_t hash = current().hash;
    CoordsBuffer* buffer = nullptr;
    if (!list.empty() && list.back().coords && list.back().state.hash == hash) {
        buffer = list.back().coords.get();
    } else if (m_groupByStateHash) {
        if (auto it = m_coordsByStateHash.find(hash); it != m_coordsByStateHash.end())
            buffer = it->second;
    }

    if (!buffer) {
        DrawObject& object = list.emplace_back(DrawObject{{}, getCoordsBuffer(), current()});
        object.state.color = color;
        object.state.opaque = opaque;
        if (layerTexture) {
            object.state.textureId = layerTexture->getGlId();
            object.state.textureMatrixIndex = layerTexture->getMatrixIndex();
            object.state.atlasLayer = layerTexture;
        } else if (texture) {
            if (texture->getGlId() != 0 && texture->isAtlasCacheAllowed() && !(m_atlas && m_atlas->canAdd(*texture))) {
                object.state.textureId = texture->getGlId();
                object.state.textureMatrixIndex = texture->getMatrixIndex();
            } else {
                object.state.texture = texture;
            }
        }
        buffer = object.coords.get();
        if (m_groupByStateHash)
            m_coordsByStateHash.emplace(hash, buffer);
    }

    if (coords) {
        buffer->append(*coords);
    } else {
        switch (method->type) {
        case DrawMethodType::Rect:
            if (method->src.isValid())
                buffer->addRect(method->dest, method->src);
            else
                buffer->addRect(method->dest);
            break;
        case DrawMethodType::Triangle: buffer->addTriangle(method->a, method->b, method->c); break;
        case DrawMethodType::RepeatedRect: buffer->addRepeatedRects(method->dest, method->src); break;
        case DrawMethodType::BoundingRect: buffer->addBoundingRect(method->dest, method->intValue); break;
        case DrawMethodType::UpsideDownRect: buffer->addUpsideDownRect(method->dest, method->src); break;
        }
    }
    resetOnceState();
}

void DrawPool::addAction(uint8_t order, std::function<void()> action)
{
    m_objects[order].push_back(DrawObject{std::move(action), nullptr, {}});
}

void DrawPool::setOpacity(float opacity, bool onlyOnce)
{
    current().opacity = opacity;
    if (onlyOnce)
        m_onceFlags |= ONCE_OPACITY;
}

void DrawPool::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    current().clipRect = clipRect;
    if (onlyOnce)
        m_onceFlags |= ONCE_CLIP_RECT;
}

void DrawPool::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    current().compositionMode = mode;
    if (onlyOnce)
        m_onceFlags |= ONCE_COMPOSITION;
}

void DrawPool::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    current().blendEquation = equation;
    if (onlyOnce)
        m_onceFlags |= ONCE_BLEND_EQUATION;
}

void DrawPool::setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce, std::function<void()> action)
{
    State& state = current();
    // A shape painted in one colour keeps its program until the state is reset.
    const PainterShaderProgram* replaceColor = g_painter ? g_painter->getDrawReplaceColorProgram().get() : nullptr;
    if (state.shaderProgram && state.shaderProgram.get() == replaceColor)
        return;
    // An animated shader must be seen moving even in an unchanged frame.
    if (program && program.get() != replaceColor) {
        m_refreshDelayOnce = 50;
        m_movingContent = true;
    }
    if (!program) {
        resetShaderProgram();
    } else {
        state.shaderProgram = program;
        state.shaderAction = std::move(action);
        state.shaderActionId = state.shaderAction ? ++m_shaderActionSerial : 0;
    }
    if (onlyOnce)
        m_onceFlags |= ONCE_SHADER;
}

void DrawPool::resetShaderProgram()
{
    State& state = current();
    state.shaderProgram = nullptr;
    state.shaderAction = nullptr;
    state.shaderActionId = 0;
}

void DrawPool::resetOnceState()
{
    if (m_onceFlags == 0)
        return;
    State& state = current();
    if (m_onceFlags & ONCE_OPACITY)
        state.opacity = 1.f;
    if (m_onceFlags & ONCE_BLEND_EQUATION)
        state.blendEquation = BLEND_ADD;
    if (m_onceFlags & ONCE_CLIP_RECT)
        state.clipRect = Rect();
    if (m_onceFlags & ONCE_COMPOSITION)
        state.compositionMode = CompositionMode::Normal;
    if (m_onceFlags & ONCE_SHADER) {
        state.shaderProgram = nullptr;
        state.shaderAction = nullptr;
        state.shaderActionId = 0;
    }
    m_onceFlags = 0;
}

void DrawPool::translate(float x, float y)
{
    const Matrix3 t(1, 0, x, 0, 1, y, 0, 0, 1);
    State& state = current();
    state.transformMatrix = multiply(state.transformMatrix, transpose(t));
}

void DrawPool::rotate(float x, float y, float angle)
{
    translate(-x, -y);
    const float c = std::cos(angle), s = std::sin(angle);
    const Matrix3 r(c, -s, 0, s, c, 0, 0, 0, 1);
    State& state = current();
    state.transformMatrix = multiply(state.transformMatrix, transpose(r));
    translate(x, y);
}

void DrawPool::scale(float factor)
{
    if (factor == m_scale)
        return;
    m_scale = factor;
    const Matrix3 s(factor, 0, 0, 0, factor, 0, 0, 0, 1);
    current().transformMatrix = multiply(Matrix3::identity(), transpose(s));
}

void DrawPool::scaleBy(float factor)
{
    const Matrix3 s(factor, 0, 0, 0, factor, 0, 0, 0, 1);
    State& state = current();
    state.transformMatrix = multiply(state.transformMatrix, s);
}

void DrawPool::pushTransformMatrix() { m_transformStack.push_back(current().transformMatrix); }

void DrawPool::popTransformMatrix()
{
    if (m_transformStack.empty()) {
        g_logger.error("DrawPool: transform popped without a push");
        return;
    }
    current().transformMatrix = m_transformStack.back();
    m_transformStack.pop_back();
}

void DrawPool::bindFrameBuffer(const Size& size, const Color&)
{
    if (m_stateIndex + 1 >= STATES) {
        g_logger.error("DrawPool: frame buffers nested deeper than {} levels", STATES - 1);
        ++m_refusedBinds;
        return;
    }
    ++m_frameBufferLevel;
    ++m_frameBufferCounter;
    ++m_stateIndex;
    current() = State();

    const int level = m_frameBufferLevel;
    addAction(frameBufferActionOrder(), [this, level, size] {
        State().execute(*this);
        const FrameBufferPtr& frameBuffer = getFrameBuffer(level);
        frameBuffer->resize(size);
        frameBuffer->bind();
    });
}

void DrawPool::releaseFrameBuffer(const Rect& dest)
{
    if (m_refusedBinds > 0) {
        --m_refusedBinds;
        return;
    }
    if (m_stateIndex == 0) {
        g_logger.error("DrawPool: frame buffer released without a bind");
        return;
    }
    --m_stateIndex;
    const int level = m_frameBufferLevel;
    addAction(frameBufferActionOrder(), [this, level, dest, state = current()] {
        const FrameBufferPtr& frameBuffer = getFrameBuffer(level);
        frameBuffer->release();
        state.execute(*this);
        const Size size = frameBuffer->getSize();
        frameBuffer->prepare(dest, Rect(0, 0, size.width(), size.height()), Color(0, 0, 0, 0));
        // The nested picture takes the composition of the state it is drawn with.
        frameBuffer->setCompositionMode(state.compositionMode);
        frameBuffer->draw();
    });
    if (dest.isValid()) {
        uint64_t hash = 0;
        drawhash::combineRect(hash, dest);
        if (hasFrameBuffer())
            m_hashController.put(hash);
        else
            drawhash::combineFrame(m_hashController, hash);
    }
    --m_frameBufferLevel;
}

void DrawPool::appendMerging(ObjectList& to, ObjectList& from)
{
    if (from.empty())
        return;
    auto first = from.begin();
    if (!to.empty() && sameBatch(to.back(), *first)) {
        to.back().coords->append(*first->coords);
        ++first;
    }
    to.insert(to.end(), std::make_move_iterator(first), std::make_move_iterator(from.end()));
    from.clear();
}

void DrawPool::flush()
{
    m_coordsByStateHash.clear();
    for (ObjectList& list : m_objects)
        appendMerging(m_flushedObjects, list);
}

void DrawPool::beginFrame()
{
    m_coordsByStateHash.clear();
    m_hashController.reset();
    // A frame left unfinished (a build that threw) must not leak into this one.
    for (ObjectList& list : m_objects)
        list.clear();
    m_flushedObjects.clear();
    m_stateIndex = 0;
    m_frameBufferLevel = -1;
    m_refusedBinds = 0;
    m_onceFlags = 0;
    m_transformStack.clear();
    current() = State();
    m_frameBufferCounter = 0;
    m_shaderActionSerial = 0;
    m_refreshDelayOnce = 0;
    m_movingContent = false;
    m_scale = 1.f;
}

uint16_t DrawPool::currentDelay() const
{
    return m_refreshDelayOnce != 0 && (m_refreshDelay == 0 || m_refreshDelayOnce < m_refreshDelay) ? m_refreshDelayOnce
                                                                                                   : m_refreshDelay;
}

bool DrawPool::isRefreshDue() const
{
    const uint16_t delay = currentDelay();
    return delay != 0 && g_clock.millis() - m_refreshTimer.load(std::memory_order_relaxed) >= delay;
}

void DrawPool::endFrame()
{
    if (m_stateIndex != 0) {
        g_logger.error("DrawPool: {} frame buffers bound and not released", int(m_stateIndex));
    }

    bool publish = true;
    bool change = true;
    // An animated shader moves the picture with time alone. A frame buffer keeps what was drawn
    // into it, so the main thread only shows it again at the shader's interval (the motion);
    // a pool without one draws its list anew in every composed frame.
    // A frame buffer whose own drawing moves is drawn again instead.
    const uint16_t motion = hasFrameBuffer() && !m_movingContent ? m_refreshDelayOnce : 0;
    const uint64_t frameHash = m_hashController.currentFrameHash.load(std::memory_order_relaxed);
    if (frameHash == m_hashController.lastFrameHash) {
        // (A repaint leaves the last hash as it was before, so the frame after it differs.)
        if (hasFrameBuffer()) {
            // Published when its refresh (the motion's interval while one moves) is due, and at
            // once when the motion stops.
            change = m_movingContent;
            publish = isRefreshDue() || (motion == 0 && m_builtMotion != 0);
        } else {
            // An unchanged frame only replaces the list drawn again with its equal; the refresh
            // delay limits how often it is built, not what it publishes.
            change = m_refreshDelayOnce != 0;
            publish = change && isRefreshDue();
        }
    }

    if (!publish) {
        for (ObjectList& list : m_objects)
            list.clear();
        m_flushedObjects.clear();
        return;
    }

    m_refreshTimer.store(g_clock.millis(), std::memory_order_relaxed);
    m_publishList.clear();
    m_publishList.swap(m_flushedObjects);
    for (ObjectList& list : m_objects)
        appendMerging(m_publishList, list);

    m_builtMotion = motion;
    m_lock.lock();
    m_drawingLists[0].swap(m_publishList);
    // A changed frame that was never drawn stays a change when a repeat of it replaces it.
    m_publishedChange = change || (m_publishedChange && m_hasFrameToDraw.load(std::memory_order_relaxed));
    m_publishedMotion = motion;
    m_publishedFrame.fetch_add(1, std::memory_order_release);
    m_hasFrameToDraw.store(true, std::memory_order_release);
    m_lock.unlock();
    // The replaced frame was either drawn already or never taken; it dies on this thread.
    m_publishList.clear();
}
