// The drawing pass: clipping, rotation and opacity down the tree, and the widget's background,
// border and icon. It runs on the thread that builds the foreground pool while the logic task
// waits, so it reads the tree and writes only drawing caches: it never resizes, lays out or
// raises a script event.
#include <algorithm>

#include "core/align.h"
#include "core/eventdispatcher.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Opacities at or below this are not drawn at all.
constexpr float MIN_VISIBLE_OPACITY = 0.003f;
constexpr float DEGREES_TO_RADIANS = 0.017453293f;

// Sets the pool's draw order for one layer and back to the first order afterwards.
class LayerOrder
{
public:
    LayerOrder(DrawPool& pool, uint8_t order) : m_pool(pool) { m_pool.setDrawOrder(order); }
    ~LayerOrder() { m_pool.setDrawOrder(DrawOrder::FIRST); }
    LayerOrder(const LayerOrder&) = delete;
    LayerOrder& operator=(const LayerOrder&) = delete;

private:
    DrawPool& m_pool;
};

} // namespace

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    // Widgets of HTML documents also clip when their overflow scrolls or clips (isClipping).
    const bool clips = isClipping();
    Rect oldClipRect;
    if (clips) {
        oldClipRect = pool->getClipRect();
        pool->setClipRect(visibleRect);
    }
    const bool rotated = m_rotation != 0.f;
    if (rotated) {
        pool->pushTransformMatrix();
        g_drawPool.rotate(m_rect.center(), m_rotation * DEGREES_TO_RADIANS);
    }

    drawSelf(drawPane);

    if (!m_children.empty()) {
        if (clips) {
            const Rect paddingRect = getPaddingRect();
            pool->setClipRect(visibleRect.intersects(paddingRect) ? visibleRect.intersection(paddingRect) : Rect());
        }
        drawChildren(visibleRect, drawPane);
    }

    if (rotated)
        pool->popTransformMatrix();
    if (clips)
        pool->setClipRect(oldClipRect);
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND_UI)
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    const bool shader = hasShader();
    if (shader)
        pool->setShaderProgram(m_shader);

    if (m_backgroundColor.aF() > MIN_VISIBLE_OPACITY)
        drawBackground(*pool, m_rect);
    drawImage(*pool, m_rect);
    drawIcon(*pool, m_rect);
    drawText(*pool, m_rect);
    drawBorder(*pool, m_rect);

    if (shader)
        pool->resetShaderProgram();
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    const bool overflowVisible = m_overflow == css::Overflow::Visible;
    const bool debugBoxes = g_ui.isDrawingDebugBoxes() && drawPane == DrawPoolType::FOREGROUND_UI;

    // What a draw reads of a widget lies in its first line and one block of fields (see the
    // header), and siblings lie far apart: fetching the next one's while this one draws hides
    // the cache misses of a long walk.
    const auto prefetch = [](const UIWidget* w) {
        if (!w)
            return;
        __builtin_prefetch(w);
        const auto* end = reinterpret_cast<const char*>(&w->m_textEventAreas + 1);
        for (const auto* p = reinterpret_cast<const char*>(&w->m_children); p < end; p += 64)
            __builtin_prefetch(p);
    };
    for (auto it = m_children.begin(), end = m_children.end(); it != end; ++it) {
        if (const auto next = std::next(it); next != end)
            prefetch(next->get());
        const UIWidgetPtr& child = *it;
        if (!child || !child->hasProp(PropVisible) || child->m_opacity <= MIN_VISIBLE_OPACITY ||
            child->m_display == DisplayNone)
            continue;
        const Rect& childRect = child->m_rect;
        if (!childRect.isValid() && !child->isOnHtml())
            continue;

        Rect childVisibleRect = childRect.intersection(visibleRect);
        if (!childVisibleRect.isValid()) {
            if (!overflowVisible)
                continue;
            childVisibleRect = visibleRect;
        }

        // The opacity down the tree is the smallest on the way, not the product.
        const float oldOpacity = pool->getOpacity();
        const bool fainter = oldOpacity > child->m_opacity;
        if (fainter)
            pool->setOpacity(child->m_opacity);

        child->draw(childVisibleRect, drawPane);

        if (debugBoxes)
            g_drawPool.addBoundingRect(childRect, child->isFocused() ? Color::yellow : Color::green, 1);

        if (fainter)
            pool->setOpacity(oldOpacity);
    }
}

