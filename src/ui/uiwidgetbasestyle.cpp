// The base style keys: geometry, colours, background, icon, states, borders, margins, paddings,
// layout, anchors and text events, and the "@" and "&" script keys.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/stdext/cast.h"
#include "core/stdext/string.h"
#include "core/wyml/wymlnode.h"
#include "graphics/drawpoolmanager.h"
#include "html/htmlnode.h"
#include "script/luainterface.h"
#include "ui/uianchorlayout.h"
#include "ui/uiboxlayout.h"
#include "ui/uigridlayout.h"
#include "ui/uihtmllayout.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

namespace {

// Every appearance setter below ends with this call, which asks the draw pool to repaint its
// foreground UI layer.
void repaint() { g_drawPool.repaint(DrawPoolType::FOREGROUND_UI); }

// Draw orders are bytes in style files: 260 is 4, -1 is 255; anything above the last order
// is the last order.
uint8_t readDrawOrder(const WYMLNodePtr& node)
{
    const auto order = static_cast<uint8_t>(node->value<int>());
    // The clamp runs on the byte after the narrowing, not on the original int, so 3 stays 3 while
    // 258 first becomes 2 and then stays 2.
    return std::min<uint8_t>(order, 4);
}

// Reads the raw text through stdext::parse_int instead of the node's typed value; the min/max
// sizes, border widths, margins and paddings go through here.
int readLength(const WYMLNodePtr& node) { return stdext::parse_int(node->value()); }

// The token is taken by value so that trimming and lowering touch only the copy; " AUTO " matches,
// "autos" does not.
bool isAutoToken(std::string token)
{
    stdext::trim(token);
    stdext::tolower(token);
    return token == "auto";
}

// Type names are matched exactly and case-sensitively; any other name, such as "vertical", throws
// with the node so the error points at the style source.
UILayoutPtr createLayout(const std::string& type, const UIWidgetPtr& widget, const WYMLNodePtr& node)
{
    if (type == "horizontalBox")
        return std::make_shared<UIHorizontalLayout>(widget);
    if (type == "verticalBox")
        return std::make_shared<UIVerticalLayout>(widget);
    if (type == "grid")
        return std::make_shared<UIGridLayout>(widget);
    if (type == "anchor")
        return std::make_shared<UIAnchorLayout>(widget);
    throw WYMLException(node, "cannot determine layout type");
}

} // namespace

// --- script keys -------------------------------------------------------------------------------

namespace {

// "@name: body" binds a handler once, at the first style application, so that a state block
// never replaces a handler a script has set since; "&name: expression" is evaluated at every
// application. Both store into the widget's script fields.
void applyScriptKeys(UIWidget& widget, const WYMLNodePtr& styleNode, const LuaObjectPtr& self)
{
    // Only the script tags are acted on in this pass; every other child is skipped here and
    // handled by the key loop in parseBaseStyle.
    for (const WYMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        const bool handler = tag.starts_with('@');
        // The test skips a child unless it is an "@" handler on the first style application or an
        // "&" expression: "@onClick" on a later application is skipped, "&text" always runs, and
        // "color" is always skipped.
        if (!(handler && widget.isFirstOnStyle()) && !tag.starts_with('&'))
            continue;
        // The chunk name joins the node's source and tag, so a Lua error names the file and key it
        // came from.
        const std::string chunkName = fmt::format("@{}: [{}]", node->source(), tag);
        // The stack height is saved so the stack is restored to it on both the normal and the
        // exception path.
        const int top = g_lua.stackSize();
        // The widget's Lua object sits below the loaded value, which is why the field is set at
        // index -2.
        g_lua.pushSharedObject(self);
        try {
            if (handler)
                g_lua.loadFunction(node->value(), chunkName);
            else
                g_lua.evaluateExpression(node->value(), chunkName);
            // The prefix is cut off, so "@onClick" is stored as self.onClick and "&text" as
            // self.text.
            g_lua.setField(std::string_view(tag).substr(1), -2);
        } catch (...) {
            // Restores the stack before rethrowing so a failed load or evaluation does not leave
            // the object and any partial result on the Lua stack.
            g_lua.setTop(top);
            throw;
        }
        g_lua.setTop(top);
    }
}

} // namespace

// --- the keys ----------------------------------------------------------------------------------

