// Drawing of creatures: the outfit with its addons, colour passes, mount and paperdolls, the
// frame shown, the jump and bounce, the squares, the marked copy and the light. Runs on the
// draw-pool tasks, several at once, while the logic task changes the creature.
#include <algorithm>
#include <cmath>

#include "assets/thinganimator.h"
#include "assets/thingtype.h"
#include "core/clock.h"
#include "game/attachedeffect.h"
#include "game/creature.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/lightview.h"
#include "game/paperdoll.h"
#include "game/redraw.h"
#include "game/thingtypelookup.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/painter.h"
#include "graphics/shadermanager.h"
#include "map/map.h"
#include "map/tile.h"

namespace {

// Draws a creature at a screen point through the current draw pool. draw() adds the optional timed
// and static squares and applies the creature's own scale around its centre. It then calls
// internalDraw once in white, and once more in the marked or highlighted colour. internalDraw
// lifts the point by the jump or bounce, then draws the paperdolls, mount, outfit layers with
// their colour masks and paperdolls again, or a single animated thing when the look is an item or
// effect. Outfit, paperdolls and elevation are read from snapshots held for the whole call.
// refreshDrawElevation builds the elevation snapshot that getDrawElevation interpolates while a
// step is in progress.
constexpr uint8_t HEAD_CHANNEL = 4;
constexpr uint8_t BODY_CHANNEL = 1;
constexpr uint8_t LEGS_CHANNEL = 2;
constexpr uint8_t FEET_CHANNEL = 3;
constexpr uint8_t MIN_PLAYER_LIGHT = 2;
constexpr uint8_t DEFAULT_LIGHT_COLOR = 215;
constexpr uint8_t DARK_AMBIENT = 64;

// Each coordinate is scaled and then truncated toward zero, so (5, -3) at 1.5 gives (7, -4).
Point scaled(const Point& p, float scale)
{
    return Point(static_cast<int>(static_cast<float>(p.x) * scale), static_cast<int>(static_cast<float>(p.y) * scale));
}

// Compares packed RGBA, so a white with any other alpha counts as not white and takes the
// solid-colour path in internalDraw.
bool isWhite(const Color& color) { return color.rgba() == Color::white.rgba(); }

} // namespace

// Effects get a fixed (8, 8) and items get none. Any other look uses the displacement of the thing
// type found for the look key, or zero when none is found. Unlike mountedDisplacement, this
// ignores the mount.
Point Creature::getDisplacement() const
{
    const LookKey key = m_lookKey;
    if (key.category == ThingCategoryEffect)
        return Point(8, 8);
    if (key.category == ThingCategoryItem)
        return Point(0, 0);
    const ThingType* type = findThingType(key.id, key.category);
    return type ? type->getDisplacement() : Point(0, 0);
}

// The displacement of the outfit's thing type, or of its mount when it has one.
Point Creature::mountedDisplacement() const
{
    const auto outfit = outfitSnapshot();
    if (outfit->category == ThingCategoryEffect)
        return Point(8, 8);
    if (outfit->category == ThingCategoryItem)
        return Point(0, 0);
    // The mount is checked first, so a mounted creature takes the mount's displacement and not the
    // outfit's.
    if (const ThingType* mount = mountThingType(*outfit))
        return Point(mount->getDisplacementX(), mount->getDisplacementY());
    const ThingType* type = outfitThingType(*outfit);
    return type ? Point(type->getDisplacementX(), type->getDisplacementY()) : Point(0, 0);
}

int Creature::getDisplacementX() const { return mountedDisplacement().x; }

int Creature::getDisplacementY() const { return mountedDisplacement().y; }

// The creature's own light wins only when it has a colour and is at least as strong as the thing
// type's. For example, own {5, 30} beats a type light of intensity 4. With no type and no winning
// own light, a default Light() is returned.
Light Creature::getLight() const
{
    const ThingType* type = getThingType();
    const Light typeLight = type ? type->getLight() : Light{0, 0};
    if (m_light.color != 0 && m_light.intensity >= typeLight.intensity)
        return m_light;
    return type ? typeLight : Light();
}

bool Creature::hasLight() const { return Thing::hasLight() || m_light.intensity > 0; }

