// Thing-type textures: every sprite of a phase copied into one image laid out in cells, with
// the visible box of each cell, built on demand and released again by the periodic purge.
#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assets/assetcontext.h"
#include "assets/spritemanager.h"
#include "assets/thingtype.h"
#include "core/clock.h"
#include "core/logger.h"
#include "core/periodicjobs.h"
#include "core/workerpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

// Packed RGBA (red in the low byte) of the mask colours of layer slots 1 to 4.
constexpr uint32_t MASK_COLOURS[5] = {0, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
// Every bit is set. A masked pixel is written as this value, whatever its mask colour.
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

// Gives the smallest power of two that is not below n, and 1 for any n up to 1. For example, 3
// gives 4 and 4 gives 4.
int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The cell a copy goes to, with the box of the pixels written into it so far.
struct CellTarget
{
    // The image is held by reference because copies write into it.
    Image& image;
    Rect cell;
    // The box is a reference, so each copy widens the cell's own box in place.
    Rect& box;
};

// Grows the box to take in the point. A box that starts inverted (left past right) takes its first
// point inside the cell as both corners.
void widen(Rect& box, int x, int y)
{
    box.x1 = std::min(box.x1, x);
    box.y1 = std::min(box.y1, y);
    box.x2 = std::max(box.x2, x);
    box.y2 = std::max(box.y2, y);
}

// Copies the sprite's visible pixels with its top-left at (left, top), clipped to the cell.
// With a mask colour only the pixels of exactly that colour are written, as opaque white.
void copySprite(const Image& sprite, int left, int top, CellTarget& target, uint32_t mask)
{
    // The copy is clipped to the cell. A 64-wide sprite at left 32, copied into a cell spanning x
    // 0 to 31, gives x1 = 32 > x2 = 31, so nothing is copied.
    const int sw = sprite.getWidth();
    const int x1 = std::max(left, target.cell.left());
    const int y1 = std::max(top, target.cell.top());
    const int x2 = std::min(left + sw - 1, target.cell.right());
    const int y2 = std::min(top + sprite.getHeight() - 1, target.cell.bottom());
    if (x1 > x2 || y1 > y2)
        return;
    const int n = x2 - x1 + 1;
    const size_t iw = size_t(target.image.getWidth());
    uint32_t* out = reinterpret_cast<uint32_t*>(target.image.getPixelData());
    const uint32_t* in = reinterpret_cast<const uint32_t*>(sprite.getPixelData());
    // With a mask, a pixel counts only when it equals the mask exactly. Without one, it counts
    // when its top (alpha) byte is non-zero.
    const auto visible = [mask](uint32_t pixel) { return mask != 0 ? pixel == mask : (pixel >> 24) != 0; };
    // These start inverted, so the first visible row sets them.
    int minX = x2 + 1, maxX = x1 - 1, minY = y2 + 1, maxY = y1 - 1;
    for (int y = y1; y <= y2; ++y) {
        // The source offset is measured from the sprite's own top-left corner, while the
        // destination offset is in image coordinates.
        const uint32_t* src = in + size_t(y - top) * size_t(sw) + size_t(x1 - left);
        uint32_t* dst = out + size_t(y) * iw + size_t(x1);
        // lo and hi are the first and last visible columns of this row, counted from x1. A value
        // of -1 means none has been found yet.
        int lo = -1, hi = -1;
        int i = 0;
#if defined(__SSE2__)
        // Four pixels at a time: a pixel of the mask colour becomes all ones (opaque white), a
        // visible one replaces what lies under it.
        const __m128i maskColour = _mm_set1_epi32(int(mask));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i shown =
                mask != 0 ? _mm_cmpeq_epi32(from, maskColour)
                          : _mm_xor_si128(_mm_cmpeq_epi32(_mm_srli_epi32(from, 24), zero), _mm_set1_epi32(-1));
            // Takes the sign bit of each 32-bit lane: bit k is set when lane k is shown.
            const int bits = _mm_movemask_ps(_mm_castsi128_ps(shown));
            if (bits == 0)
                continue;
            // ctz gives the lowest shown lane and 31 - clz the highest. Bits 0b0110 give lo = i +
            // 1 and hi = i + 2.
            if (lo < 0)
                lo = i + __builtin_ctz(unsigned(bits));
            hi = i + 31 - __builtin_clz(unsigned(bits));
            const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
            // Shown lanes take put (all ones for a mask pass, the source pixel otherwise); the
            // other lanes keep what was already in the image.
            const __m128i put = mask != 0 ? shown : from;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_or_si128(_mm_and_si128(shown, put), _mm_andnot_si128(shown, under)));
        }
#endif
        // Handles the last n % 4 pixels, or the whole row when SSE2 is absent.
        for (; i < n; ++i) {
            if (!visible(src[i]))
                continue;
            dst[i] = mask != 0 ? OPAQUE_WHITE : src[i];
            if (lo < 0)
                lo = i;
            hi = i;
        }
        if (lo < 0)
            continue;
        minX = std::min(minX, x1 + lo);
        maxX = std::max(maxX, x1 + hi);
        minY = std::min(minY, y);
        // Rows go top to bottom, so the last row with a visible pixel is the largest y.
        maxY = y;
    }
    // The box is widened only when some pixel was visible. Its two extreme corners are enough.
    if (minX <= maxX) {
        widen(target.box, minX, minY);
        widen(target.box, maxX, maxY);
    }
}

