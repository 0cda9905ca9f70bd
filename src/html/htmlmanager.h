#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/css.h"
#include "html/htmlnode.h"
#include "ui/uideclarations.h"

class WYMLNode;

// One loaded document: its node tree, the module it came from, its own style sheets and the
// radio groups its radio inputs joined.
struct HtmlDocument
{
    HtmlNodePtr root;
    // Set only in the working copy a fragment is built from: the top node of the fragment.
    HtmlNodePtr fragmentRoot;
    std::string moduleName;
    std::vector<css::StyleSheet> styleSheets;
    // The objects UIRadioGroup.create gave, by radio name.
    std::unordered_map<std::string, UIWidgetPtr> radioGroups;
};

// Turns HTML documents and fragments into widgets: one widget per element and text node, styled
// by the document's sheets, with the attributes handed to the script library's hooks. Script
// thread only.
//
// HTML is code-bearing: the hooks bind "{{" expressions and attributes to Lua, so outside text
// must reach a document as escaped text, never as markup.
class HtmlManager
{
public:
    // Reads "/modules/<module>/<file>" and builds it under the parent (the UI root when null).
    // The new document's id, or 0 when the file holds no node or the application was asked to
    // close meanwhile (the page is given up, with a warning). A file that cannot be read, or a
    // build that fails, throws; a failed or given-up build leaves no widget and no document behind.
    uint32_t load(const std::string& moduleName, const std::string& fileName, UIWidgetPtr parent);
    // Builds a fragment with the sheets of document `id` under a widget of that document; the
    // last top-level widget built, or null (with a warning when the parent is not on HTML, or
    // when the application was asked to close meanwhile).
    UIWidgetPtr createWidgetFromHTML(std::string html, const UIWidgetPtr& parent, uint32_t id);
    // Destroys the document's top-level widgets and its radio groups; an unknown id does nothing.
    void destroy(uint32_t id);
    // A sheet for every document and fragment built from now on.
    void addGlobalStyle(const std::string& fileName);
    // The widget of the last element child of the document's html element, or null.
    UIWidgetPtr getRootWidget(uint32_t id);

    const HtmlDocument* getDocument(uint32_t id) const;
    uint32_t getLastDocumentId() const { return m_lastDocumentId; }
    // Forgets every document and global sheet (the application's shutdown).
    void terminate();

    // --- the cascade (htmlcascade.cpp) ---------------------------------------------------------
    // Records the sheet's declarations in the style tables of the element nodes below `top` that
    // have a widget and were not processed yet, handing inheritable values down.
    static void applyStyleSheet(const HtmlNodePtr& top, const css::StyleSheet& sheet);
    // Builds the widget's style from its node's tables and inline style and merges it into the
    // widget; returns the inherited properties with the html id they came from.
    static std::map<std::string, std::string> applyNodeStyle(const UIWidgetPtr& widget, HtmlNode& node);

    // --- elements (htmlelements.cpp) -----------------------------------------------------------
    static std::string mapElementToStyle(const HtmlNode& node);
    static std::string translateHtmlAttribute(std::string_view styleName, std::string_view tag, std::string_view name);

private:
    UIWidgetPtr buildDocument(HtmlDocument& document, const UIWidgetPtr& parent, const std::string& moduleName,
                              uint32_t id);
    UIWidgetPtr createNodeWidget(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                 const std::string& moduleName, std::vector<UIWidgetPtr>& created);
    static bool takeSpecialChild(const HtmlNodePtr& node, const UIWidgetPtr& parent, const std::string& moduleName);
    static void applyNodeAttributes(const UIWidgetPtr& widget, const HtmlNodePtr& node,
                                    std::unordered_map<std::string, UIWidgetPtr>& radioGroups,
                                    const std::string& moduleName);
    static void addToRadioGroup(const HtmlNode& node, std::unordered_map<std::string, UIWidgetPtr>& radioGroups);

    std::unordered_map<uint32_t, HtmlDocument> m_documents;
    std::vector<css::StyleSheet> m_globalStyleSheets;
    uint32_t m_lastDocumentId = 0;
};

extern HtmlManager g_html;

// Gives a widget on HTML its next "html_" id, and its element's id as widget id unless another
// element of the document already has a widget under that id (a warning names the module).
void assignHtmlId(const UIWidgetPtr& widget);

// The 21 properties whose values flow from an element to its descendants; a leading "*" is
// ignored.
bool isHtmlInheritedProperty(std::string_view property);
// Hands one inheritable value down from `node` under the condition key, skipping subtrees whose
// own value is important.
void propagateInheritedStyle(const std::string& source, HtmlNode& node, const std::string& key,
                             const std::string& property, const std::string& value);
// "name: value; name: value" into the map; names keep their case, "!important" stays in the value.
void parseInlineStyle(std::string_view text, std::map<std::string, std::string>& out);
// The widget style key of an "img" attribute ("width" gives "image-width"), or empty.
std::string_view htmlImageAttributeKey(std::string_view attribute);