void UIWidget::parseBaseStyle(const WYMLNodePtr& styleNode)
{
    // Script keys are bound before any other key of this style node is applied.
    applyScriptKeys(*this, styleNode, asLuaObject());

    // Keys apply in the order they appear, so a later key overrides an earlier one: "width" after
    // "rect" replaces the width the rect set.
    for (const WYMLNodePtr& node : styleNode->children()) {
        // Tags that match no branch, including the "@" and "&" tags already handled, fall through
        // to applyCssKey at the end.
        const std::string& tag = node->tag();

        // Drawing order, colour and transform.
        if (tag == "background-draw-order")
            m_backgroundDrawOrder = readDrawOrder(node);
        else if (tag == "border-draw-order")
            m_borderDrawOrder = readDrawOrder(node);
        else if (tag == "icon-draw-order")
            m_iconDrawOrder = readDrawOrder(node);
        else if (tag == "image-draw-order")
            m_imageDrawOrder = readDrawOrder(node);
        else if (tag == "text-draw-order")
            m_textDrawOrder = readDrawOrder(node);
        else if (tag == "color")
            setColor(node->value<Color>());
        else if (tag == "shader")
            setShader(node->value());
        else if (tag == "opacity")
            setOpacity(node->value<float>());
        else if (tag == "rotation")
            rotate(node->value<float>());

        // Geometry.
        else if (tag == "x")
            move(node->value<int>(), m_rect.top());
        else if (tag == "y")
            move(m_rect.left(), node->value<int>());
        else if (tag == "pos") {
            // Both coordinates move together, unlike "x" and "y", which each keep the other axis
            // from the current rect.
            const Point pos = node->value<Point>();
            move(pos.x, pos.y);
        } else if (tag == "width")
            setWidth(node->value());
        else if (tag == "height")
            setHeight(node->value());
        else if (tag == "min-width")
            setMinWidth(readLength(node));
        else if (tag == "max-width")
            setMaxWidth(readLength(node));
        else if (tag == "min-height")
            setMinHeight(readLength(node));
        else if (tag == "max-height")
            setMaxHeight(readLength(node));
        else if (tag == "rect")
            setRect(node->value<Rect>());
        else if (tag == "size") {
            // The HTML layout sizes the widgets of its documents; the keys after this one
            // still apply.
            if (!isOnHtml())
                setSize(node->value<Size>());
        } else if (tag == "fixed-size")
            setFixedSize(node->value<bool>());
        else if (tag == "min-size")
            setMinSize(node->value<Size>());
        else if (tag == "max-size")
            setMaxSize(node->value<Size>());

        // Background and icon.
        else if (tag == "background" || tag == "background-color")
            setBackgroundColor(node->value<Color>());
        else if (tag == "background-offset-x")
            setBackgroundOffsetX(node->value<int>());
        else if (tag == "background-offset-y")
            setBackgroundOffsetY(node->value<int>());
        else if (tag == "background-offset")
            setBackgroundOffset(node->value<Point>());
        else if (tag == "background-width")
            setBackgroundWidth(node->value<int>());
        else if (tag == "background-height")
            setBackgroundHeight(node->value<int>());
        else if (tag == "background-size")
            setBackgroundSize(node->value<Size>());
        else if (tag == "background-rect")
            setBackgroundRect(node->value<Rect>());
        else if (tag == "icon" || tag == "icon-source")
            setIcon(stdext::resolve_relative_path(node->value(), node->source()));
        else if (tag == "icon-color")
            setIconColor(node->value<Color>());
        else if (tag == "icon-offset-x")
            setIconOffsetX(node->value<int>());
        else if (tag == "icon-offset-y")
            setIconOffsetY(node->value<int>());
        else if (tag == "icon-offset")
            setIconOffset(node->value<Point>());
        else if (tag == "icon-width")
            setIconWidth(node->value<int>());
        else if (tag == "icon-height")
            setIconHeight(node->value<int>());
        else if (tag == "icon-size")
            setIconSize(node->value<Size>());
        else if (tag == "icon-rect")
            setIconRect(node->value<Rect>());
        else if (tag == "icon-clip")
            setIconClip(node->value<Rect>());
        else if (tag == "icon-align")
            setIconAlign(Fw::translateAlignment(node->value()));

        // States and behaviour.
        else if (tag == "enabled")
            setEnabled(node->value<bool>());
        else if (tag == "visible")
            setVisible(node->value<bool>());
        else if (tag == "visibility")
            setVisible(node->value() == "visible");
        else if (tag == "checked")
            setChecked(node->value<bool>());
        else if (tag == "draggable")
            setDraggable(node->value<bool>());
        else if (tag == "on")
            setOn(node->value<bool>());
        else if (tag == "focusable")
            setFocusable(node->value<bool>());
        else if (tag == "auto-focus")
            setAutoFocusPolicy(Fw::translateAutoFocusPolicy(node->value()));
        else if (tag == "phantom")
            setPhantom(node->value<bool>());
        else if (tag == "pointer-events")
            setPhantom(node->value() == "none");
        else if (tag == "clipping")
            setClipping(node->value<bool>());

        // Borders, margins and paddings.
        else if (tag == "border") {
            // The shorthand needs exactly two tokens separated by spaces or tabs: a width and then
            // a colour; one or three tokens throw.
            const std::vector<std::string> parts = stdext::split(node->value(), " \t");
            if (parts.size() != 2)
                throw WYMLException(node, "border param must have its width followed by its color");
            // The width goes through setBorderWidth, so all four sides get the same width and the
            // layout is updated.
            setBorderWidth(stdext::parse_int(parts[0]));
            // The colour token is converted with checked_cast, and setBorderColor gives all four
            // sides that colour.
            setBorderColor(stdext::checked_cast<Color>(parts[1]));
        } else if (tag == "border-width")
            setBorderWidth(readLength(node));
        else if (tag == "border-width-top" || tag == "border-top-width")
            setBorderWidthTop(readLength(node));
        else if (tag == "border-width-right" || tag == "border-right-width")
            setBorderWidthRight(readLength(node));
        else if (tag == "border-width-bottom" || tag == "border-bottom-width")
            setBorderWidthBottom(readLength(node));
        else if (tag == "border-width-left" || tag == "border-left-width")
            setBorderWidthLeft(readLength(node));
        else if (tag == "border-color")
            setBorderColor(node->value<Color>());
        else if (tag == "border-color-top")
            setBorderColorTop(node->value<Color>());
        else if (tag == "border-color-right")
            setBorderColorRight(node->value<Color>());
        else if (tag == "border-color-bottom")
            setBorderColorBottom(node->value<Color>());
        else if (tag == "border-color-left")
            setBorderColorLeft(node->value<Color>());
        else if (tag == "margin-top")
            setMarginTop(readLength(node));
        else if (tag == "margin-right" || tag == "margin-left") {
            // Left and right margins share a branch because only these two sides accept "auto".
            const std::string value = node->value();
            const bool isAuto = isAutoToken(value);
            // An "auto" margin is stored as 0 and recorded in the side's flag; any other token is
            // parsed as a length.
            const int margin = isAuto ? 0 : stdext::parse_int(value);
            if (tag == "margin-right") {
                setMarginRight(margin);
                m_marginRightAuto = isAuto;
            } else {
                setMarginLeft(margin);
                m_marginLeftAuto = isAuto;
            }
        } else if (tag == "margin-bottom")
            setMarginBottom(readLength(node));
        else if (tag == "margin")
            applyMarginShorthand(node->value());
        else if (tag == "padding-top")
            setPaddingTop(readLength(node));
        else if (tag == "padding-right")
            setPaddingRight(readLength(node));
        else if (tag == "padding-bottom")
            setPaddingBottom(readLength(node));
        else if (tag == "padding-left")
            setPaddingLeft(readLength(node));
        else if (tag == "padding")
            applyPaddingShorthand(node->value());

        // Structure.
        else if (tag == "layout")
            applyLayoutKey(node);
        else if (tag.starts_with("anchors."))
            applyAnchorKey(node);
        else if (tag == "events") {
            // Only "text-click" and "text-hover" are recognised; other words are ignored, and no
            // listener is ever removed here.
            for (const std::string& word : stdext::split(node->value(), " \t")) {
                if (word == "text-click")
                    setEventListener(Fw::TextClickEvent);
                else if (word == "text-hover")
                    setEventListener(Fw::TextHoverEvent);
            }
        } else
            applyCssKey(node);
    }
}