// Returns 0 when animation is off or no type is found. With an idle animator, walk frames are
// numbered after the idle phases: 4 idle phases and walk frame 2 give phase 5. Otherwise, types
// that do not always animate show the walk frame, and animate-always types cycle by the clock over
// the animator's or type's phase count.
uint16_t Creature::getCurrentAnimationPhase(bool forMount) const
{
    if (!m_animate)
        return 0;
    const auto outfit = outfitSnapshot();
    ThingType* type = forMount ? mountThingType(*outfit) : outfitThingType(*outfit);
    if (!type)
        return 0;
    const uint8_t walkFrame = m_walkAnimationPhase;
    if (ThingAnimator* idle = type->getIdleAnimator()) {
        if (walkFrame != 0)
            return static_cast<uint16_t>(idle->getAnimationPhases() + walkFrame - 1);
        return idle->getPhase();
    }
    if (!type->isAnimateAlways())
        return isDisabledWalkAnimation() ? 0 : walkFrame;
    const int phases = type->getAnimator() ? type->getAnimator()->getAnimationPhases() : type->getAnimationPhases();
    return static_cast<uint16_t>(clockPhase(phases, 1.0));
}

// The layer parameter is overwritten by the loop, and the result is cached in an atomic after the
// first computation. Creatures take the largest exact size over all layers, using z pattern 1 when
// mounted. Other looks take the larger side of the first texture cell's box.
int Creature::getExactSize(int layer, int /*xPattern*/, int yPattern, int /*zPattern*/, int /*animationPhase*/)
{
    const uint16_t cached = m_exactSizeCache.load(std::memory_order_relaxed);
    if (cached != 0)
        return cached;
    const auto outfit = outfitSnapshot();
    ThingType* type = outfitThingType(*outfit);
    int size = 0;
    if (type && outfit->category == ThingCategoryCreature) {
        const int z = mountThingType(*outfit) ? 1 : 0;
        for (layer = 0; layer < type->getLayers(); ++layer)
            size = std::max(size, type->getExactSize(layer, 0, yPattern, z, 0));
    } else if (type && type->getTexture(0)) {
        const std::vector<ThingTextureCell> cells = type->getTextureCells(0);
        if (!cells.empty())
            size = std::max(cells[0].box.width(), cells[0].box.height());
    }
    // The lower bound of one sprite size keeps the stored value nonzero for a positive sprite
    // size, and the upper bound keeps it within 16 bits.
    size = std::clamp<int>(size, g_gameConfig.getSpriteSize(), 0xFFFF);
    m_exactSizeCache.store(static_cast<uint16_t>(size), std::memory_order_relaxed);
    return size;
}

// Without a slide, or with the feature off, the flat elevation is returned. Otherwise the value is
// interpolated from the source to the target tile over the step's duration. For example, from 8 to
// 16 with a duration of 200 ms and 50 ms elapsed, progress is 0.25 and the result is 10. A
// duration of 0 jumps straight to the target.
uint8_t Creature::getDrawElevation() const
{
    const ElevationSnapshot snapshot = m_elevationSnapshot;
    if (!snapshot.slides || !g_game.getFeature(Qln::FeatureElevationSlide))
        return snapshot.elevation;
    const double progress =
        snapshot.duration == 0
            ? 1.0
            : std::clamp(static_cast<double>(g_clock.millis() - m_stepStartMillis) / snapshot.duration, 0.0, 1.0);
    // Asks for another frame while the slide is unfinished, so the creature keeps moving even when
    // nothing else triggers a redraw.
    if (progress < 1.0)
        redraw::dueIn(0);
    const int a = snapshot.from;
    const int b = snapshot.to;
    return static_cast<uint8_t>(a + (b - a) * progress);
}

// Builds a fresh snapshot and publishes it with one assignment, so readers see either the old
// snapshot or the new one. When not walking, the snapshot holds the tile's elevation with no
// slide. When walking, a slide is set only if both step tiles exist and their elevations differ.
void Creature::refreshDrawElevation()
{
    ElevationSnapshot snapshot;
    // The map's own slots are read: nothing changes the map while the elevations are read.
    if (!m_walkingTile) {
        const TilePtr& tile = g_map.getTile(m_position);
        snapshot.elevation = tile ? tile->getElevation() : 0;
        m_elevationSnapshot = snapshot;
        return;
    }
    snapshot.elevation = m_walkingTile->getElevation();
    const TilePtr& from = g_map.getTile(m_lastStepFromPosition);
    const TilePtr& to = g_map.getTile(m_lastStepToPosition);
    if (from && to && from->getElevation() != to->getElevation()) {
        // Directions from NorthEast up to, but not including, InvalidDirection count as diagonal
        // and use the diagonal step duration.
        const bool diagonal = m_lastStepDirection >= Qln::NorthEast && m_lastStepDirection < Qln::InvalidDirection;
        snapshot.slides = true;
        snapshot.from = from->getElevation();
        snapshot.to = to->getElevation();
        snapshot.duration = diagonal ? m_stepCache.diagonalDuration : m_stepCache.duration;
    }
    // The slide's start time is taken from the walk timer, so the interpolation in
    // getDrawElevation runs in step with the walk.
    m_stepStartMillis = m_walkTimer.startTicks();
    m_elevationSnapshot = snapshot;
}

