// Documents and fragments: reading, the order of one build, and their destruction.
#include "html/htmlmanager.h"

#include <algorithm>
#include <exception>

#include "core/configmanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "html/htmlparser.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

HtmlManager g_html;

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

int32_t g_htmlIdCounter = 0;

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

static_assert(HtmlDefaultMaxDepth == ConfigManager::DEFAULT_HTML_MAX_DEPTH);

// Parses text whose top elements lie `depth` levels below the document's top; one warning per
// page or fragment, however many start tags were left out.
HtmlNodePtr parseWithDepthLimit(std::string_view text, size_t depth, std::string_view module, std::string_view what)
{
    const size_t maxDepth = g_configs.getHtmlMaxDepth();
    size_t leftOut = 0;
    HtmlNodePtr root = parseHtml(text, maxDepth > depth ? maxDepth - depth : 1, &leftOut);
    if (leftOut > 0)
        g_logger.warning("[{}] {}: {} elements nested deeper than {} were left out", module, what, leftOut, maxDepth);
    return root;
}

void logStopped(std::string_view module, std::string_view what, const HtmlLoadStopped& stopped)
{
    g_logger.warning("[{}] loading {} stopped: {}", module, what, stopped.what());
}

// Widgets made by a build that failed or was given up, so that no half document stays. Parents
// come before their children in the list: each top widget takes its subtree with it in one go,
// where removing children one by one would walk their siblings each time. The top widgets'
// nodes leave their element in one go first, for the same reason.
void undoBuild(const std::vector<UIWidgetPtr>& created, const UIWidgetPtr& parent)
{
    std::vector<HtmlNode*> topNodes;
    for (const UIWidgetPtr& widget : created)
        if (widget->getParent() == parent && widget->getHtmlNode())
            topNodes.push_back(widget->getHtmlNode().get());
    HtmlNode::removeAll(topNodes);
    // The top widgets leave the parent together; the rest went with them unless a script moved
    // one elsewhere.
    std::vector<UIWidgetPtr> top;
    for (const UIWidgetPtr& widget : created)
        if (widget->getParent() == parent)
            top.push_back(widget);
    UIWidget::destroyAll(top);
    for (const UIWidgetPtr& widget : created)
        if (!widget->isDestroyed())
            widget->destroy();
}

} // namespace

void assignHtmlId(const UIWidgetPtr& widget)
{
    const HtmlNodePtr& node = widget->getHtmlNode();
    if (!node)
        return;
    const std::string htmlId = "html_" + std::to_string(++g_htmlIdCounter);
    widget->setHtmlId(htmlId);
    const std::string& id = node->getAttribute("id");
    if (id.empty())
        return;
    // The id is taken when another element of the document already has a widget under it. A
    // fragment's elements are looked up in the document of the parent they are built for.
    const UIWidgetPtr parent = widget->getParent();
    const HtmlNodePtr& tree = parent && parent->getHtmlNode() ? parent->getHtmlNode() : node;
    bool taken = false;
    for (const HtmlNodePtr& other : tree->getElementsById(id))
        taken = taken || (other != node && other->widget && !other->widget->isDestroyed());
    if (taken) {
        widget->setId(htmlId);
        if (const HtmlDocument* document = g_html.getDocument(widget->getHtmlDocumentId()))
            g_logger.warning("[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.", document->moduleName, id,
                             htmlId);
        return;
    }
    widget->setId(id);
}

const HtmlDocument* HtmlManager::getDocument(uint32_t id) const
{
    const auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : &it->second;
}

void HtmlManager::terminate()
{
    for (auto& [id, document] : m_documents)
        for (const auto& [name, group] : document.radioGroups)
            if (!group->isDestroyed())
                group->destroy();
    m_documents.clear();
    m_globalStyleSheets.clear();
}

