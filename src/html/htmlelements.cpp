// One widget per element and text node, and what becomes of the node's attributes: the inline
// style, "layout" and "class" are applied here, radio inputs join their group, and every other
// attribute goes to the script library's __applyOrBindHtmlAttribute.
#include <algorithm>
#include <array>
#include <utility>

#include "core/logger.h"
#include "core/wyml/wymlnode.h"
#include "html/htmlmanager.h"
#include "html/htmlparser.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Attribute names of an img and the style keys translateHtmlAttribute gives them. Names must match
// exactly, so "offset" does not catch "offset-x".
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kImageAttributes = {{
    {"offset-x", "image-offset-x"},
    {"offset-y", "image-offset-y"},
    {"offset", "image-offset"},
    {"width", "image-width"},
    {"height", "image-height"},
    {"size", "image-size"},
    {"rect", "image-rect"},
    {"clip", "image-clip"},
    {"border", "image-border"},
    {"individual-animation", "image-individual-animation"},
    {"fixed-ratio", "image-fixed-ratio"},
    {"repeated", "image-repeated"},
    {"smooth", "image-smooth"},
    {"color", "image-color"},
    {"border-top", "image-border-top"},
    {"border-right", "image-border-right"},
    {"border-bottom", "image-border-bottom"},
    {"border-left", "image-border-left"},
    {"auto-resize", "image-auto-resize"},
    {"src", "image-source"},
}};

// The value is read with the inline-style grammar: "a: 1; b: 2" becomes a "layout" block holding
// keys a and b, merged into the widget's style. An empty value merges an empty block.
void mergeLayoutAttribute(const UIWidgetPtr& widget, std::string_view value)
{
    std::map<std::string, std::string> pairs;
    parseInlineStyle(value, pairs);
    const WYMLNodePtr layout = WYMLNode::create("layout", true);
    for (const auto& [name, text] : pairs) {
        const WYMLNodePtr key = WYMLNode::create(name, true);
        key->setValue(text);
        layout->addChild(key);
    }
    const WYMLNodePtr style = WYMLNode::create();
    style->addChild(layout);
    widget->mergeStyle(style);
}

// Class names are split on single spaces only, and empty runs from repeated spaces are skipped.
// Each name that g_ui.getStyle finds is merged in the order written, and unknown names are
// ignored.
void mergeClassStyles(const UIWidgetPtr& widget, std::string_view classes)
{
    size_t start = 0;
    while (start < classes.size()) {
        const size_t end = std::min(classes.find(' ', start), classes.size());
        if (end > start) {
            if (const WYMLNodePtr style = g_ui.getStyle(classes.substr(start, end - start)))
                widget->mergeStyle(style);
        }
        start = end + 1;
    }
}

} // namespace

// Linear search; the empty view for an unknown name is what translateHtmlAttribute takes as no
// mapping.
std::string_view htmlImageAttributeKey(std::string_view attribute)
{
    for (const auto& [name, key] : kImageAttributes)
        if (name == attribute)
            return key;
    return {};
}

// Non-elements get an empty name, for which createNodeWidget builds a "UIHTML" widget. An input of
// type checkbox or radio maps to "QtCheckBox"; any other or missing type maps to "TextEdit".
// Remaining tags are used as style names themselves, so "div" looks up the style "div".
std::string HtmlManager::mapElementToStyle(const HtmlNode& node)
{
    if (!node.isElement())
        return {};
    if (node.tag == "select")
        return "QtComboBox";
    if (node.tag == "hr")
        return "HorizontalSeparator";
    if (node.tag == "input") {
        const std::string& type = node.getAttribute("type");
        return type == "checkbox" || type == "radio" ? "QtCheckBox" : "TextEdit";
    }
    if (node.tag == "textarea")
        return "MultilineTextEdit";
    return node.tag;
}

// "*style" and "*if" are renamed for every widget. "value" and "*value" become "text" and "*text"
// unless the widget's style name is "CheckBox" or "ComboBox". Image keys apply only to tag "img".
std::string HtmlManager::translateHtmlAttribute(std::string_view styleName, std::string_view tag, std::string_view name)
{
    if (name == "*style")
        return "*mergeStyle";
    if (name == "*if")
        return "*condition-if";
    if (styleName != "CheckBox" && styleName != "ComboBox") {
        if (name == "*value")
            return "*text";
        if (name == "value")
            return "text";
    }
    if (tag == "img") {
        if (const std::string_view key = htmlImageAttributeKey(name); !key.empty())
            return std::string(key);
    }
    return std::string(name);
}

// Returns false when the node is taken instead of built. With a "*for" attribute, the attribute is
// removed before serialising, so the markup handed to __childFor, together with the parent's
// current child count, no longer carries it. Every child of a select, text nodes included, becomes
// an option through addOptionFromHtml. A missing parent, or one not built from HTML, lets the node
// be built.
bool HtmlManager::takeSpecialChild(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& moduleName)
{
    if (!parent || !parent->isOnHtml())
        return true;
    const std::string expression = node->getAttribute("*for");
    if (!expression.empty()) {
        node->removeAttribute("*for");
        parent->invokeLuaField("__childFor", moduleName, expression, serializeHtml(*node),
                               static_cast<uint64_t>(parent->getChildCount()));
        return false;
    }
    if (parent->getHtmlNode()->tag == "select") {
        parent->invokeLuaField("addOptionFromHtml", node->getTextContent(), node->getAttribute("value"));
        return false;
    }
    return true;
}