// One to four tokens, as in CSS: "4 auto" gives top and bottom 4, left and right auto.
void UIWidget::applyMarginShorthand(const std::string& value)
{
    // Tokens are trimmed and empty ones dropped, so repeated separators do not shift which token
    // goes to which side.
    std::vector<std::string> tokens;
    for (std::string token : stdext::split(value, " \t\r\n")) {
        stdext::trim(token);
        if (!token.empty())
            tokens.push_back(std::move(token));
    }
    // An empty or blank value leaves all four margins unchanged.
    if (tokens.empty())
        return;
    // Top, right, bottom, left.
    static constexpr std::array<std::array<int, 4>, 4> pick{{{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}}};
    // More than four tokens use the four-token row, so extra tokens are ignored. For "1 2 3" the
    // row {0, 1, 2, 1} gives top 1, right 2, bottom 3 and left 2.
    const std::array<int, 4>& index = pick[std::min<size_t>(tokens.size(), 4) - 1];
    const auto side = [&](int i) { return tokens[index[i]]; };
    // "auto" becomes a length of 0; its meaning is kept in the side flags set below, and only the
    // left and right sides keep it.
    const auto length = [](const std::string& token) { return isAutoToken(token) ? 0 : stdext::parse_int(token); };

    // A top or bottom "auto" is simply 0 because those sides have no auto flag.
    setMarginTop(length(side(0)));
    setMarginBottom(length(side(2)));
    setMarginRight(length(side(1)));
    // The flag is recomputed on every shorthand, so "margin: 4" clears an auto set earlier by
    // "margin-left: auto".
    m_marginRightAuto = isAutoToken(side(1));
    setMarginLeft(length(side(3)));
    m_marginLeftAuto = isAutoToken(side(3));
}

