// The widget's image: its style keys, loading, and the coordinates of a stretched, tiled,
// nine-slice or ratio-keeping image, cached per screen rectangle and atlas region.
#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/stdext/string.h"
#include "core/wyml/wymlnode.h"
#include "graphics/animatedtexture.h"
#include "graphics/atlaslayout.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/drawtarget.h"
#include "graphics/texturemanager.h"
#include "ui/uiwidget.h"

// --- style keys ---------------------------------------------------------------------------------

void UIWidget::parseImageStyle(const WYMLNodePtr& styleNode)
{
    const std::vector<WYMLNodePtr> children = styleNode->children();
    // The smoothing applies to a source loaded by the same node, whatever the order.
    for (const WYMLNodePtr& node : children)
        if (node->tag() == "image-smooth")
            setImageSmooth(node->value<bool>());

    for (const WYMLNodePtr& node : children) {
        const std::string& tag = node->tag();
        if (tag == "image-source") {
            // The value is split on colons, and with two or more parts only the second is kept as
            // the source. So "base64:abc" gives the base64 text "abc", while a value without a
            // colon is used whole.
            const std::vector<std::string> parts = stdext::split(node->value(), ":");
            const bool base64 = parts.size() >= 2 && parts[0] == "base64";
            const std::string source = parts.empty() ? std::string() : parts[parts.size() >= 2 ? 1 : 0];
            // An empty value or "none" removes the image. This clears both the texture and the
            // stored source.
            if (source.empty() || source == "none")
                setImageSource({});
            else if (base64)
                setImageSource(source, true);
            else
                setImageSource(stdext::resolve_relative_path(source, node->source()));
        } else if (tag == "image-offset-x") {
            // These keys edit single fields of m_imageRect in place rather than going through
            // setImageRect. Each one still invalidates the image as the setters do.
            m_imageRect.setLeft(node->value<int>());
            invalidateImage();
        } else if (tag == "image-offset-y") {
            m_imageRect.setTop(node->value<int>());
            invalidateImage();
        } else if (tag == "image-offset") {
            m_imageRect.moveTo(node->value<Point>());
            invalidateImage();
        } else if (tag == "image-width") {
            m_imageRect.setWidth(node->value<int>());
            invalidateImage();
        } else if (tag == "image-height") {
            m_imageRect.setHeight(node->value<int>());
            invalidateImage();
        } else if (tag == "image-size") {
            m_imageRect.setSize(node->value<Size>());
            invalidateImage();
        } else if (tag == "image-rect")
            setImageRect(node->value<Rect>());
        else if (tag == "image-clip")
            setImageClip(node->value<Rect>());
        else if (tag == "image-fixed-ratio")
            setImageFixedRatio(node->value<bool>());
        else if (tag == "image-repeated")
            setImageRepeated(node->value<bool>());
        else if (tag == "image-color")
            setImageColor(node->value<Color>());
        else if (tag == "image-border-top" || tag == "image-border-right" || tag == "image-border-bottom" ||
                 tag == "image-border-left" || tag == "image-border") {
            // Each border key starts from the current borders, so one side can change while the
            // others keep their values. Keys are applied in node order, so "image-border" followed
            // by "image-border-top" keeps the top value.
            const int width = node->value<int>();
            EdgeSizes border = m_imageBorder;
            if (tag == "image-border")
                border = {width, width, width, width};
            else if (tag == "image-border-top")
                border.top = width;
            else if (tag == "image-border-right")
                border.right = width;
            else if (tag == "image-border-bottom")
                border.bottom = width;
            else
                border.left = width;
            // Going through setImageBorders also turns on nine-slice drawing, even when every
            // width is zero.
            setImageBorders(border);
        } else if (tag == "image-auto-resize")
            setImageAutoResize(node->value<bool>());
        else if (tag == "image-individual-animation")
            setImageIndividualAnimation(node->value<bool>());
    }
}

// --- setters ------------------------------------------------------------------------------------