// The box of the visible pixels of a cell of an image that was not written by sprite copies.
void scanBox(const Image& image, const Rect& cell, Rect& box)
{
    // Reads each pixel's alpha byte at offset 3. The cell must lie inside the image, which
    // coverLayout ensures for custom images.
    const int iw = image.getWidth();
    const uint8_t* pixels = image.getPixelData();
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        const uint8_t* alpha = pixels + (size_t(y) * size_t(iw) + size_t(cell.left())) * 4 + 3;
        for (int x = cell.left(); x <= cell.right(); ++x, alpha += 4)
            if (*alpha != 0)
                widen(box, x, y);
    }
}

// A custom image that does not cover the layout is padded to it, so the cell scan stays inside.
std::shared_ptr<Image> coverLayout(const std::shared_ptr<Image>& custom, const Size& layout)
{
    // Only 4-byte pixels are used. For any other format this returns nothing, and buildImage then
    // copies sprites into a blank image.
    if (custom->getBpp() != 4)
        return nullptr;
    // An image that already covers the layout is used as it is, without a copy.
    if (custom->getWidth() >= layout.width() && custom->getHeight() >= layout.height())
        return custom;
    auto padded = std::make_shared<Image>(
        Size(std::max(layout.width(), custom->getWidth()), std::max(layout.height(), custom->getHeight())));
    // Each row is copied to the same origin in a larger image. The rest keeps whatever the Image
    // constructor left there.
    const size_t row = size_t(custom->getWidth()) * 4;
    for (int y = 0; y < custom->getHeight(); ++y)
        std::memcpy(padded->getPixelData() + size_t(y) * size_t(padded->getWidth()) * 4,
                    custom->getPixelData() + size_t(y) * row, row);
    padded->setTransparentPixel(custom->hasTransparentPixel());
    return padded;
}

// The index in the sprite list of one sprite of a pattern, layer and phase (without phases there
// is only phase 0).
size_t spriteIndexOf(const ThingTextureSource& t, int w, int h, int layer, int xPattern, int yPattern, int zPattern,
                     int phase)
{
    // The phase wraps to the phase count, and a type without phases uses phase 0.
    const int64_t p = t.animationPhases > 0 ? phase % t.animationPhases : 0;
    // The order, from outermost to innermost, is phase, z, y, x, then layer. Sheet sprites have
    // one entry per such index. Otherwise each index spans width × height tiles, row h then column
    // w. With a 2×2 size, index 3 and h = 1, w = 0 give (3·2+1)·2+0 = 14.
    const int64_t index =
        (((p * t.numPatternZ + zPattern) * t.numPatternY + yPattern) * t.numPatternX + xPattern) * t.layers + layer;
    if (t.sheetSprites)
        return static_cast<size_t>(index);
    return static_cast<size_t>((index * t.size.height() + h) * t.size.width() + w);
}

