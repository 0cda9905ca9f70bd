// The CSS layout values of a widget: the style keys that carry them and their setters. The
// passes that read them belong to the HTML layout.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/stdext/string.h"
#include "core/wyml/wymlnode.h"
#include "html/htmlmanager.h"
#include "html/htmlnode.h"
#include "script/luavaluecasts.h"
#include "ui/uiwidget.h"

namespace {

constexpr float FLOAT_EPSILON = 0.000001f;

// The comparison is negated rather than written as `>=`, so a NaN on either side counts as a
// difference. For example, differs(1.f, 1.0000005f) is false, while differs(1.f, NaN) is true.
bool differs(float a, float b) { return !(std::fabs(a - b) < FLOAT_EPSILON); }

// Sets the field and reports whether it changed.
template<typename T> bool store(T& field, const T& value)
{
    // Uses the type's `operator==`. An equal value leaves the field untouched and returns false,
    // which lets the setters skip their relayout.
    if (field == value)
        return false;
    field = value;
    return true;
}

// Splits on blanks, tabs and line breaks, then trims each piece. Pieces that end up empty are
// dropped, so runs of whitespace produce no empty words.
std::vector<std::string> words(const std::string& value)
{
    std::vector<std::string> parts;
    for (std::string part : stdext::split(value, " \t\r\n")) {
        stdext::trim(part);
        if (!part.empty())
            parts.push_back(std::move(part));
    }
    return parts;
}

// A whole-number text, or the node's typed value (which throws the cast error otherwise).
template<typename T, typename Reader> T readNumberKey(const WYMLNodePtr& node, Reader read)
{
    // `read` returns an empty optional when the text is not a whole number. Only then does it fall
    // back to the node's typed value.
    if (const auto number = read(node->value()))
        return static_cast<T>(*number);
    return node->value<T>();
}

} // namespace

// --- setters --------------------------------------------------------------------------------------