// Builds depth first. Each widget is linked both ways to its node, given the document id and an
// html id, and only then are its children built under it. created therefore lists parents before
// children, the order that undoBuild and the attribute pass use. Comments and declarations build
// nothing, nor do their children.
UIWidgetPtr HtmlManager::createNodeWidget(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                          const std::string& moduleName, std::vector<UIWidgetPtr>& created)
{
    checkHtmlLoadClosing();
    if (!takeSpecialChild(node, parent, moduleName))
        return nullptr;
    if (node->type == HtmlNodeType::Comment || node->type == HtmlNodeType::Declaration)
        return nullptr;

    const std::string styleName = mapElementToStyle(*node);
    const WYMLNodePtr style = styleName.empty() ? nullptr : g_ui.getStyle(styleName);
    // A name with no registered style falls back to "UIHTML"; otherwise the widget is created from
    // the found style's tag.
    const UIWidgetPtr widget = g_ui.createWidget(style ? style->tag() : std::string("UIHTML"), parent);
    // A style that fails to build a widget, or a script that destroyed it at once, builds nothing.
    if (!widget || widget->isDestroyed())
        return nullptr;

    created.push_back(widget);
    node->widget = widget;
    widget->setHtmlNode(node);
    widget->setHtmlDocumentId(id);
    // Needs the node set just above, since assignHtmlId does nothing for a widget without one, and
    // a parent, which createWidget has already given.
    assignHtmlId(widget);

    if (node->type == HtmlNodeType::Text) {
        widget->setTextAlign(Fw::AlignTopLeft);
        widget->setFocusable(false);
        widget->setPhantom(true);
    }
    // The expression text becomes a "*text" attribute, handed to __applyOrBindHtmlAttribute in the
    // attribute pass.
    if (node->isExpression)
        node->setAttribute("*text", node->text);

    // A copy: the hooks that children raise may change the node's children.
    const HtmlNodeList children = node->getChildren();
    for (const HtmlNodePtr& child : children)
        createNodeWidget(child, widget, id, moduleName, created);
    return widget;
}

// One group per name in each document, created through UIRadioGroup.create on first use and kept
// in radioGroups. A radio without a name joins none. If creation gives nothing the radio stays
// ungrouped, and the next radio with that name tries again.
void HtmlManager::addToRadioGroup(const HtmlNode& node, std::unordered_map<std::string, UIWidgetPtr>& radioGroups)
{
    const std::string& name = node.getAttribute("name");
    if (name.empty())
        return;
    auto it = radioGroups.find(name);
    if (it == radioGroups.end()) {
        UIWidgetPtr group = g_lua.callGlobalField<UIWidgetPtr>("UIRadioGroup", "create");
        if (!group) {
            g_logger.warning("UIRadioGroup.create gave no group for the radio group '{}'", name);
            return;
        }
        it = radioGroups.emplace(name, std::move(group)).first;
    }
    it->second->invokeLuaField("addWidget", node.widget);
}

// The inline style is parsed and its inherited properties pushed down before applyNodeStyle reads
// the tables. Because created lists parents first, those values reach the children before their
// own pass. After the attributes, __onHtmlProcessFinished receives the inherited map and the node
// is marked, so later style sheet passes skip it.
void HtmlManager::applyNodeAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node,
                                      std::unordered_map<std::string, UIWidgetPtr>& radioGroups,
                                      const std::string& moduleName)
{
    const std::string& inlineStyle = node->getAttribute("style");
    if (!inlineStyle.empty()) {
        std::map<std::string, std::string>& parsed = node->styles().inlineStyle;
        // Parsed entries join what inlineStyle already holds, and the loop below propagates every
        // entry, not only the new ones.
        parseInlineStyle(inlineStyle, parsed);
        for (const auto& [name, value] : parsed)
            if (isHtmlInheritedProperty(name))
                propagateInheritedStyle(widget->getHtmlId(), *node, "styles", name, value);
    }
    if (!node->text.empty())
        widget->setText(node->text);

    const std::map<std::string, std::string> inherited = applyNodeStyle(widget, *node);

    if (node->tag == "input" && node->getAttribute("type") == "radio")
        addToRadioGroup(*node, radioGroups);

    // A copy: the hooks may change the attributes.
    const std::vector<HtmlAttributes::Entry> attributes(node->attributes.begin(), node->attributes.end());
    for (const auto& [original, value] : attributes) {
        // A hook that destroyed the widget ends the loop; __onHtmlProcessFinished is still called
        // and the node still marked.
        if (widget->isDestroyed())
            break;
        const std::string name = translateHtmlAttribute(widget->getStyleName(), node->tag, original);
        // Checked after translation: "*style" has become "*mergeStyle" and is handed on. Plain
        // "style" was applied above and "id" by assignHtmlId; "anchor", every name starting with
        // "on", such as "onclick", and every name starting with "*for" are not passed on.
        if (name.starts_with("on") || name.starts_with("*for") || name == "anchor" || name == "style" || name == "id")
            continue;
        if (name == "layout")
            mergeLayoutAttribute(widget, value);
        else if (name == "class")
            mergeClassStyles(widget, value);
        else
            widget->invokeLuaField("__applyOrBindHtmlAttribute", name, value, isHtmlInheritedProperty(name), moduleName,
                                   serializeHtml(*node));
    }
    widget->invokeLuaField("__onHtmlProcessFinished", inherited);
    node->htmlProcessed = true;
}
