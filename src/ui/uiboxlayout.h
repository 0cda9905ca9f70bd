#pragma once

#include <cstdint>
#include <string_view>

#include "ui/uilayout.h"

// The base of the vertical and horizontal layouts: the spacing between children and the switch
// that makes the parent as long as its children.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // Reads "spacing" (kept in 8 signed bits, so 200 reads as -56) and "fit-children",
    // updating after each.
    void applyStyle(const WYMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool placesOnRemoval() const override { return true; }

    void setSpacing(int8_t spacing);
    void setFitChildren(bool fitChildren);
    int8_t getSpacing() const { return m_spacing; }
    bool isFitChildren() const { return m_fitChildren; }

    bool isUIBoxLayout() const override { return true; }

protected:
    bool internalUpdate() override { return false; }

    // Stacks the visible children along one axis from the client area's start, or from its end
    // taking the children last to first; across the axis each child fills the client area less
    // its margins, or keeps its size at its text alignment when it has a fixed size. True when
    // any child's rectangle changed.
    bool placeChildren(bool vertical);
    // Reads the key that stacks the children from the end ("align-bottom", "align-right").
    void applyAlignEndStyle(const WYMLNodePtr& styleNode, std::string_view key);
    void setAlignEnd(bool alignEnd);

    bool m_fitChildren = false;
    bool m_alignEnd = false;
    int8_t m_spacing = 0;
};

// Children from top to bottom, or from the bottom up.
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    // The box keys, then "align-bottom".
    void applyStyle(const WYMLNodePtr& styleNode) override;

    // The child at the bottom ends one pixel above the client area's last row, as stored style
    // files expect.
    void setAlignBottom(bool alignBottom) { setAlignEnd(alignBottom); }
    bool isAlignBottom() const { return m_alignEnd; }

    bool isUIVerticalLayout() const override { return true; }

protected:
    bool internalUpdate() override { return placeChildren(true); }
};

// Children from left to right, or from the right leftwards.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    // The box keys, then "align-right".
    void applyStyle(const WYMLNodePtr& styleNode) override;

    // The child at the right ends one pixel left of the client area's last column.
    void setAlignRight(bool alignRight) { setAlignEnd(alignRight); }
    bool isAlignRight() const { return m_alignEnd; }

    bool isUIHorizontalLayout() const override { return true; }

protected:
    bool internalUpdate() override { return placeChildren(false); }
};