void UIWidget::setFlexDirection(css::FlexDirection direction)
{
    // These setters change the container's own flex properties. On a real change they relayout the
    // widget itself and schedule its HTML flex pass. Setting the same value again does neither.
    if (store(m_flex.direction, direction)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setFlexWrap(css::FlexWrap wrap)
{
    if (store(m_flex.wrap, wrap)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setJustifyContent(css::JustifyContent justify)
{
    if (store(m_flex.justifyContent, justify)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setAlignItems(css::AlignItems align)
{
    if (store(m_flex.alignItems, align)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setAlignContent(css::AlignContent align)
{
    if (store(m_flex.alignContent, align)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setRowGap(int32_t gap)
{
    // Any gap below 1 is stored as 0, so -5 and 0 both become 0 and 3 stays 3.
    if (store(m_flex.rowGap, gap < 1 ? 0 : gap)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setColumnGap(int32_t gap)
{
    if (store(m_flex.columnGap, gap < 1 ? 0 : gap)) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setGap(int32_t rowGap, int32_t columnGap)
{
    // Both stores run before the test, so the column gap is still written when the row gap already
    // changed. Folding them into one `||` would skip the second store.
    const bool rowChanged = store(m_flex.rowGap, rowGap < 1 ? 0 : rowGap);
    const bool columnChanged = store(m_flex.columnGap, columnGap < 1 ? 0 : columnGap);
    if (rowChanged || columnChanged) {
        updateLayout();
        scheduleHtmlFlexLayout();
    }
}

void UIWidget::setOrder(int32_t order)
{
    // Order is a property of an item, not of a container, so only the parent's flex layout is
    // refreshed.
    if (store(m_flex.order, order))
        updateParentFlexLayout();
}

void UIWidget::setFlexGrow(float grow)
{
    // Negative values become 0. A NaN also becomes 0, because `NaN > 0` is false.
    grow = grow > 0.f ? grow : 0.f;
    // Uses the epsilon test instead of `store`, so float noise below 0.000001 does not trigger a
    // relayout.
    if (differs(m_flex.grow, grow)) {
        m_flex.grow = grow;
        updateParentFlexLayout();
    }
}

void UIWidget::setFlexShrink(float shrink)
{
    shrink = shrink > 0.f ? shrink : 0.f;
    if (differs(m_flex.shrink, shrink)) {
        m_flex.shrink = shrink;
        updateParentFlexLayout();
    }
}

void UIWidget::setFlexBasis(const FlexBasis& basis)
{
    // The unit must match exactly, while the value is compared with the epsilon.
    if (basis.unit != m_flex.basis.unit || differs(basis.value, m_flex.basis.value)) {
        m_flex.basis = basis;
        updateParentFlexLayout();
    }
}

void UIWidget::setAlignSelf(css::AlignSelf align)
{
    if (store(m_flex.alignSelf, align))
        updateParentFlexLayout();
}

// Re-applying the sizes of an absolute box (its automatic sizes fit the content) and of the
// fit-content ancestors comes with the HTML layout pass.
void UIWidget::setPositionType(css::Position position)
{
    // Stored without a change check, so every call re-applies the sizes below and refreshes the
    // ancestors.
    m_positionType = position;
    // An absolute box fits its content where its size was automatic, and its layout pass
    // turns its offsets into its place.
    if (position == css::Position::Absolute) {
        // Px and Em sizes are kept as they are. Any other unit is passed back through
        // `setHtmlSize` with its given flag and value.
        if (m_htmlWidth.unit != HtmlSizeUnit::Px && m_htmlWidth.unit != HtmlSizeUnit::Em)
            setHtmlSize(true, m_htmlWidth.given, m_htmlWidth.value);
        if (m_htmlHeight.unit != HtmlSizeUnit::Px && m_htmlHeight.unit != HtmlSizeUnit::Em)
            setHtmlSize(false, m_htmlHeight.given, m_htmlHeight.value);
        scheduleHtmlTask(PropHtmlLayoutTask);
    }
    // Runs for every position, not only for absolute boxes.
    refreshFitContentAncestors(false);
}

// The element's whole text becomes the widget's text, and its child widgets go. A text that
// starts with a "{{" expression is bound by the script library first.
void UIWidget::inheritElementText()
{
    const HtmlNodePtr node = m_htmlNode;
    // The text is read before `destroyChildren` removes the nodes' widgets. The node's children
    // are inspected on the next line.
    const std::string text = node->getTextContent();
    const HtmlNodeList& children = node->getChildren();
    // Binding is attempted only when the first child is an expression text node.
    if (!children.empty() && children.front()->type == HtmlNodeType::Text && children.front()->isExpression) {
        // If the document id no longer resolves, the binding is skipped, but the plain text is
        // still set.
        if (const HtmlDocument* document = g_html.getDocument(m_htmlDocumentId))
            invokeLuaField("__applyOrBindHtmlAttribute", std::string("*text"), text, false, document->moduleName,
                           serializeHtml(*node));
    }
    setText(text);
    destroyChildren();
}

const FlexSnapshot& UIWidget::takeFlexSnapshot()
{
    // Copies the layout inputs into a member and returns a reference to it. The reference reflects
    // the latest call, so a later call overwrites what an earlier caller holds.
    m_flexSnapshot = {static_cast<DisplayType>(m_display),
                      m_positionType,
                      m_flex,
                      m_htmlWidth,
                      m_htmlHeight,
                      m_minSize,
                      m_maxSize,
                      m_marginLeftAuto,
                      m_marginRightAuto};
    return m_flexSnapshot;
}

// --- style keys ------------------------------------------------------------------------------------

bool UIWidget::applyCssKey(const WYMLNodePtr& node)
{
    // Returns false for any tag not listed, so the caller can handle it elsewhere. Every handled
    // tag, including the ignored "clear", returns true.
    const std::string& tag = node->tag();
    if (tag == "top" || tag == "bottom" || tag == "left" || tag == "right")
        setHtmlOffset(tag, node->value());
    else if (tag == "display") {
        // The value is lowercased before lookup, and the error message shows the lowercased word.
        const std::string word = css::lowerCase(node->value());
        const std::optional<DisplayType> display = css::readDisplay(word);
        if (!display)
            throw WYMLException(node, fmt::format("Invalid display value '{}'", word));
        setDisplay(*display);
    } else if (tag == "flex-direction")
        setFlexDirection(css::readFlexDirection(node->value()));
    else if (tag == "flex-wrap")
        setFlexWrap(css::readFlexWrap(node->value()));
    else if (tag == "flex-flow")
        applyFlexFlow(node->value());
    else if (tag == "justify-content")
        setJustifyContent(css::readJustifyContent(node->value()));
    else if (tag == "align-items")
        setAlignItems(css::readAlignItems(node->value()));
    else if (tag == "align-content")
        setAlignContent(css::readAlignContent(node->value()));
    else if (tag == "gap") {
        // A single gap value is used for both the row and the column gap.
        const int32_t gap = css::readGap(node->value());
        setGap(gap, gap);
    } else if (tag == "row-gap")
        setRowGap(css::readGap(node->value()));
    else if (tag == "column-gap")
        setColumnGap(css::readGap(node->value()));
    else if (tag == "flex")
        applyFlexShorthand(node->value());
    else if (tag == "flex-grow")
        setFlexGrow(readNumberKey<float>(node, css::readFloat));
    else if (tag == "flex-shrink")
        setFlexShrink(readNumberKey<float>(node, css::readFloat));
    else if (tag == "flex-basis")
        setFlexBasis(css::readFlexBasis(node->value()));
    else if (tag == "order")
        setOrder(readNumberKey<int32_t>(node, css::readInt));
    else if (tag == "align-self")
        setAlignSelf(css::readAlignSelf(node->value()));
    else if (tag == "overflow") {
        // Hidden, scroll and clip turn clipping on. Every other overflow value turns it off.
        const css::Overflow overflow = css::readOverflow(node->value());
        setHtmlOverflow(overflow);
        setClipping(overflow == css::Overflow::Hidden || overflow == css::Overflow::Scroll ||
                    overflow == css::Overflow::Clip);
    } else if (tag == "position")
        setPositionType(css::readPosition(node->value()));
    else if (tag == "float") {
        // Float and justify-items are written directly with no change check, so each key schedules
        // the alignment task again.
        m_floatType = css::readFloatType(node->value());
        scheduleHtmlTask(PropHtmlAlignmentTask);
    } else if (tag == "justify-items") {
        m_justifyItems = css::readJustifyItems(node->value());
        scheduleHtmlTask(PropHtmlAlignmentTask);
    } else if (tag == "line-height")
        setHtmlLineHeight(node->value());
    else if (tag == "inherit-text") {
        // Needs both an HTML node and a true value. Converting the value to bool may throw, as the
        // other typed reads do.
        if (m_htmlNode && node->value<bool>())
            inheritElementText();
    } else if (tag == "clear") {
        // Accepted and ignored.
    } else
        return false;
    return true;
}

// Direction and wrap words in any order; the later of two words of one kind wins.
void UIWidget::applyFlexFlow(const std::string& value)
{
    // Each word is lowercased, and words that are neither a direction nor a wrap are skipped. For
    // example, "Wrap column" sets the direction to column and the wrap to wrap.
    for (const std::string& part : words(value)) {
        const std::string word = css::lowerCase(part);
        if (const std::optional<css::FlexDirection> direction = css::findFlexDirection(word))
            setFlexDirection(*direction);
        else if (const std::optional<css::FlexWrap> wrap = css::findFlexWrap(word))
            setFlexWrap(*wrap);
    }
}

// "auto" is 1 1 auto, "none" 0 0 auto; otherwise up to two numbers (grow, then shrink) and a
// basis, each part left as it was when absent.
void UIWidget::applyFlexShorthand(const std::string& value)
{
    // An empty or all-blank value changes nothing.
    const std::vector<std::string> parts = words(value);
    if (parts.empty())
        return;
    // Starting from the current values is what keeps absent parts unchanged.
    float grow = m_flex.grow;
    float shrink = m_flex.shrink;
    FlexBasis basis = m_flex.basis;
    const std::string first = css::lowerCase(parts[0]);
    if (parts.size() == 1 && (first == "auto" || first == "none")) {
        grow = shrink = first == "auto" ? 1.f : 0.f;
        // The basis is reset to a default-constructed `FlexBasis`.
        basis = {};
    } else {
        // Trace of "1 2 3": grow=1, shrink=2, and the basis is read from "3". Trace of "3":
        // grow=3, and shrink and basis stay. If the first word is not a number, `at` stays 0 and
        // that same word is read as the basis. Words after the third are ignored.
        size_t at = 0;
        if (const std::optional<float> number = css::readFloat(parts[at])) {
            grow = *number;
            ++at;
        }
        if (at < parts.size())
            if (const std::optional<float> number = css::readFloat(parts[at])) {
                shrink = *number;
                ++at;
            }
        if (at < parts.size())
            basis = css::readFlexBasis(parts[at]);
    }
    // Each setter clamps and compares on its own, so unchanged parts cause no relayout.
    setFlexGrow(grow);
    setFlexShrink(shrink);
    setFlexBasis(basis);
}
