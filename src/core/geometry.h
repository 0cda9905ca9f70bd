/*
 * Provides point, size and rectangle templates for integer and float coordinate arithmetic. Sizes
 * default to -1 by -1, which is empty and invalid. Rectangles store inclusive edges, so width and
 * height are derived from them and every setter that takes a width turns it into a right edge.
 * Converting constructors are explicit, so changing the element type needs a visible cast.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

template<typename T> struct TPoint
{
    // Both components start at zero, so a default point is null.
    T x{}, y{};

    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) { }
    // Converts each component with static_cast, which truncates toward zero when going from float
    // to int.
    template<typename U>
    constexpr explicit TPoint(const TPoint<U>& other) : x(static_cast<T>(other.x)), y(static_cast<T>(other.y))
    { }

    constexpr bool isNull() const { return x == 0 && y == 0; }
    constexpr TPoint operator-() const { return {-x, -y}; }
    constexpr TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
    // Multiplying or dividing by a point works per component.
    constexpr TPoint operator*(const TPoint& o) const { return {x * o.x, y * o.y}; }
    constexpr TPoint operator/(const TPoint& o) const { return {x / o.x, y / o.y}; }
    constexpr TPoint operator*(T s) const { return {x * s, y * s}; }
    constexpr TPoint operator/(T s) const { return {x / s, y / s}; }
    constexpr TPoint& operator+=(const TPoint& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr TPoint& operator-=(const TPoint& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr TPoint& operator*=(T s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr TPoint& operator/=(T s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    constexpr bool operator==(const TPoint&) const = default;

    // The sum of the absolute components, the step count on a grid.
    T manhattanLength() const { return std::abs(x) + std::abs(y); }
    // The squares are summed in T and only that sum is converted to float.
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    float distanceFrom(const TPoint& o) const { return (*this - o).length(); }
};

template<typename T> struct TSize
{
    // Defaults to -1 by -1, which is empty and not valid, so an unset size can be told apart from
    // a zero one.
    T wd{-1}, ht{-1};

    constexpr TSize() = default;
    constexpr TSize(T width, T height) : wd(width), ht(height) { }
    // Not explicit: a single number converts to a square size, so Size s = 5 gives 5 by 5.
    constexpr TSize(T side) : wd(side), ht(side) { }
    template<typename U>
    constexpr explicit TSize(const TSize<U>& other)
        : wd(static_cast<T>(other.width())), ht(static_cast<T>(other.height()))
    { }

    constexpr T width() const { return wd; }
    constexpr T height() const { return ht; }
    constexpr void setWidth(T w) { wd = w; }
    constexpr void setHeight(T h) { ht = h; }
    constexpr void resize(T w, T h)
    {
        wd = w;
        ht = h;
    }

    // Null means exactly 0 by 0, while empty means either side is under 1. Null sizes are
    // therefore also empty, and 0 by 5 is empty but not null.
    constexpr bool isNull() const { return wd == 0 && ht == 0; }
    constexpr bool isEmpty() const { return wd < 1 || ht < 1; }
    constexpr bool isValid() const { return wd >= 0 && ht >= 0; }
    constexpr T area() const { return wd * ht; }
    constexpr float ratio() const { return static_cast<float>(wd) / static_cast<float>(ht); }

    constexpr TSize operator+(const TSize& o) const { return {wd + o.wd, ht + o.ht}; }
    constexpr TSize operator-(const TSize& o) const { return {wd - o.wd, ht - o.ht}; }
    constexpr TSize operator*(T s) const { return {wd * s, ht * s}; }
    constexpr TSize operator/(T s) const { return {wd / s, ht / s}; }
    constexpr bool operator==(const TSize&) const = default;

    // Takes the larger of each side separately: 3x8 expanded to 5x2 gives 5x8.
    constexpr TSize expandedTo(const TSize& o) const { return {std::max(wd, o.wd), std::max(ht, o.ht)}; }
    constexpr TSize boundedTo(const TSize& o) const { return {std::min(wd, o.wd), std::min(ht, o.ht)}; }
    constexpr TPoint<T> toPoint() const { return {wd, ht}; }
};

// A rectangle with inclusive right and bottom edges: width = right - left + 1.
// The null rectangle is (0, 0, -1, -1); a rectangle with right < left or bottom < top is invalid.
template<typename T> struct TRect
{
    // Defaults to the null rectangle.
    T x1{0}, y1{0}, x2{-1}, y2{-1};

    constexpr TRect() = default;
    // TRect(2, 3, 4, 5) covers x 2..5 and y 3..7, so x2 is 5 and y2 is 7.
    constexpr TRect(T left, T top, T width, T height)
        : x1(left), y1(top), x2(left + width - 1), y2(top + height - 1) { }
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y)
    { }
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : x1(topLeft.x), y1(topLeft.y), x2(topLeft.x + size.width() - 1), y2(topLeft.y + size.height() - 1)
    { }
    template<typename U>
    constexpr explicit TRect(const TRect<U>& o)
        : x1(static_cast<T>(o.left())), y1(static_cast<T>(o.top())), x2(static_cast<T>(o.right())),
          y2(static_cast<T>(o.bottom()))
    { }

    // Sets the edges directly without the width arithmetic; the set operations use it, so their
    // results may be empty.
    static constexpr TRect fromEdges(T left, T top, T right, T bottom)
    {
        TRect r;
        r.x1 = left;
        r.y1 = top;
        r.x2 = right;
        r.y2 = bottom;
        return r;
    }

    // Null means each far edge is exactly one less than its near edge, the state clear() leaves at
    // any position, so (5, 5, 4, 4) is null. Empty also covers edges crossed by more than one.
    constexpr bool isNull() const { return x2 == x1 - 1 && y2 == y1 - 1; }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    // Taken as an offset from the left edge, so it can differ from center() for negative
    // coordinates. Edges -3 and 0 give -2 here but -1 from center(), since integer division
    // truncates toward zero.
    constexpr T horizontalCenter() const { return x1 + (x2 - x1) / 2; }
    constexpr T verticalCenter() const { return y1 + (y2 - y1) / 2; }
    constexpr T x() const { return x1; }
    constexpr T y() const { return y1; }
    constexpr T width() const { return x2 - x1 + 1; }
    constexpr T height() const { return y2 - y1 + 1; }
    constexpr T area() const { return width() * height(); }
    constexpr TPoint<T> topLeft() const { return {x1, y1}; }
    constexpr TPoint<T> bottomRight() const { return {x2, y2}; }
    constexpr TPoint<T> topRight() const { return {x2, y1}; }
    constexpr TPoint<T> bottomLeft() const { return {x1, y2}; }
    constexpr TPoint<T> center() const { return {(x1 + x2) / 2, (y1 + y2) / 2}; }
    constexpr TSize<T> size() const { return {width(), height()}; }

    // Restores the null rectangle at the origin, whereas clear keeps the top-left corner.
    constexpr void reset()
    {
        x1 = y1 = 0;
        x2 = y2 = -1;
    }
    constexpr void clear()
    {
        x2 = x1 - 1;
        y2 = y1 - 1;
    }
    constexpr void setLeft(T v) { x1 = v; }
    constexpr void setTop(T v) { y1 = v; }
    constexpr void setRight(T v) { x2 = v; }
    constexpr void setBottom(T v) { y2 = v; }
    constexpr void setTopLeft(const TPoint<T>& p)
    {
        x1 = p.x;
        y1 = p.y;
    }
    constexpr void setBottomRight(const TPoint<T>& p)
    {
        x2 = p.x;
        y2 = p.y;
    }
    constexpr void setX(T x) { x1 = x; }
    constexpr void setY(T y) { y1 = y; }
    // Keeps the left edge and moves the right one, so width w ends at x1 + w - 1.
    constexpr void setWidth(T w) { x2 = x1 + w - 1; }
    constexpr void setHeight(T h) { y2 = y1 + h - 1; }
    constexpr void setSize(const TSize<T>& s)
    {
        setWidth(s.width());
        setHeight(s.height());
    }
    constexpr void setRect(T x, T y, T w, T h)
    {
        x1 = x;
        y1 = y;
        x2 = x + w - 1;
        y2 = y + h - 1;
    }
    constexpr void setCoords(T left, T top, T right, T bottom)
    {
        x1 = left;
        y1 = top;
        x2 = right;
        y2 = bottom;
    }

    constexpr void translate(T dx, T dy)
    {
        x1 += dx;
        y1 += dy;
        x2 += dx;
        y2 += dy;
    }
    constexpr void translate(const TPoint<T>& p) { translate(p.x, p.y); }
    constexpr TRect translated(T dx, T dy) const
    {
        TRect r = *this;
        r.translate(dx, dy);
        return r;
    }
    constexpr TRect translated(const TPoint<T>& p) const { return translated(p.x, p.y); }
    // Shifts the far edges by the same amount as the top-left corner, keeping the size.
    constexpr void moveTo(T x, T y)
    {
        x2 += x - x1;
        y2 += y - y1;
        x1 = x;
        y1 = y;
    }
    constexpr void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    // Moves every side outward by add, so width and height each grow by 2 * add; a negative add
    // shrinks the rectangle.
    constexpr void expand(T add)
    {
        x1 -= add;
        y1 -= add;
        x2 += add;
        y2 += add;
    }
    constexpr TRect expanded(T add) const
    {
        TRect r = *this;
        r.expand(add);
        return r;
    }

    // Edges count as inside unless insideOnly is set, in which case the point must lie strictly
    // within.
    constexpr bool contains(const TPoint<T>& p, bool insideOnly = false) const
    {
        if (insideOnly)
            return p.x > x1 && p.x < x2 && p.y > y1 && p.y < y2;
        return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2;
    }
    // Tests only the two opposite corners of r.
    constexpr bool contains(const TRect& r) const { return contains(r.topLeft()) && contains(r.bottomRight()); }
    constexpr bool intersects(const TRect& r) const
    {
        // Null rectangles never intersect anything; other empty ones are tested by their edges.
        if (isNull() || r.isNull())
            return false;
        return std::max(x1, r.x1) <= std::min(x2, r.x2) && std::max(y1, r.y1) <= std::min(y2, r.y2);
    }
    constexpr TRect intersection(const TRect& r) const
    {
        if (isNull() || r.isNull())
            return {};
        // Disjoint inputs give crossed edges that are empty but usually not null: (0,0)-(2,2) with
        // (5,5)-(6,6) gives left 5 and right 2.
        return fromEdges(std::max(x1, r.x1), std::max(y1, r.y1), std::min(x2, r.x2), std::min(y2, r.y2));
    }
    constexpr TRect united(const TRect& r) const
    {
        // A null side is ignored, but an empty rectangle that is not null still stretches the
        // union to its edges.
        if (isNull())
            return r;
        if (r.isNull())
            return *this;
        return fromEdges(std::min(x1, r.x1), std::min(y1, r.y1), std::max(x2, r.x2), std::max(y2, r.y2));
    }

    constexpr bool operator==(const TRect&) const = default;
};

using Point = TPoint<int>;
using PointF = TPoint<float>;
using Size = TSize<int>;
using SizeF = TSize<float>;
using Rect = TRect<int>;
using RectF = TRect<float>;