void Creature::draw(const Point& dest, bool drawThings, LightView* /*lightView*/)
{
    const auto outfit = outfitSnapshot();
    // Non-player creatures whose look is an effect with auxType 13 are not drawn at all.
    if (outfit->category == ThingCategoryEffect && outfit->auxType == 13 && !isPlayer())
        return;
    ThingType* type = outfitThingType(*outfit);
    if (!drawThings || !canDrawWith(Color::white, type) || m_healthPercent == 0)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    const float scale = pool->getScaleFactor();
    const int S = g_gameConfig.getSpriteSize();
    const Point walkOffset = getWalkOffset();
    const Point displacement = getDisplacement();
    // The timed square is inset by 2 pixels and is 28 pixels wide. The static square covers one
    // full sprite. Both borders are 2 pixels times the scale, and at least 1 pixel.
    if (m_showTimedSquare) {
        const Point corner = dest + scaled(walkOffset - displacement + Point(2, 2), scale);
        const int side = static_cast<int>(28 * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), getTimedSquareColor(),
                                   static_cast<uint16_t>(std::max(1, static_cast<int>(2 * scale))));
    }
    if (m_showStaticSquare) {
        const Point corner = dest + scaled(walkOffset - displacement, scale);
        const int side = static_cast<int>(static_cast<float>(S) * scale);
        g_drawPool.addBoundingRect(Rect(corner, Size(side, side)), getStaticSquareColor(),
                                   static_cast<uint16_t>(std::max(1, static_cast<int>(2 * scale))));
    }

    Point p = dest + scaled(walkOffset, scale);
    // The creature's own factor is added to the pool's excess over 1. For example, a pool at 2.0
    // and a creature at 1.5 give 2.5.
    const float newScale = getScaleFactor() + (scale - 1.f);
    if (newScale != scale) {
        // Grows around its centre.
        const float grow = newScale - scale;
        // Shifts up and left by half of the displacement plus one sprite, times the growth. For
        // example, displacement 8, S 32 and growth 0.5 give 20 × 0.5 = 10 pixels.
        p -= Point(static_cast<int>(static_cast<int>((displacement.x + S) * 0.5) * grow),
                   static_cast<int>(static_cast<int>((displacement.y + S) * 0.5) * grow));
        pool->setScaleFactor(newScale);
    }
    internalDraw(*outfit, p, Color::white);
    if (isMarked())
        internalDraw(*outfit, p, getMarkedColor());
    else if (isHighlighted())
        internalDraw(*outfit, p, getHighlightColor());
    // The pool's scale is restored because the pool is shared by everything drawn after this
    // creature.
    pool->setScaleFactor(scale);
}