// One to four lengths; any other count changes nothing.
void UIWidget::applyPaddingShorthand(const std::string& value)
{
    // Unlike the margin shorthand, tokens are neither trimmed nor filtered, "auto" is not
    // recognised, and five or more tokens reject the whole value.
    const std::vector<std::string> parts = stdext::split(value, " \t\r\n");
    if (parts.empty() || parts.size() > 4)
        return;
    static constexpr std::array<std::array<int, 4>, 4> pick{{{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}}};
    // For "2 6" the row {0, 1, 0, 1} gives top 2, right 6, bottom 2 and left 6.
    const std::array<int, 4>& index = pick[parts.size() - 1];
    setPaddingTop(stdext::parse_int(parts[index[0]]));
    setPaddingRight(stdext::parse_int(parts[index[1]]));
    setPaddingBottom(stdext::parse_int(parts[index[2]]));
    setPaddingLeft(stdext::parse_int(parts[index[3]]));
}

// "layout: verticalBox" or a "layout" block with a "type" and the layout's own keys.
void UIWidget::applyLayoutKey(const WYMLNodePtr& node)
{
    // An inline value such as "layout: grid" takes precedence over a "type" child of the block.
    std::string type = node->value();
    if (type.empty())
        type = node->childValue("type", "");
    // With no type the current layout is kept, so a block of only layout keys restyles the
    // existing layout.
    if (!type.empty())
        setLayout(createLayout(type, selfPtr(), node));
    // The child keys go to whatever layout the widget has now, the new one if a type was given;
    // with neither a type nor a current layout they are ignored.
    if (node->hasChildren())
        if (const UILayoutPtr layout = m_layout)
            layout->applyStyle(node);
}