ThingTextureLayout layoutOf(const ThingTextureSource& t, int spriteSize)
{
    ThingTextureLayout layout;
    // A creature with two or more layers gets five slots: layer 0 plus the four mask colours.
    // Every other type gets one slot, and all its layers are drawn into that same cell.
    const bool masked = t.category == ThingCategoryCreature && t.layers >= 2;
    layout.slots = masked ? 5 : 1;
    layout.passes = masked ? 5 : t.layers;
    const int width = t.size.width(), height = t.size.height();
    // An unusable size returns before cols, rows and valid are set.
    if (width < 1 || height < 1 || spriteSize < 1)
        return layout;
    // The cell footprint in tiles is rounded up to powers of two: a 2×3 type takes 2×4.
    const int64_t d = powerOfTwoAtLeast(width), e = powerOfTwoAtLeast(height);
    const uint64_t cells = uint64_t{t.numPatternX} * t.numPatternY * t.numPatternZ * uint64_t(layout.slots);
    layout.need = uint64_t(d) * uint64_t(e) * cells;
    // Searches power-of-two grids from d×e up to spriteSize on each side. It keeps the smallest
    // area of at least need; among equal areas it keeps the smaller u + v. For d = e = 1 and 6
    // cells (need 6, spriteSize ≥ 8), it picks 2×4 over 1×8.
    int64_t cols = spriteSize, rows = spriteSize;
    for (int64_t u = d; u <= spriteSize; u *= 2) {
        for (int64_t v = e; v <= spriteSize; v *= 2) {
            const uint64_t area = uint64_t(u * v);
            if (area < layout.need)
                continue;
            if (area < uint64_t(cols * rows) || (area == uint64_t(cols * rows) && u + v < cols + rows)) {
                cols = u;
                rows = v;
            }
        }
    }
    layout.cols = int(cols);
    layout.rows = int(rows);
    // Whatever the sprite size, every cell must fit: the copies and scans rely on it.
    const uint64_t capacity = uint64_t(cols / width) * uint64_t(rows / height);
    // The layout is valid only when the tiles needed fit in a spriteSize × spriteSize grid and
    // every cell fits.
    layout.valid = layout.need <= uint64_t(spriteSize) * uint64_t(spriteSize) && capacity >= cells;
    return layout;
}