uint32_t HtmlManager::load(const std::string& moduleName, const std::string& fileName, UIWidgetPtr parent)
{
    const std::string contents = g_resources.readFileContents("/modules/" + moduleName + "/" + fileName);
    HtmlDocument document;
    try {
        document.root = parseWithDepthLimit(contents, 0, moduleName, fileName);
    } catch (const HtmlLoadStopped& stopped) {
        logStopped(moduleName, fileName, stopped);
        return 0;
    }
    document.moduleName = moduleName;
    if (document.root->getChildren().empty())
        return 0;
    if (!parent)
        parent = g_ui.getRootWidget();

    const uint32_t id = ++m_lastDocumentId;
    HtmlDocument& stored = m_documents.emplace(id, std::move(document)).first->second;
    // A build that failed or was given up leaves neither the document nor its radio groups.
    const auto discard = [&] {
        for (const auto& [name, group] : stored.radioGroups)
            if (!group->isDestroyed())
                group->destroy();
        m_documents.erase(id);
    };
    try {
        buildDocument(stored, parent, moduleName, id);
    } catch (const HtmlLoadStopped& stopped) {
        discard();
        logStopped(moduleName, fileName, stopped);
        return 0;
    } catch (...) {
        discard();
        throw;
    }
    return id;
}

UIWidgetPtr HtmlManager::createWidgetFromHTML(std::string html, const UIWidgetPtr& parent, uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return nullptr;
    if (!parent || !parent->isOnHtml()) {
        g_logger.warning(
            "createWidgetFromHTML: the parent of a fragment of document {} must be a widget built from HTML", id);
        return nullptr;
    }
    std::string_view text = trimmed(html);
    if (text.size() < 6 || !text.starts_with("<html>"))
        html = "<html>" + std::string(text) + "</html>";
    else
        html = std::string(text);

    const HtmlDocument& stored = it->second;
    HtmlDocument copy;
    copy.root = stored.root;
    copy.moduleName = stored.moduleName;
    copy.styleSheets = stored.styleSheets;
    copy.radioGroups = stored.radioGroups;
    // The fragment's elements go below the parent's in place of its html wrapper: the limit
    // counts from the parent's depth in the document.
    size_t depth = 0;
    for (HtmlNodePtr node = parent->getHtmlNode(); node && node->getParent(); node = node->getParent())
        ++depth;
    try {
        copy.fragmentRoot = parseWithDepthLimit(html, depth > 0 ? depth - 1 : 0, copy.moduleName, "a fragment");
        return buildDocument(copy, parent, copy.moduleName, id);
    } catch (const HtmlLoadStopped& stopped) {
        logStopped(copy.moduleName, "a fragment", stopped);
        return nullptr;
    }
}

