/*
 * Appends pixel rectangles, triangles and tiles to two float arrays as x, y pairs. Every rectangle
 * adds six vertices, forming two triangles that share the top-right and bottom-left corners.
 * Texture rectangles go to the second array in the same order, so vertex k is paired with texture
 * coordinate k. Callers that mix textured and untextured rectangles in one buffer break this
 * pairing.
 */
#include "graphics/coordsbuffer.h"

#include <algorithm>
#include <string_view>

#include <absl/hash/hash.h>

void CoordsBuffer::addRectTo(std::vector<float>& a, const Rect& r)
{
    const float left = static_cast<float>(r.left());
    const float top = static_cast<float>(r.top());
    // Inclusive integer edges become exclusive float edges: left 0 and right 9 give 0 and 10,
    // which covers all ten pixels.
    const float right = static_cast<float>(r.right() + 1);
    const float bottom = static_cast<float>(r.bottom() + 1);
    a.insert(a.end(), {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom});
}

void CoordsBuffer::addRectTo(std::vector<float>& a, const RectF& r)
{
    const float left = r.left();
    const float top = r.top();
    const float right = r.left() + r.width();
    const float bottom = r.top() + r.height();
    // The float rectangle is already half-open, so no pixel is added.
    a.insert(a.end(), {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom});
}

void CoordsBuffer::addUpsideDownRectTo(std::vector<float>& a, const Rect& r)
{
    const float left = static_cast<float>(r.left());
    const float top = static_cast<float>(r.top());
    const float right = static_cast<float>(r.right() + 1);
    const float bottom = static_cast<float>(r.bottom() + 1);
    // These are the same two triangles with top and bottom swapped at every vertex.
    a.insert(a.end(), {left, bottom, right, bottom, left, top, left, top, right, bottom, right, top});
}

void CoordsBuffer::addRect(const Rect& dest) { addRectTo(m_vertices, dest); }

void CoordsBuffer::addRect(const Rect& dest, const Rect& src)
{
    addRectTo(m_vertices, dest);
    addRectTo(m_texCoords, src);
}

void CoordsBuffer::addRect(const RectF& dest, const RectF& src)
{
    addRectTo(m_vertices, dest);
    addRectTo(m_texCoords, src);
}

void CoordsBuffer::addUpsideDownRect(const Rect& dest, const Rect& src)
{
    addUpsideDownRectTo(m_vertices, dest);
    addUpsideDownRectTo(m_texCoords, src);
}

void CoordsBuffer::addTriangle(const Point& a, const Point& b, const Point& c)
{
    m_vertices.insert(m_vertices.end(), {float(a.x), float(a.y), float(b.x), float(b.y), float(c.x), float(c.y)});
}

// Draws four strips `w` thick that do not overlap. For edges 0 to 9 and w 2: the top strip is x
// 0–7, y 0–1; the right strip is x 8–9, y 0–7; the bottom strip is x 2–9, y 8–9; the left strip is
// x 0–1, y 2–9. Together they cover 64 pixels around a 6×6 hole.
void CoordsBuffer::addBoundingRect(const Rect& dest, int w)
{
    const int left = dest.left(), top = dest.top(), right = dest.right(), bottom = dest.bottom();
    addRect(Rect::fromEdges(left, top, right - w, top + w - 1));
    addRect(Rect::fromEdges(right - w + 1, top, right, bottom - w));
    addRect(Rect::fromEdges(left + w, bottom - w + 1, right, bottom));
    addRect(Rect::fromEdges(left, top + w, left + w - 1, bottom));
}

// Tiles start at the top-left of `src`. The last row and column are cut short: a width of 10 with
// a 4-wide source gives tiles 4, 4 and 2 wide, and the short tile takes the first 2 source
// columns.
void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    if (!dest.isValid() || !src.isValid())
        return;
    const int srcWidth = src.width(), srcHeight = src.height();
    for (int y = 0; y < dest.height(); y += srcHeight) {
        const int tileHeight = std::min(srcHeight, dest.height() - y);
        for (int x = 0; x < dest.width(); x += srcWidth) {
            const int tileWidth = std::min(srcWidth, dest.width() - x);
            addRectTo(m_vertices, Rect(dest.left() + x, dest.top() + y, tileWidth, tileHeight));
            addRectTo(m_texCoords, Rect(src.left(), src.top(), tileWidth, tileHeight));
        }
    }
}

void CoordsBuffer::append(const CoordsBuffer& other)
{
    m_vertices.insert(m_vertices.end(), other.m_vertices.begin(), other.m_vertices.end());
    m_texCoords.insert(m_texCoords.end(), other.m_texCoords.begin(), other.m_texCoords.end());
}

uint64_t CoordsBuffer::contentHash() const
{
    const auto bytes = [](const std::vector<float>& values) {
        return std::string_view(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    };
    // The raw float bytes are hashed, so 0.0 and -0.0 hash differently even though they compare
    // equal.
    return absl::HashOf(bytes(m_vertices), bytes(m_texCoords));
}