std::shared_ptr<Image> buildImage(const ThingTextureSource& t, std::atomic<bool>& layoutLogged, int phase,
                                  std::vector<ThingTextureCell>* cellsOut)
{
    const int S = g_assetContext.getSpriteSize();
    const ThingTextureLayout layout = layoutOf(t, S);
    if (!layout.valid) {
        // Only the first failure of a type is logged, since layoutLogged is shared by all of its
        // phases.
        if (!layoutLogged.exchange(true))
            g_logger.error("Thing {} ({}, {}) has no texture layout: size {}x{}, patterns {}x{}x{}, {} layer slots, {} "
                           "tiles needed of at most {}",
                           t.name, t.id, thingCategoryName(t.category), t.size.width(), t.size.height(), t.numPatternX,
                           t.numPatternY, t.numPatternZ, layout.slots, layout.need, S * S);
        return nullptr;
    }

    const int width = t.size.width(), height = t.size.height();
    const Size imageSize(layout.cols * S, layout.rows * S);
    std::shared_ptr<Image> image;
    bool copySprites = true;
    // Only phase 0 can use a custom image. When that image is used, it replaces the sprite copies,
    // and the cell boxes come from a scan instead.
    if (phase == 0 && !t.customImage.empty()) {
        // An image that cannot be read leaves the sprites to draw.
        if (auto custom = Image::load(t.customImage)) {
            image = coverLayout(custom, imageSize);
            copySprites = image == nullptr;
        }
    }
    if (!image)
        image = std::make_shared<Image>(imageSize);

    const int px = t.numPatternX, py = t.numPatternY, pz = t.numPatternZ;
    // Cell c sits at column c % perRow and row c / perRow, each cell width·S × height·S pixels.
    // With perRow 2, cell 3 starts at (width·S, height·S).
    const int perRow = layout.cols / width;
    const bool sheets = g_assetContext.isUsingProtobuf();
    const bool creature = t.category == ThingCategoryCreature;
    const int phases = std::max<int>(1, t.animationPhases);
    // The cells run slot-major, then z, y and x, which matches the order draw uses to look them up
    // through cellIndex.
    std::vector<ThingTextureCell> cells(size_t(px) * size_t(py) * size_t(pz) * size_t(layout.slots));
    bool transparent = image->hasTransparentPixel();

    for (size_t c = 0; c < cells.size(); ++c) {
        const int x0 = int(c % size_t(perRow)) * width * S;
        const int y0 = int(c / size_t(perRow)) * height * S;
        cells[c].cellRect = Rect::fromEdges(x0, y0, x0 + width * S - 1, y0 + height * S - 1);
        // The box starts inverted so that the first widen sets it. A cell with no visible pixel
        // keeps the inverted box.
        cells[c].box = Rect::fromEdges(x0 + width * S - 1, y0 + height * S - 1, x0, y0);
    }

    // Holds, for each tile, the layer-1 sprite fetched by the first mask pass, so later passes can
    // reuse it.
    std::vector<ImagePtr> maskSprites(size_t(width) * size_t(height));
    for (int z = 0; copySprites && z < pz; ++z) {
        for (int y = 0; y < py; ++y) {
            for (int x = 0; x < px; ++x) {
                for (int g = 0; g < layout.passes; ++g) {
                    const bool masked = creature && g > 0;
                    const int spriteLayer = masked ? 1 : g;
                    // With one slot, g % 1 sends every layer to the same cell, and later layers
                    // overwrite earlier ones. A masked creature puts pass g in slot g: layer 0
                    // first, then layer 1 once under each mask colour.
                    ThingTextureCell& cell = cells[size_t((((g % layout.slots) * pz + z) * py + y) * px + x)];
                    const int x0 = cell.cellRect.left(), y0 = cell.cellRect.top();
                    CellTarget target{*image, cell.cellRect, cell.box};
                    const uint32_t mask = masked ? MASK_COLOURS[g] : 0;

                    // The four mask passes recolour the same layer-1 sprites: fetched once.
                    const bool reuse = masked && g > 1;
                    if (sheets) {
                        if (reuse) {
                            // A sheet sprite can span several tiles and is aligned to the cell's
                            // bottom-right. For a type 2 wide, a sprite 1 tile wide starts S
                            // pixels in.
                            copySprite(*maskSprites[0], x0 + (width - maskSprites[0]->getWidth() / S) * S,
                                       y0 + (height - maskSprites[0]->getHeight() / S) * S, target, mask);
                            continue;
                        }
                        const size_t index =
                            size_t(((((phase % phases) * pz + z) * py + y) * px + x) * t.layers + spriteLayer);
                        const uint32_t id = index < t.spritesIndex.size() ? t.spritesIndex[index] : 0;
                        bool busy = false;
                        const ImagePtr sprite =
                            index < t.spritesIndex.size() ? g_sprites.getSpriteImage(id, busy) : nullptr;
                        // While the sprite is still busy, the whole phase gives up without storing
                        // anything, and a later getTexture tries again.
                        if (busy)
                            return nullptr;
                        // A missing sheet sprite, or one not 4 bytes per pixel, fails the whole
                        // phase. For tiled sprites such a tile is simply skipped.
                        if (!sprite || sprite->getBpp() != 4) {
                            g_logger.error("Failed to fetch sprite id {} for thing {} ({}, {}), layer {}, pattern "
                                           "{}x{}x{}, frame {}",
                                           id, t.name, t.id, thingCategoryName(t.category), g, x, y, z, phase);
                            return nullptr;
                        }
                        transparent = transparent || sprite->hasTransparentPixel();
                        if (masked)
                            maskSprites[0] = sprite;
                        copySprite(*sprite, x0 + (width - sprite->getWidth() / S) * S,
                                   y0 + (height - sprite->getHeight() / S) * S, target, mask);
                        continue;
                    }
                    // Tiles are placed mirrored: tile w = 0, h = 0 goes to the bottom-right tile
                    // of the cell.
                    for (int h = 0; h < height; ++h) {
                        for (int w = 0; w < width; ++w) {
                            ImagePtr& kept = maskSprites[size_t(h * width + w)];
                            ImagePtr sprite;
                            if (reuse) {
                                sprite = kept;
                            } else {
                                const size_t index = spriteIndexOf(t, w, h, spriteLayer, x, y, z, phase);
                                // An index past the sprite list leaves that tile empty.
                                if (index >= t.spritesIndex.size())
                                    continue;
                                bool busy = false;
                                sprite = g_sprites.getSpriteImage(t.spritesIndex[index], busy);
                                if (busy)
                                    return nullptr;
                                if (sprite && sprite->getBpp() != 4)
                                    sprite = nullptr;
                                if (masked)
                                    kept = sprite;
                                // Only the first tile's transparency is consulted.
                                if (sprite && h == 0 && w == 0)
                                    transparent = transparent || sprite->hasTransparentPixel();
                            }
                            if (sprite)
                                copySprite(*sprite, x0 + (width - 1 - w) * S, y0 + (height - 1 - h) * S, target, mask);
                        }
                    }
                }
            }
        }
    }

    // A custom image was not written by copies, so its boxes are found by scanning it.
    if (!copySprites)
        for (ThingTextureCell& cell : cells)
            scanBox(*image, cell.cellRect, cell.box);
    // boxOffset is the visible box's top-left relative to the cell. For a cell that stayed empty
    // it is (width·S − 1, height·S − 1).
    for (ThingTextureCell& cell : cells)
        cell.boxOffset = Point(cell.box.left() - cell.cellRect.left(), cell.box.top() - cell.cellRect.top());

    // An opacity below 1 also marks the image transparent.
    image->setTransparentPixel(transparent || t.opacity < 1.f);
    if (cellsOut)
        *cellsOut = std::move(cells);
    return image;
}

