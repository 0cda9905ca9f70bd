#pragma once

#include "core/const.h"
#include "core/geometry.h"

// `rect` moved, keeping its size, to sit inside `within` at the alignment: a left or right bit
// puts it against that edge, otherwise it is centred horizontally; likewise top, bottom and the
// vertical centre. AlignNone leaves it where it is.
template<typename T> constexpr TRect<T> alignIn(TRect<T> rect, const TRect<T>& within, Fw::AlignmentFlag align)
{
    if (align == Fw::AlignNone)
        return rect;
    T dx = 0;
    if (align & Fw::AlignLeft)
        dx = within.left() - rect.left();
    else if (align & Fw::AlignRight)
        dx = within.right() - rect.right();
    else
        dx = (within.left() + within.right()) / 2 - (rect.left() + rect.right()) / 2;
    T dy = 0;
    if (align & Fw::AlignTop)
        dy = within.top() - rect.top();
    else if (align & Fw::AlignBottom)
        dy = within.bottom() - rect.bottom();
    else
        dy = (within.top() + within.bottom()) / 2 - (rect.top() + rect.bottom()) / 2;
    rect.translate(dx, dy);
    return rect;
}