UIWidgetPtr HtmlManager::buildDocument(HtmlDocument& document, const UIWidgetPtr& parent, const std::string& moduleName,
                                       uint32_t id)
{
    const std::string moduleFolder = "/modules/" + moduleName + "/";
    const bool fragment = document.fragmentRoot != nullptr;
    const int32_t insertPosition = parent->getHtmlInsertPosition();
    const bool insertMode = insertPosition >= 0;
    std::vector<UIWidgetPtr> created;
    // The widgets built for the top-level elements, in order; the last one is the result.
    std::vector<UIWidgetPtr> topLevel;
    std::string scriptText;
    std::string scriptHtml;

    try {
        const HtmlNodeList topNodes = (fragment ? document.fragmentRoot : document.root)->getChildren();
        for (const HtmlNodePtr& node : topNodes) {
            if (node->tag == "style") {
                document.styleSheets.push_back(css::parse(node->getTextContent()));
            } else if (node->tag == "link") {
                if (node->hasAttribute("href"))
                    document.styleSheets.push_back(
                        css::parse(g_resources.readFileContents(moduleFolder + node->getAttribute("href"))));
            } else if (node->tag == "script") {
                scriptText = node->text;
                scriptHtml = serializeHtml(*node);
            } else if (node->tag == "html") {
                const HtmlNodeList children = node->getChildren();
                for (const HtmlNodePtr& child : children) {
                    if (fragment) {
                        // The values the new parent element hands down reach the new content,
                        // down to its texts: the parent was styled before and is skipped now.
                        if (const HtmlNodeStyles* parentStyles = parent->getHtmlNode()->findStyles()) {
                            HtmlNodeStyles& styles = child->styles();
                            styles.inheritedStyles = parentStyles->inheritedStyles;
                            for (const auto& [key, table] : parentStyles->inheritedStyles) {
                                for (const auto& [property, value] : table) {
                                    styles.stateStyles[key][property] = {value, parent->getHtmlId(), false};
                                    propagateInheritedStyle(parent->getHtmlId(), *child, key, property, value);
                                }
                            }
                        }
                        // Several top-level elements keep their order at the insert position.
                        if (insertMode)
                            parent->setHtmlInsertPosition(insertPosition + static_cast<int32_t>(topLevel.size()));
                    }
                    if (UIWidgetPtr widget = createNodeWidget(child, parent, id, moduleName, created))
                        topLevel.push_back(std::move(widget));
                }
            }
        }
        if (fragment)
            parent->setHtmlInsertPosition(-1);
        if (topLevel.empty())
            return nullptr;
        const UIWidgetPtr& result = topLevel.back();

        if (!scriptText.empty())
            result->invokeLuaField("__scriptHtml", moduleName, scriptText, scriptHtml);

        if (fragment) {
            const HtmlNodePtr& parentNode = parent->getHtmlNode();
            size_t position = insertMode ? static_cast<size_t>(std::max(insertPosition - 1, 0)) : SIZE_MAX;
            for (const UIWidgetPtr& widget : topLevel) {
                if (widget->isDestroyed() || !widget->getHtmlNode())
                    continue;
                parentNode->insertChild(widget->getHtmlNode(), std::min(position, parentNode->getChildren().size()));
                if (position != SIZE_MAX)
                    ++position;
            }
        }

        for (const css::StyleSheet& sheet : m_globalStyleSheets)
            applyStyleSheet(document.root, sheet);
        for (const css::StyleSheet& sheet : document.styleSheets)
            applyStyleSheet(document.root, sheet);

        for (const UIWidgetPtr& widget : created) {
            if (widget->isDestroyed())
                continue;
            checkHtmlLoadClosing();
            const HtmlNodePtr node = widget->getHtmlNode();
            applyNodeAttributes(widget, node, document.radioGroups, moduleName);
            // A text takes its parent's width in its own pass, which no parent queues for a
            // text at the top of the page.
            if (widget->isHtmlTextWidget())
                widget->scheduleHtmlTask(PropHtmlLayoutTask);
            widget->scheduleHtmlTask(PropHtmlAlignmentTask);
            std::map<std::string, std::string> attributes;
            for (const auto& [name, value] : node->attributes)
                attributes.emplace(name, value);
            widget->invokeLuaField("onCreateByHTML", node->tag, attributes, moduleName, serializeHtml(*node));
        }

        if (fragment && !result->isDestroyed())
            result->refreshFitContentAncestors(insertMode);
        return result;
    } catch (...) {
        if (fragment)
            parent->setHtmlInsertPosition(-1);
        undoBuild(created, parent);
        throw;
    }
}

void HtmlManager::destroy(uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return;
    // Taken out first: a destroyed widget's script may reach the manager again.
    HtmlDocument document = std::move(it->second);
    m_documents.erase(it);
    std::vector<UIWidgetPtr> widgets;
    if (const HtmlNodePtr html = document.root->querySelector("html")) {
        for (const HtmlNodePtr& child : html->getChildren())
            if (child->widget)
                widgets.push_back(child->widget);
        // The nodes leave in one go, and so do the widgets: one by one, each would shift the
        // rest of its list.
        html->clearChildren();
    }
    UIWidget::destroyAll(widgets);
    for (const auto& [name, group] : document.radioGroups)
        group->destroy();
}

void HtmlManager::addGlobalStyle(const std::string& fileName)
{
    m_globalStyleSheets.push_back(css::parse(g_resources.readFileContents(fileName)));
}

UIWidgetPtr HtmlManager::getRootWidget(uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return nullptr;
    const HtmlNodePtr node = it->second.root->querySelector("html > :first");
    return node ? node->widget : nullptr;
}