// The phase's entry (the list sized to the phase count first); the state's lock is held.
ThingPhaseTexture* phaseEntry(ThingTextureState& state, int phases, int phase)
{
    // Resized under the caller's lock whenever the phase count differs, so the index test that
    // follows holds.
    if (state.phases.size() != size_t(phases))
        state.phases.resize(size_t(phases));
    return phase >= 0 && size_t(phase) < state.phases.size() ? &state.phases[size_t(phase)] : nullptr;
}

// Builds one phase into the state (nothing when it has a texture); false when the build gave up.
bool buildPhase(const ThingTextureSource& t, ThingTextureState& state, int phase)
{
    {
        std::scoped_lock lock(state.lock);
        const ThingPhaseTexture* entry = phaseEntry(state, t.animationPhases, phase);
        // True when the phase is already built, false for a phase out of range.
        if (!entry || entry->texture)
            return entry != nullptr;
    }
    std::vector<ThingTextureCell> cells;
    std::shared_ptr<Image> image;
    try {
        // The image is built outside the lock. An exception is logged and counts as a failed
        // build.
        image = buildImage(t, state.layoutLogged, phase, &cells);
    } catch (const std::exception& e) {
        g_logger.error("Failed to build the texture of thing {} ({}, {}), frame {}: {}", t.name, t.id,
                       thingCategoryName(t.category), phase, e.what());
    }
    if (!image)
        return false;
    int8_t undecided = -1;
    // Only the first successful phase decides opaque; later phases leave it as it is.
    state.opaque.compare_exchange_strong(undecided, image->hasTransparentPixel() ? 0 : 1, std::memory_order_relaxed);

    auto texture = std::make_shared<Texture>(image, true, false);
    texture->allowAtlasCache();
    std::scoped_lock lock(state.lock);
    // The entry is looked up again because the list may have been resized while the lock was free.
    ThingPhaseTexture* entry = phaseEntry(state, t.animationPhases, phase);
    entry->cells = std::move(cells);
    entry->texture = std::move(texture);
    return true;
}

} // namespace

ThingTextureSource ThingType::textureSource(bool withData) const
{
    ThingTextureSource t;
    t.id = m_id;
    t.category = m_category;
    t.size = m_size;
    t.animationPhases = m_animationPhases;
    t.numPatternX = m_numPatternX;
    t.numPatternY = m_numPatternY;
    t.numPatternZ = m_numPatternZ;
    t.layers = m_layers;
    t.sheetSprites = m_sheetSprites;
    t.opacity = m_opacity;
    // Without data, only the shape fields are filled. That is enough for the index and layout
    // queries, and it skips copying the name and sprite list.
    if (withData) {
        t.name = details().name;
        t.customImage = details().customImage;
        t.spritesIndex.assign(sprites(), sprites() + m_spriteCount);
    }
    return t;
}

size_t ThingType::getSpriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    return spriteIndexOf(textureSource(false), w, h, layer, xPattern, yPattern, zPattern, phase);
}