// --- layers -------------------------------------------------------------------------------------

namespace {

// A filled rectangle straight into the pool, as the pool manager's addFilledRect does.
void addFilledRect(DrawPool& pool, const Rect& dest, const Color& color)
{
    if (!dest.isValid()) {
        pool.resetOnceState();
        return;
    }
    DrawMethod method;
    method.dest = dest;
    pool.add(color, nullptr, method);
}

} // namespace

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        drawBackground(*pool, screenCoords);
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        drawBorder(*pool, screenCoords);
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        drawIcon(*pool, screenCoords);
}

void UIWidget::drawImage(const Rect& screenCoords)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        drawImage(*pool, screenCoords);
}

void UIWidget::drawText(const Rect& screenCoords)
{
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        drawText(*pool, screenCoords);
}

void UIWidget::drawBackground(DrawPool& pool, const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.f)
        return;
    Rect dest = screenCoords.translated(m_backgroundRect.topLeft());
    if (m_backgroundRect.isValid())
        dest = Rect::fromEdges(
            screenCoords.left() + m_backgroundRect.left(), screenCoords.top() + m_backgroundRect.top(),
            screenCoords.left() + m_backgroundRect.right(), screenCoords.top() + m_backgroundRect.bottom());
    const LayerOrder order(pool, m_backgroundDrawOrder);
    addFilledRect(pool, dest, m_backgroundColor);
}

void UIWidget::drawBorder(DrawPool& pool, const Rect& screenCoords)
{
    const Rect& r = screenCoords;
    const EdgeSizes& w = m_borderWidth;
    if (w.top <= 0 && w.right <= 0 && w.bottom <= 0 && w.left <= 0)
        return;
    const LayerOrder order(pool, m_borderDrawOrder);
    if (w.top > 0)
        addFilledRect(pool, Rect::fromEdges(r.left(), r.top(), r.right(), r.top() + w.top - 1), m_borderColor[0]);
    if (w.right > 0)
        addFilledRect(pool, Rect::fromEdges(r.right() - w.right + 1, r.top(), r.right(), r.bottom()), m_borderColor[1]);
    if (w.bottom > 0)
        addFilledRect(pool, Rect::fromEdges(r.left(), r.bottom() - w.bottom + 1, r.right(), r.bottom()),
                      m_borderColor[2]);
    if (w.left > 0)
        addFilledRect(pool, Rect::fromEdges(r.left(), r.top(), r.left() + w.left - 1, r.bottom()), m_borderColor[3]);
}

void UIWidget::drawIcon(DrawPool& pool, const Rect& screenCoords)
{
    if (!m_iconTexture)
        return;

    Rect dest;
    if (m_iconRect.isValid()) {
        dest = m_iconRect.translated(screenCoords.topLeft());
    } else {
        dest = Rect(Point(0, 0), m_iconClip.size());
        if (m_iconAlign == Fw::AlignNone) {
            const int left =
                (screenCoords.left() + screenCoords.right()) / 2 - (m_iconClip.right() - m_iconClip.left()) / 2;
            const int top =
                (screenCoords.top() + screenCoords.bottom()) / 2 - (m_iconClip.bottom() - m_iconClip.top()) / 2;
            dest.moveTo(left, top);
        } else {
            dest = alignIn(dest, screenCoords, m_iconAlign);
        }
    }
    dest.translate(m_iconOffset);

    const LayerOrder order(pool, m_iconDrawOrder);
    if (dest.isValid() && m_iconClip.isValid())
        g_drawPool.addTexturedRect(dest, m_iconTexture, m_iconClip, m_iconColor);
    else
        pool.resetOnceState();
}

// The texture is looked up on the next dispatcher pass; a widget destroyed meanwhile gets none.
void UIWidget::setIcon(const std::string& path)
{
    g_dispatcher.addEvent([self = selfPtr(), path] {
        if (self->isDestroyed())
            return;
        self->m_iconTexture = path.empty() ? nullptr : g_textures.getTexture(path);
        if (self->m_iconTexture && !self->m_iconClip.isValid())
            self->m_iconClip = Rect(Point(0, 0), self->m_iconTexture->getSize());
        g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
    });
}