// "anchors.<edge>: <widget id>.<edge>", "none", or for "fill" and "centerIn" a widget id.
void UIWidget::applyAnchorKey(const WYMLNodePtr& node)
{
    // Without a parent an anchor is an error only on the first style application; on later
    // applications the key is silently skipped.
    if (!m_parent) {
        if (isFirstOnStyle())
            throw WYMLException(node, "cannot create anchor, there is no parent widget!");
        return;
    }
    const UILayoutPtr& parentLayout = m_parent->getLayout();
    // Anchors need the parent's layout to be an anchor layout; any other layout, or none at all,
    // throws.
    if (!parentLayout || !parentLayout->isUIAnchorLayout())
        throw WYMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");

    // Strips the prefix, so "anchors.top" gives "top" and "anchors.centerIn" gives "centerIn".
    const std::string edgeWord = node->tag().substr(std::string_view("anchors.").size());
    const std::string value = node->value();
    // "fill" and "centerIn" take a bare widget id and are handled before any edge translation.
    if (edgeWord == "fill") {
        fill(value);
        return;
    }
    if (edgeWord == "centerIn") {
        centerIn(value);
        return;
    }

    const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(edgeWord);
    // "none" removes the anchor on this edge instead of adding one.
    if (value == "none") {
        removeAnchor(anchoredEdge);
        return;
    }
    // The value must be exactly "<id>.<edge>": "parent.bottom" hooks to the parent's bottom edge,
    // while a value with no dot or with two dots throws.
    const std::vector<std::string> parts = stdext::split(value, ".");
    if (parts.size() != 2)
        throw WYMLException(node, "invalid anchor description");
    const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(parts[1]);
    // Both edges are validated only after the split, so a bad edge name in either part throws with
    // its own message.
    if (anchoredEdge == Fw::AnchorNone)
        throw WYMLException(node, "invalid anchor edge");
    if (hookedEdge == Fw::AnchorNone)
        throw WYMLException(node, "invalid anchor target edge");
    addAnchor(anchoredEdge, parts[0], hookedEdge);
}

// --- appearance setters ------------------------------------------------------------------------

void UIWidget::setOpacity(float opacity)
{
    // Out-of-range values are clamped rather than rejected: 1.5 becomes 1 and -0.2 becomes 0.
    m_opacity = std::clamp(opacity, 0.f, 1.f);
    repaint();
}

void UIWidget::rotate(float degrees)
{
    // The angle is stored as given, with no wrapping, so 370 stays 370.
    m_rotation = degrees;
    repaint();
}

void UIWidget::setColor(const Color& color)
{
    // Colours are compared by their packed RGBA value; an unchanged colour returns without a
    // repaint.
    if (color.rgba() == m_color.rgba())
        return;
    // When the text has coloured runs, only the runs still at the default colour follow the new
    // colour; runs given another colour keep it.
    if (!m_textColors.empty()) {
        for (auto& [start, runColor] : m_textColors)
            if (runColor.rgba() == m_defaultTextColor.rgba())
                runColor = color;
        for (auto& [start, runColor] : m_drawTextColors)
            if (runColor.rgba() == m_defaultTextColor.rgba())
                runColor = color;
        // The new colour becomes the default, so the next change again finds the runs that follow
        // it.
        m_defaultTextColor = color;
        // Both text caches are reset because the colours of the runs may have changed.
        m_colorCoordsBuffer.clear();
        m_textCachedScreenCoords = Rect();
    }
    m_color = color;
    repaint();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    repaint();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = rect;
    repaint();
}

void UIWidget::setBackgroundOffsetX(int32_t x)
{
    // The single-axis background offsets set one edge of the background rect, while
    // "background-offset" moves the whole rect to the point.
    m_backgroundRect.setLeft(x);
    repaint();
}

void UIWidget::setBackgroundOffsetY(int32_t y)
{
    m_backgroundRect.setTop(y);
    repaint();
}

void UIWidget::setBackgroundOffset(const Point& offset)
{
    m_backgroundRect.moveTo(offset);
    repaint();
}

void UIWidget::setBackgroundWidth(int32_t width)
{
    m_backgroundRect.setWidth(width);
    repaint();
}

void UIWidget::setBackgroundHeight(int32_t height)
{
    m_backgroundRect.setHeight(height);
    repaint();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.setSize(size);
    repaint();
}

void UIWidget::setIconColor(const Color& color)
{
    m_iconColor = color;
    repaint();
}

void UIWidget::setIconOffset(const Point& offset)
{
    // Icon offsets are kept in their own field, apart from the icon rect, unlike background
    // offsets, which are stored as the background rect's position.
    m_iconOffset = offset;
    repaint();
}

void UIWidget::setIconRect(const Rect& rect)
{
    m_iconRect = rect;
    repaint();
}

void UIWidget::setIconWidth(int32_t width)
{
    m_iconRect.setWidth(width);
    repaint();
}

void UIWidget::setIconHeight(int32_t height)
{
    m_iconRect.setHeight(height);
    repaint();
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect.setSize(size);
    repaint();
}

void UIWidget::setIconClip(const Rect& clip)
{
    m_iconClip = clip;
    repaint();
}

void UIWidget::setIconAlign(Fw::AlignmentFlag align)
{
    m_iconAlign = align;
    repaint();
}

