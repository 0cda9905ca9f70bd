#pragma once

#include <vector>

#include "core/geometry.h"

// Vertex and texture coordinates of one batch of triangles, as x, y float pairs. Every
// rectangle (inclusive corners) becomes two triangles covering exactly its pixels.
class CoordsBuffer
{
public:
    void addRect(const Rect& dest);
    void addRect(const Rect& dest, const Rect& src);
    // Float rectangles span [left, left + width) on each axis, so fractions survive.
    void addRect(const RectF& dest, const RectF& src);
    void addUpsideDownRect(const Rect& dest, const Rect& src);
    void addTriangle(const Point& a, const Point& b, const Point& c);
    void addBoundingRect(const Rect& dest, int innerLineWidth);
    void addRepeatedRects(const Rect& dest, const Rect& src);
    void append(const CoordsBuffer& other);
    void clear()
    {
        m_vertices.clear();
        m_texCoords.clear();
    }

    int getVertexCount() const { return static_cast<int>(m_vertices.size() / 2); }
    bool empty() const { return m_vertices.empty(); }
    bool hasTexCoords() const { return !m_texCoords.empty(); }
    const std::vector<float>& getVertices() const { return m_vertices; }
    const std::vector<float>& getTexCoords() const { return m_texCoords; }
    // A hash of both arrays, for telling frames apart: equal coordinates hash alike within a run.
    uint64_t contentHash() const;

    static void addRectTo(std::vector<float>& array, const Rect& rect);
    static void addUpsideDownRectTo(std::vector<float>& array, const Rect& rect);
    static void addRectTo(std::vector<float>& array, const RectF& rect);

private:
    std::vector<float> m_vertices;
    std::vector<float> m_texCoords;
};