void UIWidget::setImageSource(const std::string& source, bool base64)
{
    // The image is invalidated before anything else, so even the clearing path below drops the
    // cached coordinates.
    invalidateImage();
    if (source.empty()) {
        m_imageTexture = nullptr;
        m_imageSource.clear();
        return;
    }

    if (base64) {
        // Text that is not base64 decodes to nothing and loads nothing.
        const std::string bytes = stdext::base64_decode(source);
        // Decoded bytes are loaded as a new texture. m_imageSource is left as it was on this path.
        setImageTexture(bytes.empty() ? nullptr : g_textures.loadTexture(bytes));
    } else {
        m_imageSource = source;
        // The smoothing flag is read when the texture is fetched, which is why parseImageStyle
        // applies image-smooth before any image-source.
        setImageTexture(g_textures.getTexture(source, hasProp(PropImageSmooth)));
    }
}

void UIWidget::setImageTexture(TexturePtr texture)
{
    invalidateImage();
    m_imageTexture = std::move(texture);
    if (!m_imageTexture)
        return;

    // With individual animation the widget keeps its own frame index and start time. Otherwise the
    // texture's shared animation is restarted.
    if (m_imageTexture->isAnimatedTexture()) {
        if (isImageIndividualAnimation()) {
            m_imageAnimationTicks = g_clock.millis();
            m_imageAnimationFrame = 0;
        } else {
            std::static_pointer_cast<AnimatedTexture>(m_imageTexture)->restart();
        }
    }

    const bool autoResize = hasProp(PropImageAutoResize);
    // Each dimension takes the texture's size under auto-resize or when the widget has none yet.
    // For example, a 0x40 widget given a 32x32 texture without auto-resize becomes 32x40. setRect
    // still applies the size limits.
    if (autoResize || m_rect.width() < 1 || m_rect.height() < 1) {
        const Size textureSize = m_imageTexture->getSize();
        Rect rect = m_rect;
        rect.setWidth(autoResize || m_rect.width() < 1 ? textureSize.width() : m_rect.width());
        rect.setHeight(autoResize || m_rect.height() < 1 ? textureSize.height() : m_rect.height());
        setRect(rect);
    }
}

void UIWidget::setImageClip(const Rect& clip)
{
    m_imageClip = clip;
    invalidateImage();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    invalidateImage();
}

void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    invalidateImage();
}

void UIWidget::setImageOffsetX(int32_t x)
{
    m_imageRect.setLeft(x);
    invalidateImage();
}

void UIWidget::setImageOffsetY(int32_t y)
{
    m_imageRect.setTop(y);
    invalidateImage();
}

void UIWidget::setImageOffset(const Point& offset)
{
    m_imageRect.moveTo(offset);
    invalidateImage();
}

void UIWidget::setImageWidth(int32_t width)
{
    m_imageRect.setWidth(width);
    invalidateImage();
}

void UIWidget::setImageHeight(int32_t height)
{
    m_imageRect.setHeight(height);
    invalidateImage();
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect.setSize(size);
    invalidateImage();
}

void UIWidget::setImageBorders(const EdgeSizes& border)
{
    m_imageBorder = border;
    // This flag is what selects the nine-slice path in buildImageCoords.
    setProp(PropImageBorder, true);
    invalidateImage();
}

void UIWidget::setImageBorderTop(int32_t width)
{
    // Each side setter rebuilds the full set of edges from the current ones, changing only its own
    // side.
    setImageBorders({width, m_imageBorder.right, m_imageBorder.bottom, m_imageBorder.left});
}

void UIWidget::setImageBorderRight(int32_t width)
{
    setImageBorders({m_imageBorder.top, width, m_imageBorder.bottom, m_imageBorder.left});
}

void UIWidget::setImageBorderBottom(int32_t width)
{
    setImageBorders({m_imageBorder.top, m_imageBorder.right, width, m_imageBorder.left});
}

void UIWidget::setImageBorderLeft(int32_t width)
{
    setImageBorders({m_imageBorder.top, m_imageBorder.right, m_imageBorder.bottom, width});
}