void UIWidget::setBorderWidth(int32_t width)
{
    // Setting all four sides updates the layout, while each per-side setter below only repaints.
    m_borderWidth = {width, width, width, width};
    updateLayout();
}

void UIWidget::setBorderWidthTop(int32_t width)
{
    m_borderWidth.top = width;
    repaint();
}

void UIWidget::setBorderWidthRight(int32_t width)
{
    m_borderWidth.right = width;
    repaint();
}

void UIWidget::setBorderWidthBottom(int32_t width)
{
    m_borderWidth.bottom = width;
    repaint();
}

void UIWidget::setBorderWidthLeft(int32_t width)
{
    m_borderWidth.left = width;
    repaint();
}

void UIWidget::setBorderColor(const Color& color)
{
    // The colour array is indexed top 0, right 1, bottom 2, left 3, matching the per-side setters
    // below; setting all sides updates the layout.
    std::fill(std::begin(m_borderColor), std::end(m_borderColor), color);
    updateLayout();
}

void UIWidget::setBorderColorTop(const Color& color)
{
    m_borderColor[0] = color;
    repaint();
}

void UIWidget::setBorderColorRight(const Color& color)
{
    m_borderColor[1] = color;
    repaint();
}

void UIWidget::setBorderColorBottom(const Color& color)
{
    m_borderColor[2] = color;
    repaint();
}

void UIWidget::setBorderColorLeft(const Color& color)
{
    m_borderColor[3] = color;
    repaint();
}

// --- sizes as text -----------------------------------------------------------------------------

HtmlSizeUnit parseHtmlSizeUnit(std::string_view text)
{
    // Expects text already trimmed and lowered, as setHtmlSizeText does; a bare number such as
    // "40" has no recognised suffix and counts as pixels.
    if (text == "auto")
        return HtmlSizeUnit::Auto;
    if (text == "fit-content")
        return HtmlSizeUnit::FitContent;
    if (text.ends_with("px"))
        return HtmlSizeUnit::Px;
    if (text.ends_with("em"))
        return HtmlSizeUnit::Em;
    if (text.ends_with('%'))
        return HtmlSizeUnit::Percent;
    return HtmlSizeUnit::Px;
}

int parseHtmlSizeNumber(std::string_view text, HtmlSizeUnit unit)
{
    // Only the recognised suffix is removed: "12px" gives 12, "50%" gives 50 and "3em" gives 3,
    // while a bare "40" is parsed whole.
    if ((unit == HtmlSizeUnit::Px && text.ends_with("px")) || unit == HtmlSizeUnit::Em)
        text.remove_suffix(2);
    else if (unit == HtmlSizeUnit::Percent)
        text.remove_suffix(1);
    return stdext::parse_int(text);
}

void UIWidget::setHtmlSizeText(bool width, std::string_view text)
{
    // Unit detection works on a trimmed, lowered copy, so " 12PX " reads as 12 pixels.
    std::string normalized(text);
    stdext::trim(normalized);
    stdext::tolower(normalized);
    const HtmlSizeUnit unit = parseHtmlSizeUnit(normalized);
    const int number = parseHtmlSizeNumber(normalized, unit);
    // The number is clamped to the int16 range before storage: 40000 is stored as 32767.
    setHtmlSize(width, unit, static_cast<int16_t>(std::clamp(number, -32768, 32767)));
    // The HTML node records the text exactly as given, not the normalised copy, under the "width"
    // or "height" key of its "styles" state.
    if (m_htmlNode)
        m_htmlNode->styles().stateStyles["styles"][width ? "width" : "height"] = {std::string(text), std::string(),
                                                                                  false};
}

void UIWidget::setHtmlSize(bool width, HtmlSizeUnit unit, int16_t value)
{
    // The size is stored in every case; the relayout and the ancestor refresh happen only for
    // widgets on an HTML document.
    const HtmlSizeSpec& sizeSpec = storeHtmlSize(width, unit, value);
    if (!isOnHtml())
        return;
    // A relayout is scheduled only when the stored spec is marked dirty, but fit-content ancestors
    // are refreshed on every call.
    if (sizeSpec.dirty)
        scheduleHtmlTask(PropHtmlLayoutTask);
    refreshFitContentAncestors(true);
}

