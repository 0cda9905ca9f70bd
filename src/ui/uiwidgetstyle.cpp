// Style nodes: applying their keys, keeping the widget's style.
#include <exception>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/wyml/wymlnode.h"
#include "graphics/drawpoolmanager.h"
#include "script/luavaluecasts.h"
#include "script/wymlcasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// "!key: expression" becomes "key: <the expression's value as text>", in place, before any key
// is read.
void evaluateExpressionKeys(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->allChildren()) {
        const std::string& tag = node->tag();
        if (node->isNull() || !tag.starts_with('!'))
            continue;
        const std::string chunkName = fmt::format("@{}: [{}]", node->source(), tag);
        g_lua.evaluateExpression(fmt::format("tostring({})", node->value()), chunkName);
        std::string value = g_lua.isString() ? g_lua.toString() : std::string();
        g_lua.pop();
        node->setTag(tag.substr(1));
        node->setValue(std::move(value));
    }
}

} // namespace

void UIWidget::applyStyle(const WYMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;

    setProp(PropApplyingStyle, true);
    try {
        evaluateExpressionKeys(styleNode);
        onStyleApply(styleNode->tag(), styleNode);
        invokeLuaField("onStyleApply", styleNode->tag(), styleNode);
        if (hasProp(PropFirstOnStyle)) {
            takeFocusOnFirstStyle();
            setProp(PropFirstOnStyle, false);
        }
    } catch (const std::exception& e) {
        g_logger.traceError("failed to apply style to widget '{}': {}", m_id, e.what());
    }
    setProp(PropApplyingStyle, false);
}

// A newly styled focusable child takes the focus from its siblings under the "last" policy, and
// only when none has it under the "first" policy.
void UIWidget::takeFocusOnFirstStyle()
{
    const UIWidgetPtr parent = m_parent;
    if (!parent || !hasProp(PropEnabled) || !hasProp(PropVisible) || !hasProp(PropFocusable))
        return;
    const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
    if (parent->getFocusedChild() ? policy == Fw::AutoFocusLast : policy != Fw::AutoFocusNone)
        focus();
}

void UIWidget::setStyle(std::string_view styleName)
{
    const WYMLNodePtr style = g_ui.getStyle(styleName);
    if (!style) {
        g_logger.traceError("unable to retrieve style '{}': not a defined style", styleName);
        return;
    }
    const WYMLNodePtr copy = style->clone();
    applyStyle(copy);
    m_style = copy;
    m_stateConditions = nullptr;
    updateStyle();
}

void UIWidget::setStyleFromNode(const WYMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    m_stateConditions = nullptr;
    updateStyle();
}

void UIWidget::mergeStyle(const WYMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    // A widget made by a script has no style yet: it starts from an empty one.
    if (!m_style)
        m_style = WYMLNode::create();
    const std::string tag = m_style->tag();
    const std::string source = m_style->source();
    m_style->merge(styleNode);
    m_style->setTag(tag);
    m_style->setSource(source);
    m_stateConditions = nullptr;
    updateStyle();
}

const std::string& UIWidget::getStyleName() const
{
    static const std::string none;
    return m_style ? m_style->tag() : none;
}

// The base, image and text keys are read here, in that order, before the class's own keys;
// a key that fails ends the node, the keys before it staying applied.
void UIWidget::onStyleApply(std::string_view, const WYMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;
    if (const WYMLNodePtr id = styleNode->get("id"))
        setId(id->value());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseExtraStyle(styleNode);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UIWidget::parseExtraStyle(const WYMLNodePtr&) { }