// Without a texture both sizes read as 0.
int32_t UIWidget::getImageTextureWidth() const { return m_imageTexture ? m_imageTexture->getWidth() : 0; }

int32_t UIWidget::getImageTextureHeight() const { return m_imageTexture ? m_imageTexture->getHeight() : 0; }

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    setProp(PropImageFixedRatio, fixedRatio);
    invalidateImage();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setProp(PropImageRepeated, repeated);
    invalidateImage();
}

// --- drawing ------------------------------------------------------------------------------------

namespace {

// A crop of the whole texture, centred, with the destination's aspect ratio.
Rect fixedRatioSource(const Size& texture, const Size& dest)
{
    // The crop keeps the full height when that fits the destination's ratio, otherwise the full
    // width. For a 200x100 texture and a 50x50 destination: nw = 100, so the crop is 100x100 at
    // left 50. For a 100x200 texture and a 100x50 destination: nw = 400 > 100, so the crop is
    // 100x50 at top 75. A zero destination side keeps the whole texture. The products are taken in
    // 64 bits.
    const int tw = texture.width(), th = texture.height();
    const int dw = dest.width(), dh = dest.height();
    Size crop = texture;
    if (dw != 0 && dh != 0) {
        const int nw = static_cast<int>(int64_t{th} * dw / dh);
        crop = nw <= tw ? Size(nw, th) : Size(tw, static_cast<int>(int64_t{tw} * dh / dw));
    }
    const int left = crop.width() < tw ? (tw - crop.width()) / 2 : 0;
    const int top = crop.height() < th ? (th - crop.height()) / 2 : 0;
    return Rect(Point(left, top), crop);
}

} // namespace

void UIWidget::buildImageCoords(const Rect& screenCoords)
{
    // The rectangle is recorded so drawImage can skip rebuilding while it stays the same.
    m_imageCachedScreenRect = screenCoords;
    m_imageCoords->clear();

    // The image rect is relative to the widget. For a widget at (100,100) and an image rect at
    // (5,5) sized 10x10, the destination spans (105,105) to (114,114). An invalid image rect keeps
    // the widget's size and only shifts it by the offset.
    Rect dest = screenCoords.translated(m_imageRect.topLeft());
    if (m_imageRect.isValid())
        dest.setBottomRight(screenCoords.topLeft() + m_imageRect.bottomRight());

    const Size textureSize = m_imageTexture->getSize();
    // A valid clip limits the source. Otherwise the whole texture is used, in texture coordinates.
    Rect src = m_imageClip.isValid() ? m_imageClip : Rect(Point(0, 0), textureSize);
    // The texture may sit inside an atlas. Source rectangles are shifted by the region's origin so
    // they address the atlas, which is why a change of region needs a rebuild.
    const Point atlasOffset = m_imageAtlasRegion ? Point(m_imageAtlasRegion->x, m_imageAtlasRegion->y) : Point();

    // Source edges are inclusive. For a 32-wide source with l = r = 8, the left column is 0..7,
    // the middle 8..23 and the right 24..31. On the screen, the middle column takes whatever width
    // is left after both borders.
    if (hasProp(PropImageBorder)) {
        const int t = m_imageBorder.top, r = m_imageBorder.right, b = m_imageBorder.bottom, l = m_imageBorder.left;
        const int cw = dest.width() - l - r;
        const int ch = dest.height() - t - b;
        const int dl = dest.left(), dt = dest.top();
        struct Piece
        {
            Rect src;
            Rect dest;
        };
        const Piece pieces[] = {
            {Rect::fromEdges(src.left() + l, src.top() + t, src.right() - r, src.bottom() - b),
             Rect(dl + l, dt + t, cw, ch)},
            {Rect::fromEdges(src.left(), src.top(), src.left() + l - 1, src.top() + t - 1), Rect(dl, dt, l, t)},
            {Rect::fromEdges(src.left() + l, src.top(), src.right() - r, src.top() + t - 1), Rect(dl + l, dt, cw, t)},
            {Rect::fromEdges(src.right() - r + 1, src.top(), src.right(), src.top() + t - 1),
             Rect(dl + l + cw, dt, r, t)},
            {Rect::fromEdges(src.left(), src.top() + t, src.left() + l - 1, src.bottom() - b), Rect(dl, dt + t, l, ch)},
            {Rect::fromEdges(src.right() - r + 1, src.top() + t, src.right(), src.bottom() - b),
             Rect(dl + l + cw, dt + t, r, ch)},
            {Rect::fromEdges(src.left(), src.bottom() - b + 1, src.left() + l - 1, src.bottom()),
             Rect(dl, dt + t + ch, l, b)},
            {Rect::fromEdges(src.left() + l, src.bottom() - b + 1, src.right() - r, src.bottom()),
             Rect(dl + l, dt + t + ch, cw, b)},
            {Rect::fromEdges(src.right() - r + 1, src.bottom() - b + 1, src.right(), src.bottom()),
             Rect(dl + l + cw, dt + t + ch, r, b)},
        };
        for (const Piece& piece : pieces) {
            // A zero border makes its pieces invalid, for example an edge ending before it starts.
            // Those pieces are skipped.
            if (!piece.dest.isValid() || !piece.src.isValid())
                continue;
            // Every piece is tiled, not stretched. Fixed ratio and repetition are not applied on
            // this path.
            m_imageCoords->addRepeatedRects(piece.dest, piece.src.translated(atlasOffset));
        }
        return;
    }

    // The ratio crop replaces any clip and always works from the whole texture.
    if (hasProp(PropImageFixedRatio))
        src = fixedRatioSource(textureSize, dest.size());
    src.translate(atlasOffset);
    // Repetition tiles the source over the destination. Otherwise a single stretched rect is
    // added, and only for a valid source.
    if (hasProp(PropImageRepeated))
        m_imageCoords->addRepeatedRects(dest, src);
    else if (src.isValid())
        m_imageCoords->addRect(dest, src);
}

