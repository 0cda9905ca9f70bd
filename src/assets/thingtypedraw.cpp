// Drawing a thing type from its phase textures: only the visible box of a cell is drawn.
#include <algorithm>
#include <mutex>

#include "assets/assetcontext.h"
#include "assets/thingtype.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"

namespace {

int cellIndex(const ThingType& type, int layer, int xPattern, int yPattern, int zPattern)
{
    return ((layer * type.getNumPatternZ() + zPattern) * type.getNumPatternY() + yPattern) * type.getNumPatternX() +
           xPattern;
}

// Phases wrap, negative ones too.
int wrapPhase(int phase, int phases)
{
    const int p = phase % phases;
    return p < 0 ? p + phases : p;
}

} // namespace

void ThingType::draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                     const Color& color, bool drawThings, LightSink* lights)
{
    if (m_null || m_animationPhases == 0)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    // An outfit's colour passes: the layer argument names the mask colour to paint. A creature
    // type's texture holds the mask layer once per mask colour (slots 1 to 4, each the texels
    // of its colour in opaque white), so the pass draws the slot of its colour; other types
    // hold no such slots and draw their last layer.
    if (pool && pool->isOutfitColorMode()) {
        if (m_layers < 2 || layer < 1 || layer > 4)
            return;
        pool->setOutfitChannel(static_cast<uint8_t>(layer));
        if (m_category != ThingCategoryCreature)
            layer = m_layers - 1;
    }
    const int phase = wrapPhase(animationPhase, m_animationPhases);
    TexturePtr texture = getTexture(phase);
    if (!texture)
        return;
    const int c = cellIndex(*this, layer, xPattern, yPattern, zPattern);
    ThingTextureCell cell;
    {
        const ThingTextureState& state = textureState();
        std::scoped_lock lock(state.lock);
        const std::vector<ThingTextureCell>& cells = state.phases[size_t(phase)].cells;
        if (c < 0 || size_t(c) >= cells.size())
            return;
        cell = cells[size_t(c)];
    }

    const float scale = pool ? pool->getScaleFactor() : 1.f;
    const int S = g_assetContext.getSpriteSize();
    const Rect& box = cell.box;
    const int left = dest.x + int(float(cell.boxOffset.x - (getWidth() - 1) * S - m_displacement.x) * scale);
    const int top = dest.y + int(float(cell.boxOffset.y - (getHeight() - 1) * S - m_displacement.y) * scale);
    const int w = int(float(box.right() - box.left() + 1) * scale);
    const int h = int(float(box.bottom() - box.top() + 1) * scale);
    const Rect screen = Rect::fromEdges(left, top, left + w - 1, top + h - 1);

    if (drawThings && pool) {
        Color drawColor = color;
        if (m_opacity < 1.f)
            drawColor.setAlpha(m_opacity);
        const PainterShaderProgramPtr& program = pool->getShaderProgram();
        if (m_hasTint && color.rgba() == Color::white.rgba()) {
            // Paints the visible texels in the tint; the program stays set for what follows.
            pool->setShaderProgram(g_painter ? g_painter->getDrawReplaceColorProgram() : nullptr);
            g_drawPool.addTexturedRect(screen, texture, box, getTintColor());
        } else if (program && program->useFramebuffer()) {
            // The program reads around the sprite (a glow): the sprite is drawn into a square
            // frame buffer with room on every side, which is then drawn in its place.
            const int side = int(float(std::max(2, getHeight() * getWidth()) * S) * scale);
            const int dx = int(float(side - w) * 0.5f);
            const int dy = int(float(side - h) * 0.5f);
            pool->bindFrameBuffer(Size(side, side));
            g_drawPool.addTexturedRect(Rect::fromEdges(dx, dy, dx + w - 1, dy + h - 1), texture, box, drawColor);
            pool->releaseFrameBuffer(Rect::fromEdges(left - dx, top - dy, left - dx + side - 1, top - dy + side - 1));
            pool->resetShaderProgram();
        } else {
            g_drawPool.addTexturedRect(screen, texture, box, drawColor);
        }
    }

    if (lights && hasLight())
        lights->addLightSource((screen.left() + screen.right()) / 2, (screen.top() + screen.bottom()) / 2, m_light,
                               1.f);
}

int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    if (m_null || m_animationPhases == 0)
        return 0;
    const int phase = wrapPhase(animationPhase, m_animationPhases);
    if (!getTexture(phase))
        return 0;
    const int c = cellIndex(*this, layer, xPattern, yPattern, zPattern);
    const ThingTextureState& state = textureState();
    std::scoped_lock lock(state.lock);
    const std::vector<ThingTextureCell>& cells = state.phases[size_t(phase)].cells;
    if (c < 0 || cells.empty())
        return 0;
    const ThingTextureCell& cell = cells[std::min(size_t(c), cells.size() - 1)];
    return std::max(cell.cellRect.right() - cell.boxOffset.x - cell.cellRect.left() + 1,
                    cell.cellRect.bottom() - cell.boxOffset.y - cell.cellRect.top() + 1);
}