void Creature::internalDraw(const Outfit& outfit, Point dest, const Color& color)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    ThingType* type = outfitThingType(outfit);
    if (!pool || !type)
        return;
    const float scale = pool->getScaleFactor();
    // The unlifted point p0 is kept for the attached effects and particles, while the body is
    // drawn at the lifted p.
    const Point p0 = dest;
    Point p = dest;
    const float jump = m_jumpOffset;
    // A jump lifts the body diagonally by the jump times the scale, rounded. The bounce applies
    // only when there is no jump.
    if (jump != 0.f) {
        const int lift = static_cast<int>(std::roundf(jump * scale));
        p -= Point(lift, lift);
    } else if (m_bounceHeight != 0 && m_bounceSpeed != 0) {
        AttachedEffect::Wave wave;
        wave.minHeight = m_bounceMinHeight;
        wave.height = m_bounceHeight;
        wave.speed = m_bounceSpeed;
        // A bounce lower than half a pixel at this scale stands still at its minimum.
        const int lift = AttachedEffect::waveValue(wave, scale, g_clock.millis() - m_bounceStart);
        p -= Point(lift, lift);
    }

    const bool white = isWhite(color);
    const auto drawBody = [&] {
        if (isOwnerHidden())
            return;
        if (outfit.category == ThingCategoryCreature) {
            const int phase = getCurrentAnimationPhase(false);
            ThingType* mount = mountThingType(outfit);
            const auto paperdolls = paperdollSnapshot();
            for (const PaperdollPtr& paperdoll : *paperdolls)
                paperdoll->draw(p, phase, mount != nullptr, false, true, color, nullptr);
            if (mount) {
                // The mount is drawn back by its own displacement. The outfit is then placed
                // forward by its type's displacement from that point, so the rider sits relative
                // to the mount. The mount shader is used only on the white pass.
                p -= scaled(mount->getDisplacement(), scale);
                const uint8_t mountShader = m_mountShaderId;
                if (white && mountShader != 0)
                    pool->setShaderProgram(g_shaders.getShaderById(mountShader));
                mount->draw(p, 0, m_xPattern, 0, 0, getCurrentAnimationPhase(true), color);
                if (white && mountShader != 0)
                    pool->resetShaderProgram();
                p += scaled(type->getDisplacement(), scale);
            }
            // Outfit shaders apply only on the white pass; the marked and highlighted copies use
            // the solid-colour program instead.
            const uint8_t shaderId = white ? static_cast<uint8_t>(m_shaderId) : 0;
            const PainterShaderProgramPtr shader = shaderId != 0 ? g_shaders.getShaderById(shaderId) : nullptr;
            if (shader && shader->useFramebuffer()) {
                const int S = g_gameConfig.getSpriteSize();
                // For a 2×2 type with S 32 at scale 1, side = max(2, 4) × 32 = 128. With a trim
                // height of 64, off = 32. The layers are drawn at (off, off) inside the buffer.
                // The buffer is then released at p − (off, off), so the body lands where a direct
                // draw would put it.
                const int side =
                    static_cast<int>(static_cast<float>(std::max(2, type->getWidth() * type->getHeight()) * S) * scale);
                const int off = static_cast<int>((side - frameBufferTrimHeight(*type)) * 0.5);
                pool->setShaderProgram(shader);
                pool->bindFrameBuffer(Size(side, side));
                drawOutfitLayers(outfit, *type, Point(off, off), phase, color);
                pool->releaseFrameBuffer(Rect(p - Point(off, off), Size(side, side)));
                pool->resetShaderProgram();
            } else {
                if (shader)
                    pool->setShaderProgram(shader);
                drawOutfitLayers(outfit, *type, p, phase, color);
                if (shader)
                    pool->resetShaderProgram();
            }
            for (const PaperdollPtr& paperdoll : *paperdolls)
                paperdoll->draw(p, phase, mount != nullptr, true, true, color, nullptr);
            return;
        }

        // An item, effect or missile shown as the look.
        const ThingAnimator* animator = type->getAnimator();
        // For an effect look, the frame count drops by 2 when it is at least 4, and otherwise
        // becomes 1. The frame is then shifted by one and capped. For example, 6 phases give 4
        // frames, and clock phase 3 gives frame 4.
        int frames = animator ? animator->getAnimationPhases() : type->getAnimationPhases();
        int interval = g_gameConfig.getItemTicksPerFrame();
        const bool effectLook = outfit.category == ThingCategoryEffect;
        if (effectLook) {
            interval = g_gameConfig.getInvisibleTicksPerFrame();
            frames = frames < 4 ? 1 : frames - 2;
        }
        int frame = 0;
        // Items with an idle animator follow that animator's phase instead of the global clock.
        if (type->getIdleAnimator() && outfit.category == ThingCategoryItem)
            frame = type->getIdleAnimator()->getPhase();
        else
            frame = redraw::clockPhase(interval, frames);
        if (effectLook)
            frame = std::min(frames, frame + 1);
        const uint8_t shaderId = white ? static_cast<uint8_t>(m_shaderId) : 0;
        if (shaderId != 0)
            pool->setShaderProgram(g_shaders.getShaderById(shaderId));
        // The look is drawn back by its displacement, the same way the mount is placed.
        type->draw(p - scaled(type->getDisplacement(), scale), 0, 0, 0, 0, frame, color);
        if (shaderId != 0)
            pool->resetShaderProgram();
    };

    if (white) {
        drawWithAttachedEffects(p0, p, nullptr, drawBody);
        drawAttachedParticlesEffect(p0);
    } else {
        // The marked and highlighted copies: the silhouette filled with the colour.
        pool->setShaderProgram(g_painter ? g_painter->getDrawSolidColorProgram() : nullptr);
        drawBody();
        pool->resetShaderProgram();
    }
}