void UIWidget::drawImage(DrawPool& pool, const Rect& screenCoords)
{
    // Without a texture, or with an empty screen rectangle, nothing is drawn and the cache is left
    // untouched.
    if (!m_imageTexture || !screenCoords.isValid())
        return;

    // The atlas region is looked up per pool. Any change invalidates the coordinates, since the
    // atlas offset is built into them.
    const AtlasRegion* region = drawtarget::atlasRegion(pool, m_imageTexture);
    if (region != m_imageAtlasRegion) {
        m_imageAtlasRegion = region;
        invalidateImage();
    }
    // Coordinates are rebuilt only when the screen rectangle differs from the one they were last
    // built for.
    if (screenCoords != m_imageCachedScreenRect)
        buildImageCoords(screenCoords);

    TexturePtr texture = m_imageTexture;
    if (texture->isAnimatedTexture() && isImageIndividualAnimation()) {
        const auto& animated = static_cast<const AnimatedTexture&>(*texture);
        const size_t frames = animated.getFrameCount();
        if (frames > 0) {
            const int64_t now = g_clock.millis();
            // The index is reset if it is past the end, for example when the texture now has fewer
            // frames.
            if (m_imageAnimationFrame >= frames)
                m_imageAnimationFrame = 0;
            // The animation advances at most one frame per draw, once the current frame's delay
            // has passed since the last advance. With a 100 ms delay and draws every 16 ms, it
            // steps on the seventh draw.
            if (now - m_imageAnimationTicks >= animated.getFrameDelay(m_imageAnimationFrame)) {
                m_imageAnimationTicks = now;
                m_imageAnimationFrame = (m_imageAnimationFrame + 1) % frames;
            }
            texture = animated.getFrame(m_imageAnimationFrame);
        }
    }

    // The widget's draw order applies only to this add. It is then set back to FIRST for whatever
    // the pool draws next.
    pool.setDrawOrder(m_imageDrawOrder);
    pool.add(m_imageColor, texture, DrawMethod{}, m_imageCoords, m_imageAtlasRegion);
    pool.setDrawOrder(DrawOrder::FIRST);
}
