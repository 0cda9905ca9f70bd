/*
 * Draws one sprite taken from a source that setSpriteSource installs for all sprite widgets,
 * turning the source's image into a texture when the id is set. Every setter that touches the
 * sprite returns early until that source reports loaded. Drawing happens only in the foreground UI
 * pane, with the sprite laid between the widget's image and its border, without the base widget's
 * shader.
 */
#include "ui/uisprite.h"

#include "core/wyml/wymlnode.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"

namespace {

// Backgrounds at or below this opacity are not drawn.
constexpr float MIN_VISIBLE_OPACITY = 0.003f;

// A function-local static is initialised on first use, so the shared pointer exists whenever any
// caller reaches it, whatever the order in which files initialise.
std::shared_ptr<UISpriteSource>& spriteSource()
{
    static std::shared_ptr<UISpriteSource> s_source;
    return s_source;
}

bool catalogueLoaded() { return spriteSource() && spriteSource()->isLoaded(); }

} // namespace

void UISprite::setSpriteSource(std::shared_ptr<UISpriteSource> source) { spriteSource() = std::move(source); }

UISprite::~UISprite() { m_spriteTexture.reset(); }

void UISprite::setSpriteId(int32_t id)
{
    if (!catalogueLoaded())
        return;
    m_spriteId = id;
    m_spriteTexture.reset();
    // Id 0 only clears: the texture was reset just above, so no sprite draws.
    if (id != 0) {
        if (const ImagePtr image = spriteSource()->getSpriteImage(id)) {
            m_spriteTexture = std::make_shared<Texture>(image);
            m_spriteTexture->allowAtlasCache();
        }
    }
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UISprite::clearSprite()
{
    if (!catalogueLoaded())
        return;
    m_spriteId = 0;
    m_spriteTexture.reset();
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

// No widget shader here, unlike the base widget's drawing.
void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    if (!g_drawPool.getCurrentPool())
        return;
    const Rect& rect = getRect();
    if (getBackgroundColor().aF() > MIN_VISIBLE_OPACITY)
        drawBackground(rect);
    drawImage(rect);
    if (m_spriteVisible && m_spriteTexture) {
        const Size size = m_spriteTexture->getSize();
        // The whole texture is the source rectangle, stretched over the padding rectangle whatever
        // its aspect.
        g_drawPool.addTexturedRect(getPaddingRect(), m_spriteTexture, Rect(0, 0, size.width(), size.height()),
                                   m_spriteColor);
    }
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UISprite::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}