// The base row 0 is always drawn. Row r ≥ 1 is drawn only when r ≤ 8 and addon bit r−1 is set, so
// addons 0b10 draw rows 0 and 2.
void Creature::drawOutfitLayers(const Outfit& outfit, ThingType& type, const Point& dest, int phase, const Color& color)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    const uint8_t xPattern = m_xPattern;
    const uint8_t zPattern = m_zPattern;
    // Colour masks are drawn only on the white pass, when outfit colours are enabled and the type
    // has more than one layer.
    const bool colored = m_drawOutfitColor && isWhite(color) && type.getLayers() > 1;
    for (int row = 0; row < type.getNumPatternY(); ++row) {
        if (row >= 1 && (row > 8 || (outfit.addons & (1 << (row - 1))) == 0))
            continue;
        type.draw(dest, 0, xPattern, row, zPattern, phase, color);
        if (!colored)
            continue;
        // The mask layer once per body part: the layer argument selects the mask colour.
        pool->setOutfitColorMode(true);
        type.draw(dest, HEAD_CHANNEL, xPattern, row, zPattern, phase, outfit.headColor);
        type.draw(dest, BODY_CHANNEL, xPattern, row, zPattern, phase, outfit.bodyColor);
        type.draw(dest, LEGS_CHANNEL, xPattern, row, zPattern, phase, outfit.legsColor);
        type.draw(dest, FEET_CHANNEL, xPattern, row, zPattern, phase, outfit.feetColor);
        // Outfit colour mode is switched off after the four mask draws, so that later draws on the
        // pool are plain.
        pool->setOutfitColorMode(false);
    }
}

// Returns the height of the first texture cell's box. It returns 0 for a null type, a type with no
// texture or a texture with no cells. This height centres the body in the shader framebuffer.
int Creature::frameBufferTrimHeight(ThingType& type) const
{
    if (type.isNull() || !type.getTexture(0))
        return 0;
    const std::vector<ThingTextureCell> cells = type.getTextureCells(0);
    return cells.empty() ? 0 : cells[0].box.height();
}

void Creature::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    Light light = getLight();
    // For the local player, below 64 ambient light or below the sea floor, a missing light becomes
    // intensity 2. A colour of 0, or a colour above 215, becomes 215.
    if (isLocalPlayer() &&
        (g_map.getLight().intensity < DARK_AMBIENT || m_position.z > g_gameConfig.getMapSeaFloor())) {
        if (light.intensity == 0)
            light.intensity = MIN_PLAYER_LIGHT;
        else if (light.color == 0 || light.color > DEFAULT_LIGHT_COLOR)
            light.color = DEFAULT_LIGHT_COLOR;
    }
    DrawPool* pool = g_drawPool.getCurrentPool();
    const float scale = pool ? pool->getScaleFactor() : 1.f;
    const int S = g_gameConfig.getSpriteSize();
    const Point walkOffset = getWalkOffset();
    if (light.intensity > 0) {
        // The light source sits at the square's centre, moved by the walk offset and scaled with
        // the pool.
        const Point at = dest + scaled(Point(S / 2, S / 2) + walkOffset, scale);
        lightView->addLightSource(at.x, at.y, light);
    }
    const Point follow = dest + scaled(walkOffset, scale);
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        effect->drawLight(follow, lightView);
    const auto outfit = outfitSnapshot();
    const bool mounted = mountThingType(*outfit) != nullptr;
    // Paperdolls are given the light view and false as the fifth argument, so that they add light
    // here instead of drawing.
    for (const PaperdollPtr& paperdoll : *paperdollSnapshot())
        paperdoll->draw(follow, 0, mounted, true, false, Color::white, lightView);
}

// Renders the body into a framebuffer two sprites wide, then releases it to the widget's
// rectangle, or to a size × size square at its top-left corner.
void Creature::drawOutfit(const Rect& destRect, uint8_t size, bool center)
{
    const auto outfit = outfitSnapshot();
    ThingType* type = outfitThingType(*outfit);
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool || !canDrawWith(Color::white, type))
        return;
    const int S = g_gameConfig.getSpriteSize();
    int exact = getExactSize();
    if (!g_gameConfig.isUseCropSizeForUIDraw())
        exact = std::max(exact, type->getRealSize());
    pool->bindFrameBuffer(Size(2 * S, 2 * S));
    // When centred, with S 32 and exact 40: o = 40 + (64 − 40)/2 − 32 = 20. When not centred, o is
    // one sprite.
    const int o = center ? exact + (2 * S - exact) / 2 - S : S;
    const Point p = getDisplacement() + Point(o, o);
    internalDraw(*outfit, p, Color::white);
    if (isMarked())
        internalDraw(*outfit, p, getMarkedColor());
    else if (isHighlighted())
        internalDraw(*outfit, p, getHighlightColor());
    pool->releaseFrameBuffer(size == 0 ? destRect : Rect(destRect.topLeft(), Size(size, size)));
}
