#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/color.h"
#include "core/geometry.h"
#include "graphics/coordsbuffer.h"
#include "graphics/matrix.h"
#include "graphics/painter.h"

class Texture;
class TextureAtlas;
class FrameBuffer;
using TexturePtr = std::shared_ptr<Texture>;
using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;

enum class DrawPoolType : uint8_t
{
    MAP = 0,
    CREATURE_INFORMATION = 1,
    LIGHT = 2,
    FOREGROUND_MAP = 3,
    FOREGROUND_UI = 4,
    NONE = 5
};

// The layer of an object inside a pool: a higher order covers a lower one whatever the time
// of adding.
enum class DrawOrder : uint8_t
{
    FIRST = 0,
    SECOND = 1,
    THIRD = 2,
    FOURTH = 3,
    FIFTH = 4
};
constexpr int DRAW_ORDERS = 5;

enum class DrawMethodType : uint32_t
{
    Rect = 0,
    Triangle = 1,
    RepeatedRect = 2,
    BoundingRect = 3,
    UpsideDownRect = 4
};

struct AtlasRegion;

// What one add call draws.
struct DrawMethod
{
    DrawMethodType type = DrawMethodType::Rect;
    Rect dest;
    Rect src;
    Point a, b, c;
    uint16_t intValue = 0;
};

// The frame hash of a pool, for pools whose unchanged frames are not redrawn.
struct DrawHashController
{
    // Marker left by repaints and frame-buffer resizes.
    static constexpr uint64_t REPAINT = 1;

    // Whether the hash counts as a new draw; an accepted hash joins the frame hash.
    bool put(uint64_t hash);
    void reset();

    absl::flat_hash_set<uint64_t> objectHashes;
    uint64_t lastFrameHash = 0;
    // Also written by repaints from any thread.
    std::atomic<uint64_t> currentFrameHash{0};
    uint64_t lastObjectHash = 0;
    bool useObjectSet = false;
};

// One frame of one kind of picture: a builder thread fills it with batches of coordinates and
// their draw states, the main thread draws what was published. The two meet only in the two
// drawing lists, exchanged under the pool's spin lock.
class alignas(64) DrawPool
{
public:
    // A one-byte lock taken by exchange, spinning with a pause between reads; held only for
    // short hand-overs. Alone on its cache line.
    class alignas(64) SpinLock
    {
    public:
        void lock();
        void unlock() { m_flag.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> m_flag{false};
    };

    static constexpr int STATES = 10; // the base state and nine nested frame buffers
    static constexpr uint32_t BLEND_ADD = Painter::BLEND_EQUATION_ADD;

    enum OnceFlag : uint32_t
    {
        ONCE_OPACITY = 0x1,
        ONCE_CLIP_RECT = 0x2,
        ONCE_SHADER = 0x4,
        ONCE_COMPOSITION = 0x8,
        ONCE_BLEND_EQUATION = 0x10
    };

    struct State
    {
        Matrix3 transformMatrix = Matrix3::identity();
        float opacity = 1.f;
        CompositionMode compositionMode = CompositionMode::Normal;
        uint32_t blendEquation = BLEND_ADD;
        Rect clipRect;
        PainterShaderProgramPtr shaderProgram;
        std::function<void()> shaderAction;
        // Tells the actions of one frame apart (they cannot be compared): draws with different
        // actions must never share a batch.
        uint32_t shaderActionId = 0;
        Color color;
        TexturePtr texture;
        uint32_t textureId = 0;
        uint16_t textureMatrixIndex = 0;
        // An atlas layer drawn from: its storage may grow before the frame is drawn, so the
        // main thread takes its id and matrix at draw time (the ids above are the builder's).
        const Texture* atlasLayer = nullptr;
        // Colour passes of outfits: the red channel of the colour is a palette index that the
        // outfit program reads.
        bool outfitColorMode = false;
        // The mask colour a colour pass paints: 1 red, 2 green, 3 blue, 4 yellow.
        uint8_t outfitChannel = 0;
        // Every texel drawn is opaque and lands as it is (the normal blend of an opaque colour
        // replaces what lies below): drawn without blending, which reads no destination.
        bool opaque = false;
        uint64_t hash = 0;

        // Applies the state to the painter; main thread.
        void execute(DrawPool& pool) const;
    };

    // Either an action, which is run, or a batch of coordinates drawn with its state.
    struct DrawObject
    {
        std::function<void()> action;
        CoordsBufferPtr coords;
        State state;
    };
    using ObjectList = std::vector<DrawObject>;