ThingTextureLayout ThingType::getTextureLayout(int spriteSize) const
{
    return layoutOf(textureSource(false), spriteSize);
}

std::shared_ptr<Image> ThingType::buildPhaseImage(int phase, std::vector<ThingTextureCell>* cellsOut)
{
    return buildImage(textureSource(), textureState().layoutLogged, phase, cellsOut);
}

bool ThingType::buildPhaseTexture(int phase) { return buildPhase(textureSource(), textureState(), phase); }

void ThingType::startTextureBuild(int phase)
{
    // The build runs in place when async loading is off, or with protobuf assets while the
    // foreground UI pool is drawing.
    const bool now =
        !g_assetContext.isLoadingAsyncTexture() ||
        (g_assetContext.isUsingProtobuf() && DrawPoolManager::getCurrentType() == DrawPoolType::FOREGROUND_UI);
    // A type that no shared_ptr holds also builds in place. In place only the requested phase is
    // built, while a worker builds every phase.
    if (now || weak_from_this().expired()) {
        ThingTextureState& state = textureState();
        buildPhase(textureSource(), state, phase);
        // Clearing the flag lets the next getTexture start another build.
        state.buildRunning.store(false, std::memory_order_release);
        return;
    }
    // The worker holds a copy of what it reads and the state it writes, never the type: a type
    // dropped meanwhile goes at once on the thread that drops it, and its build is lost with it.
    g_workerPool.detach_task([source = textureSource(), state = sharedTextureState()] {
        for (int p = 0; p < source.animationPhases; ++p)
            buildPhase(source, *state, p);
        state->buildRunning.store(false, std::memory_order_release);
    });
}

TexturePtr ThingType::getTexture(int phase)
{
    if (m_null)
        return nullptr;
    ThingTextureState& state = textureState();
    // This stamp is what purgeTextures compares with its idle limit.
    state.lastUse.store(g_clock.millis(), std::memory_order_relaxed);
    {
        std::scoped_lock lock(state.lock);
        const ThingPhaseTexture* entry = phaseEntry(state, m_animationPhases, phase);
        if (!entry)
            return nullptr;
        if (entry->texture)
            return entry->texture;
    }
    // Until a worker has built it the thing is left out: the map side looks again next frame.
    if (state.buildRunning.exchange(true, std::memory_order_acq_rel)) {
        g_assetContext.redrawAt(g_clock.millis());
        return nullptr;
    }
    startTextureBuild(phase);
    std::scoped_lock lock(state.lock);
    // After an in-place build the texture is usually there. After a worker start it is usually
    // not, and a redraw is asked for while the worker runs.
    const TexturePtr& built = state.phases[size_t(phase)].texture;
    if (!built && state.buildRunning.load(std::memory_order_acquire))
        g_assetContext.redrawAt(g_clock.millis());
    return built;
}

std::vector<ThingTextureCell> ThingType::getTextureCells(int phase) const
{
    const ThingTextureState* state = findTextureState();
    if (!state)
        return {};
    std::scoped_lock lock(state->lock);
    // An unbuilt state or an out-of-range phase gives no cells.
    if (phase < 0 || size_t(phase) >= state->phases.size())
        return {};
    return state->phases[size_t(phase)].cells;
}

bool ThingType::purgeTextures(int64_t now, int64_t idleMillis)
{
    // Released outside the lock: the last reference posts the OpenGL deletion.
    std::vector<TexturePtr> released;
    {
        ThingTextureState* state = findTextureState();
        if (!state)
            return false;
        std::scoped_lock lock(state->lock);
        std::vector<ThingPhaseTexture>& phases = state->phases;
        // Purging is decided on phase 0 alone: it must have a texture and have gone unused longer
        // than idleMillis. Then every phase is released together.
        if (phases.empty() || !phases[0].texture ||
            !isIdleLongerThan(now, state->lastUse.load(std::memory_order_relaxed), idleMillis))
            return false;
        // The textures are moved out, so their last references drop at scope end, after the lock
        // is gone.
        for (ThingPhaseTexture& entry : phases)
            if (entry.texture)
                released.push_back(std::move(entry.texture));
    }
    // True only when the textures were released; the cells stay.
    return true;
}