const HtmlSizeSpec& UIWidget::storeHtmlSize(bool width, HtmlSizeUnit unit, int16_t value)
{
    HtmlSizeSpec& sizeSpec = width ? m_htmlWidth : m_htmlHeight;
    // Copies the old spec so the kind of size can be compared after the update.
    const HtmlSizeSpec before = sizeSpec;
    // Keeps the unit as requested, before the absolute and display rules below remap it.
    const HtmlSizeUnit given = unit;
    // An absolute box without a size fits its content.
    if (unit == HtmlSizeUnit::Auto && m_positionType == css::Position::Absolute)
        unit = HtmlSizeUnit::FitContent;
    // Kept for the HTML layout, which resolves them against the content or the container. An
    // automatic width stays automatic only for the block-like display kinds (block, flex, grid,
    // list-item); every other automatic size follows the content.
    if (unit == HtmlSizeUnit::Auto) {
        // For example, an automatic width on a block with a parent stays automatic, while an
        // automatic width on an inline widget, or any automatic height, becomes fit-content.
        const bool blockLike = m_display == DisplayBlock || m_display == DisplayFlex || m_display == DisplayGrid ||
                               m_display == DisplayListItem;
        if (width && blockLike)
            sizeSpec = {unit, value, -1, 0, m_parent != nullptr, unit};
        else
            sizeSpec = {HtmlSizeUnit::FitContent, value, -1, 0, true, unit};
    } else if (unit == HtmlSizeUnit::FitContent || unit == HtmlSizeUnit::Percent) {
        // A percent size is marked dirty unless the widget displays inline; a fit-content size is
        // always marked dirty.
        sizeSpec = {unit, value, -1, 0, unit == HtmlSizeUnit::FitContent || m_display != DisplayInline, unit};
    } else {
        // Pixel and em sizes are resolved now rather than left for the layout.
        applyHtmlPixelSize(width, unit, value);
    }
    // The requested unit overwrites whatever the branch stored, so an absolute box given "auto"
    // keeps Auto here while its unit is FitContent.
    sizeSpec.given = given;
    // A text keeps its natural width or takes this widget's by the kind of this width, whatever
    // the rectangle: a new kind lays it out again even where the size stays.
    const auto followsContent = [](const HtmlSizeSpec& axisSize) {
        // The kind is the pair of fit-content and automatic; a change in either part counts as a
        // change of kind.
        return std::pair(axisSize.unit == HtmlSizeUnit::FitContent, html::isAutomaticSize(axisSize));
    };
    // Only widths are compared, and only text children are re-laid out, even when the rectangle
    // did not change.
    if (width && followsContent(sizeSpec) != followsContent(before))
        for (const UIWidgetPtr& child : m_children)
            if (child->isHtmlTextWidget())
                child->scheduleHtmlTask(PropHtmlLayoutTask);
    return sizeSpec;
}

// Pixel and em sizes apply at once; on HTML the paddings are added.
void UIWidget::applyHtmlPixelSize(bool width, HtmlSizeUnit unit, int16_t value)
{
    HtmlSizeSpec& sizeSpec = width ? m_htmlWidth : m_htmlHeight;
    // On an HTML document the paddings are added to the given size: a width of 100 with left and
    // right paddings of 8 gives a rect width of 116.
    int size = value;
    if (isOnHtml())
        size += width ? m_padding.left + m_padding.right : m_padding.top + m_padding.bottom;
    Rect rect = m_rect;
    if (width)
        rect.setWidth(size);
    else
        rect.setHeight(size);
    // setRect reports whether the rect actually changed, which decides below whether anything
    // inside is refreshed.
    const bool resized = setRect(rect);
    // The spec keeps both the padded size, clamped to int16, and the value as given.
    sizeSpec = {unit, static_cast<int16_t>(std::clamp(size, -32768, 32767)), value, 0, false, unit};
    // What lies inside follows the new size, as after a size the layout resolved: the items of
    // a flex container or a table are placed again, and the children sized against it.
    if (resized && isOnHtml()) {
        // Flex, inline-flex and table containers schedule a relayout because their items are
        // placed against this size.
        if (m_display == DisplayFlex || m_display == DisplayInlineFlex || m_display == DisplayTable)
            scheduleHtmlTask(PropHtmlLayoutTask);
        // Children receive the rect's final width and height, paddings included.
        passHtmlSizeToChildren(m_rect.width(), m_rect.height());
    }
}