    explicit DrawPool(DrawPoolType type);
    ~DrawPool();
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    // --- builder side: one thread at a time, with this pool current in the manager ---
    // A draw of `method`, or of prepared `coords`. Method draws find the texture's atlas region
    // themselves; prepared coordinates address what they were built for: the atlas layer of
    // `coordsRegion` (a region of this pool's atlas), or the texture itself when it is null.
    void add(const Color& color, const TexturePtr& texture, const DrawMethod& method,
             const CoordsBuffer* coords = nullptr, const AtlasRegion* coordsRegion = nullptr);
    void add(const Color& color, const TexturePtr& texture, const DrawMethod& method, const CoordsBufferPtr& coords,
             const AtlasRegion* coordsRegion = nullptr)
    {
        add(color, texture, method, coords.get(), coordsRegion);
    }
    // Runs on the main thread when the pool is drawn, after the objects added before it.
    void addAction(std::function<void()> action) { addAction(m_drawOrder, std::move(action)); }
    void addAction(uint8_t order, std::function<void()> action);

    void setOpacity(float opacity, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    // Ignored while the state paints in one colour (the painter's replace-colour program), so
    // that what a one-colour shape draws inside keeps the colour; resetShaderProgram ends it.
    void setShaderProgram(const PainterShaderProgramPtr& program, bool onlyOnce = false,
                          std::function<void()> action = {});
    void resetOpacity() { setOpacity(1.f); }
    void resetClipRect() { setClipRect(Rect()); }
    void resetCompositionMode() { setCompositionMode(CompositionMode::Normal); }
    void resetShaderProgram();
    void setOutfitColorMode(bool enabled)
    {
        current().outfitColorMode = enabled;
        current().outfitChannel = 0;
    }
    // In outfit-colour mode: the mask colour the next passes paint.
    void setOutfitChannel(uint8_t channel) { current().outfitChannel = channel; }
    bool isOutfitColorMode() const { return current().outfitColorMode; }

    float getOpacity() const { return current().opacity; }
    const Rect& getClipRect() const { return current().clipRect; }
    CompositionMode getCompositionMode() const { return current().compositionMode; }
    uint32_t getBlendEquation() const { return current().blendEquation; }
    const PainterShaderProgramPtr& getShaderProgram() const { return current().shaderProgram; }
    const Matrix3& getTransformMatrix() const { return current().transformMatrix; }
    const State& getCurrentState() const { return current(); }
    uint32_t getOnceFlags() const { return m_onceFlags; }

    void translate(float x, float y);
    void rotate(float x, float y, float angle);
    void scale(float factor);
    // Multiplies the current transform by a scale about the origin, as rotate does with its
    // rotation (scale replaces the transform instead).
    void scaleBy(float factor);
    void pushTransformMatrix();
    void popTransformMatrix();

    // Everything drawn between these two goes into a nested frame buffer that is then drawn
    // into `dest` as one picture with the state that was current at the bind.
    void bindFrameBuffer(const Size& size, const Color& color = Color());
    void releaseFrameBuffer(const Rect& dest);

    // Commits the order lists of the frame so far; later draws cover them.
    void flush();
    void resetOnceState();
    void beginFrame();
    void endFrame();

    CoordsBufferPtr getCoordsBuffer();
    // Frees the coordinate buffers kept for the next build (each as large as the largest batch
    // it held), and the drawn frame the main thread handed back, on the builder's side while no
    // build runs.
    void releaseSpareCoordsBuffers();
    size_t spareCoordsBuffers() const { return m_coordsBufferCache.size(); }

    void setDrawOrder(uint8_t order) { m_drawOrder = order < DRAW_ORDERS ? order : DRAW_ORDERS - 1; }
    void setDrawOrder(DrawOrder order) { setDrawOrder(static_cast<uint8_t>(order)); }
    uint8_t getDrawOrder() const { return m_drawOrder; }
    void setScaleFactor(float factor) { m_scaleFactor = factor; }
    float getScaleFactor() const { return m_scaleFactor; }
    // The map pool: its view's larger side exceeds 115 tiles (set with the view's geometry).
    void setLargeView(bool large) { m_largeView = large; }
    bool isLargeView() const { return m_largeView; }
    float getScale() const { return m_scale; }
    void setRefreshDelay(uint16_t ms) { m_refreshDelay = ms; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    // Like the refresh delay, for the current frame only.
    void setRefreshDelayOnce(uint16_t ms) { m_refreshDelayOnce = ms; }
    uint16_t getRefreshDelayOnce() const { return m_refreshDelayOnce; }
    // The frame being built (or built last) draws something through an animated shader: it
    // changes with time alone and is built again at the once delay. In a frame-buffered pool a
    // once delay without it only moves the frame buffer's own drawing to the screen.
    bool hasMovingContent() const { return m_movingContent; }
    void setGroupByStateHash(bool group) { m_groupByStateHash = group; }
    // Draws of opaque textures (nearest sampled, no mipmaps) in the plain state go into batches
    // of their own drawn without blending. For a pool whose batches nothing outside the painter
    // draws between.
    void setOpaqueBatches(bool enabled) { m_opaqueBatches = enabled; }
    bool isGroupByStateHash() const { return m_groupByStateHash; }

    const ObjectList& getObjects(uint8_t order) const { return m_objects[order]; }
    const ObjectList& getFlushedObjects() const { return m_flushedObjects; }
    // The list the builder published last (until the main thread takes it).
    const ObjectList& getPublishedList() const { return m_drawingLists[0]; }
    DrawHashController& getHashController() { return m_hashController; }
    const DrawHashController& getHashController() const { return m_hashController; }
    int getStateIndex() const { return m_stateIndex; }
    int getFrameBufferLevel() const { return m_frameBufferLevel; }

    // --- main thread ---
    // Exchanges the drawing lists when a frame was published; false when there was none.
    bool takeFrame();
    // Takes a published frame of a frame-buffered pool that only repeats the one before (same
    // hash, no repaint asked): the frame buffer already holds it, so it needs no drawing, even
    // when an animated shader moves the picture (see getShownMotion). False, taking nothing,
    // for a frame that changes the frame buffer's picture.
    bool takeUnchangedFrame();
    // Takes a published frame that holds nothing over a drawn frame that held nothing (what the
    // map-side pools publish before a game starts): drawing it changes nothing. False, taking
    // nothing, otherwise. The lists are looked at under the lock: a builder may publish meanwhile.
    bool takeEmptyFrame();
    // The list the main thread draws.
    const ObjectList& getDrawingList() const { return m_drawingLists[1]; }
    // Draws the drawing list with the painter.
    void drawObjects();
    // The interval in milliseconds at which the frame taken last is shown again while nothing
    // new is published, because an animated shader moves it on the screen; 0 for a still one.
    uint16_t getShownMotion() const { return m_shownMotion; }
    // Whether the pool's frame buffer is shown on the screen: the frame taken last drew
    // something. A frame that holds nothing (what the map pools publish once the map widget is
    // gone) leaves no old picture behind, and takes the frame-buffer hooks with it.
    bool showsFrameBuffer() const { return m_showsFrameBuffer; }
    const FrameBufferPtr& getFrameBuffer(int level);
    void setFramebuffer(const Size& size);
    const FrameBufferPtr& getFrameBuffer() const { return m_frameBuffer; }
    // Makes `frameBuffer` the pool's own render target.
    void setFrameBufferObject(FrameBufferPtr frameBuffer);
    // Prepares the nested frame buffer of the next level in advance.
    void addNestedFrameBuffer(FrameBufferPtr frameBuffer);
    const TextureAtlasPtr& getAtlas() const { return m_atlas; }
    void setAtlas(TextureAtlasPtr atlas) { m_atlas = std::move(atlas); }
    // Run by the manager right before and right after it draws the frame buffer to the screen;
    // a draw action of the frame sets them, so they always belong to the frame shown.
    void setFrameBufferHooks(std::function<void()> before, std::function<void()> after)
    {
        m_beforeFrameBufferDraw = std::move(before);
        m_afterFrameBufferDraw = std::move(after);
    }
    const std::function<void()>& getBeforeFrameBufferDraw() const { return m_beforeFrameBufferDraw; }
    const std::function<void()>& getAfterFrameBufferDraw() const { return m_afterFrameBufferDraw; }

    // --- any thread ---
    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    bool hasFrameToDraw() const { return m_hasFrameToDraw.load(std::memory_order_acquire); }
    // Serial numbers of frames: the last one published (1 for the first, 0 before it) and the
    // last one the main thread took to show. A frame published after some change is shown once
    // the shown serial reaches the published serial read after that change.
    uint64_t getPublishedFrame() const { return m_publishedFrame.load(std::memory_order_acquire); }
    uint64_t getShownFrame() const { return m_shownFrame.load(std::memory_order_acquire); }
    // Fixed when the pool gets its frame buffer; builders read it without the lock.
    bool hasFrameBuffer() const { return m_hasFrameBuffer.load(std::memory_order_acquire); }
    void markFrameBuffer() { m_hasFrameBuffer.store(true, std::memory_order_release); }
    int64_t getRefreshTimer() const { return m_refreshTimer.load(std::memory_order_relaxed); }
    // Whether a pool rebuilt only as often as its delays allow is due again: its delay (the
    // once delay when set and smaller) has passed since the last publish; a delay of 0 never is.
    // Read between frames, by the thread that starts the builds.
    bool isRefreshDue() const;
    // The next frame is published even when unchanged, once a refresh delay allows it.
    void repaint();
    // Guards data that a builder hands to the main thread beside the drawing lists (the light
    // map's pixel buffers); separate from the lock of the lists.
    SpinLock& getSwapLock() { return m_swapLock; }

    // The light pool: light-map tile size over sprite size, set by its light view.
    void setLightScale(float scale) { m_lightScale = scale; }
    float getLightScale() const { return m_lightScale; }

private:
    State& current() { return m_states[m_stateIndex]; }
    const State& current() const { return m_states[m_stateIndex]; }
    uint16_t currentDelay() const;
    uint8_t frameBufferActionOrder() const { return m_type == DrawPoolType::MAP ? 2 : 0; }
    // Writes the current state's hash; false when the draw repeats the last one.
    bool updateHash(const DrawMethod& method, const Texture* texture, const Color& color, const CoordsBuffer* coords,
                    bool opaque);
    static void appendMerging(ObjectList& to, ObjectList& from);
    void releaseCoordsBuffer(CoordsBuffer* buffer);
    // Main thread, under m_lock: the published frame becomes the one drawn.
    void takeLockedFrame();

    std::atomic<bool> m_enabled{true};
    bool m_groupByStateHash = false;
    bool m_opaqueBatches = false;
    int8_t m_frameBufferLevel = -1;
    uint16_t m_refreshDelay = 0;
    uint16_t m_refreshDelayOnce = 0;
    bool m_movingContent = false;
    uint32_t m_onceFlags = 0;
    uint64_t m_frameBufferCounter = 0;
    uint32_t m_shaderActionSerial = 0;
    std::array<State, STATES> m_states;
    uint8_t m_stateIndex = 0;
    DrawPoolType m_type = DrawPoolType::NONE;
    uint8_t m_drawOrder = 0;
    // Binds refused for lying deeper than the states reach; their releases are dropped too.
    uint8_t m_refusedBinds = 0;
    std::atomic<int64_t> m_refreshTimer;
    DrawHashController m_hashController;
    std::vector<Matrix3> m_transformStack;
    std::vector<FrameBufferPtr> m_frameBuffers;
    std::array<ObjectList, DRAW_ORDERS> m_objects;
    ObjectList m_flushedObjects;
    std::array<ObjectList, 2> m_drawingLists;
    // The builder fills this outside the lock and swaps it in.
    ObjectList m_publishList;
    std::vector<CoordsBuffer*> m_coordsBufferCache;
    absl::flat_hash_map<uint64_t, CoordsBuffer*> m_coordsByStateHash;
    float m_scaleFactor = 1.f;
    bool m_largeView = false;
    float m_scale = 1.f;
    FrameBufferPtr m_frameBuffer;
    TextureAtlasPtr m_atlas;
    // Main thread only.
    std::function<void()> m_beforeFrameBufferDraw;
    std::function<void()> m_afterFrameBufferDraw;
    std::atomic<bool> m_hasFrameBuffer{false};
    std::atomic<bool> m_hasFrameToDraw{false};
    // Whether the frame waiting to be drawn differs from the last one published; under m_lock.
    bool m_publishedChange = false;
    // The animated shader's interval of the frame published last (builder side), of the frame
    // waiting to be drawn (under m_lock) and of the frame taken last (main thread).
    uint16_t m_builtMotion = 0;
    uint16_t m_publishedMotion = 0;
    uint16_t m_shownMotion = 0;
    // Main thread: see showsFrameBuffer.
    bool m_showsFrameBuffer = false;
    // Written under m_lock.
    std::atomic<uint64_t> m_publishedFrame{0};
    std::atomic<uint64_t> m_shownFrame{0};
    float m_lightScale = 1.f;
    SpinLock m_lock;
    SpinLock m_swapLock;
};
