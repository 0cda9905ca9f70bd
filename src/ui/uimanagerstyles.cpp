// The style registry and the wyui loaders: style declarations, layout files with their device
// and operating-system variants, and the building of widgets from declarations.
#include <exception>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"
#include "core/wyml/wymldocument.h"
#include "script/luabinder.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uiwidget.h"

namespace {

// Appends ".wyui" unless the resource manager already sees that file type, so "ui/menus" becomes
// "ui/menus.wyui" and "ui/menus.wyui" stays as it is.
std::string withWyuiType(const std::string& fileName)
{
    return ResourceManager::isFileType(fileName, "wyui") ? fileName : fileName + ".wyui";
}

// The folder part of a path (with its "/"), and the file's base name: the file part before its
// first ".".
std::string_view folderOf(std::string_view fileName)
{
    // Example: "ui/menus.wyui" gives "ui/" and "menus.wyui" gives an empty view, so callers can
    // always prepend the result to a file name.
    const size_t slash = fileName.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1);
}

std::string_view baseNameOf(std::string_view fileName)
{
    const std::string_view file = fileName.substr(folderOf(fileName).size());
    // Example: "ui/menus.wyui" gives "menus"; a file part without a dot is returned whole.
    return file.substr(0, file.find('.'));
}

// Any tag holding a '<' counts as a style declaration; readLayout treats every other top-level
// node as the main widget.
bool isStyleDeclaration(const WYMLNodePtr& node) { return node->tag().find('<') != std::string::npos; }

bool isUniqueStyle(const WYMLNodePtr& style)
{
    // The flag is stored by importStyleFromWYML on styles declared with a leading '#'.
    const WYMLNodePtr unique = style->get("__unique");
    return unique && unique->value<bool>();
}

} // namespace

// --- registry -----------------------------------------------------------------------------------

void UIManager::registerStyle(const std::string& name, const WYMLNodePtr& style)
{
    // Each style is stored under its exact name and its lower-case form, so getStyle finds
    // "MyButton" by "mybutton" too; two names differing only in case share the lower-case entry,
    // which the later one takes.
    std::string lower = name;
    stdext::tolower(lower);
    m_styles.insert_or_assign(name, style);
    m_styles.insert_or_assign(std::move(lower), style);
}

void UIManager::importStyleFromWYML(const WYMLNodePtr& styleNode)
{
    const std::string& tag = styleNode->tag();
    const size_t separator = tag.find('<');
    // The tag must hold exactly one '<': "Panel" and "A < B < C" both throw before anything is
    // registered.
    if (separator == std::string::npos || tag.find('<', separator + 1) != std::string::npos)
        throw WYMLException(styleNode, "not a valid style declaration");
    std::string name = tag.substr(0, separator);
    std::string base = tag.substr(separator + 1);
    stdext::trim(name);
    stdext::trim(base);

    // Example: "#Panel < UIWidget" gives the name "Panel", marked unique, and the base "UIWidget".
    const bool unique = name.starts_with('#');
    if (unique)
        name.erase(0, 1);
    // Only another unique declaration replaces a unique style.
    if (const auto it = m_styles.find(name); it != m_styles.end() && !unique && isUniqueStyle(it->second))
        return;

    // The base goes through getStyle, so a "UI…" base resolves even before anything registered it.
    const WYMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle)
        throw WYMLException(styleNode, fmt::format("base style '{}', is not defined", base));
    // Each style holds its own copy of its base, so redeclaring the base later changes nothing
    // derived from it.
    const WYMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    if (unique)
        style->storeChild("__unique", true);
    // The tag is reset to the bare name, so getStyleName returns "Panel" and not the whole "Panel
    // < UIWidget" declaration.
    style->setTag(name);
    registerStyle(name, style);
}

WYMLNodePtr UIManager::getStyle(std::string_view styleName)
{
    // Passing an absl::string_view lets the map look the name up without building a std::string.
    if (const auto it = m_styles.find(absl::string_view(styleName.data(), styleName.size())); it != m_styles.end())
        return it->second;
    // Every widget class is a style of itself.
    if (styleName.size() < 2 || !styleName.starts_with("UI"))
        return nullptr;
    // The class style is registered, so later lookups hit the map; its "__class" key is what
    // createWidgetFromWYML reads, and derived styles inherit it through their cloned base.
    const std::string name(styleName);
    const WYMLNodePtr style = WYMLNode::create(name);
    style->storeChild("__class", name);
    registerStyle(name, style);
    return style;
}

std::string UIManager::getStyleName(std::string_view styleName)
{
    const WYMLNodePtr style = getStyle(styleName);
    return style ? style->tag() : std::string();
}

std::string UIManager::getStyleClass(std::string_view styleName)
{
    const WYMLNodePtr style = getStyle(styleName);
    const WYMLNodePtr widgetClass = style ? style->get("__class") : nullptr;
    return widgetClass ? widgetClass->value() : std::string();
}

// --- files --------------------------------------------------------------------------------------

bool UIManager::importStyle(const std::string& fileName, bool variants)
{
    const std::string file = withWyuiType(fileName);
    try {
        // A failure part-way through leaves the declarations before it registered; only the error
        // and the false result tell the caller.
        const WYMLDocumentPtr document = WYMLDocument::parseFile(file);
        for (const WYMLNodePtr& node : document->children())
            importStyleFromWYML(node);
    } catch (const std::exception& e) {
        g_logger.error("Failed to import UI styles from '{}': {}", file, e.what());
        return false;
    }
    // Example: "ui/menus" with device "desktop" and os "linux" also reads "ui/desktop.menus.wyui"
    // and "ui/linux.menus.wyui", in that order, without their own variants; their results are
    // ignored, so a missing variant only logs an error.
    if (variants) {
        // "desktop.menus.wyui" and "linux.menus.wyui", beside the file.
        for (const std::string& shortName : {g_platform.getDeviceShortName(), g_platform.getOsShortName()})
            if (!shortName.empty())
                importStyle(fmt::format("{}{}.{}", folderOf(file), shortName, baseNameOf(file)), false);
    }
    return true;
}

void UIManager::readLayout(const WYMLNodePtr& document, const std::function<void(const WYMLNodePtr&)>& onMainWidget)
{
    // Declarations are imported in document order, so those after the main widget are still
    // registered before the layout returns; the second main widget throws after the first was
    // already handed over.
    bool haveMainWidget = false;
    for (const WYMLNodePtr& node : document->children()) {
        if (isStyleDeclaration(node)) {
            importStyleFromWYML(node);
        } else {
            if (haveMainWidget)
                throw WYMLException(node, "cannot have multiple main widgets in wyui files");
            haveMainWidget = true;
            onMainWidget(node);
        }
    }
}

WYMLNodePtr UIManager::readMainWidget(const WYMLNodePtr& document)
{
    WYMLNodePtr mainWidget;
    readLayout(document, [&](const WYMLNodePtr& node) { mainWidget = node; });
    return mainWidget;
}

WYMLNodePtr UIManager::readVariant(const std::string& fileName, const std::string& shortName, bool device)
{
    // The variant name puts the short name after the base name: "ui/menus.wyui" with "desktop"
    // gives "ui/menus.desktop.wyui".
    const std::string baseName(baseNameOf(fileName));
    const std::string variant = withWyuiType(fmt::format("{}{}.{}", folderOf(fileName), baseName, shortName));
    const char* kind = device ? "device" : "os";
    try {
        // Testing existence first turns a missing variant into an exception caught below, which is
        // logged only at fine level instead of as a parse error.
        if (!g_resources.fileExists(g_resources.resolvePath(variant)))
            throw stdext::exception(fmt::format("file '{}' not found", variant));
        const WYMLDocumentPtr document = WYMLDocument::parseFile(variant);
        g_logger.info("found {} style '{}' for '{}'", kind, shortName, baseName);
        // The variant's styles are imported even when it has no main widget; it then returns null
        // and loadUI keeps the widget it had.
        return readMainWidget(document);
    } catch (const std::exception& e) {
        g_logger.fine("no {} ui found for '{}', reason: '{}'", kind, fileName, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string file = withWyuiType(fileName);
    try {
        // The base file is read first, so any style the variants redeclare replaces its version
        // before the widget is built.
        WYMLNodePtr mainWidget = readMainWidget(WYMLDocument::parseFile(file));
        // The operating system's variant wins over the device's, which wins over the file.
        if (const std::string device = g_platform.getDeviceShortName(); !device.empty())
            if (WYMLNodePtr variant = readVariant(file, device, true))
                mainWidget = std::move(variant);
        if (const std::string os = g_platform.getOsShortName(); !os.empty())
            if (WYMLNodePtr variant = readVariant(file, os, false))
                mainWidget = std::move(variant);
        if (!mainWidget) {
            g_logger.debug("failed to load a widget from '{}'", file);
            return nullptr;
        }
        // Anything the build throws is caught below, logged and turned into null, but widgets
        // already attached to the parent stay there.
        return createWidgetFromWYML(mainWidget, parent);
    } catch (const std::exception& e) {
        g_logger.error("failed to load UI from '{}': {}", file, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIFromString(std::string_view text, const UIWidgetPtr& parent)
{
    try {
        const WYMLDocumentPtr document = WYMLDocument::parse(text, "(string)");
        // Styles declared after the main widget are registered only once it is built.
        UIWidgetPtr mainWidget;
        // The widget is built from inside the callback, so styles declared after it in the text
        // are not yet registered while it is built.
        readLayout(document, [&](const WYMLNodePtr& node) { mainWidget = createWidgetFromWYML(node, parent); });
        return mainWidget;
    } catch (const std::exception& e) {
        g_logger.error("failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

// --- widgets ------------------------------------------------------------------------------------

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    try {
        // A bare node whose tag is the style name has no keys of its own, so the widget takes the
        // style unchanged.
        return createWidgetFromWYML(WYMLNode::create(styleName), parent);
    } catch (const std::exception& e) {
        g_logger.error("failed to create widget from style '{}': {}", styleName, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidgetFromWYML(const WYMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    // The guard raises m_widgetNesting on entry and lowers it on every exit, including a throw, so
    // the count returns to its previous value; the 101st nested level throws.
    struct Nesting
    {
        int& depth;
        explicit Nesting(int& d) : depth(++d) { }
        ~Nesting() { --depth; }
    } nesting(m_widgetNesting);
    if (nesting.depth > MAX_WIDGET_NESTING)
        throw WYMLException(widgetNode, fmt::format("widgets nested more than {} deep", MAX_WIDGET_NESTING));

    const WYMLNodePtr style = getStyle(widgetNode->tag());
    if (!style)
        throw WYMLException(widgetNode, fmt::format("'{}' is not a defined style", widgetNode->tag()));
    // The registered style is cloned before merging, so the widget's own keys never change the
    // shared style.
    const WYMLNodePtr node = style->clone();
    node->merge(widgetNode);

    const std::string widgetClass = node->at("__class")->value();
    // The widget comes from the "create" field of the script global named by the class; a null
    // result throws.
    const UIWidgetPtr widget = g_lua.callGlobalField<UIWidgetPtr>(widgetClass, "create");
    if (!widget)
        throw WYMLException(node, fmt::format("unable to create widget of type '{}'", widgetClass));
    if (parent) {
        // A position asked for by the parent places this one widget; later ones append.
        if (const int32_t position = parent->getHtmlInsertPosition(); position != -1) {
            // The insert position is reset before inserting, so only this widget uses it and later
            // children append.
            parent->setHtmlInsertPosition(-1);
            parent->insertChild(position, widget);
        } else {
            parent->addChild(widget);
        }
    }

    // onCreate runs before the style is applied, and onSetup only after every child is built.
    widget->invokeLuaField("onCreate");
    widget->setStyleFromNode(node);

    // Children are the declarations without a colon; once built they leave the node, which
    // then holds only the widget's own keys.
    for (const WYMLNodePtr& child : node->children()) {
        if (child->isUnique())
            continue;
        createWidgetFromWYML(child, widget);
        node->removeChild(child);
    }

    widget->invokeLuaField("onSetup");
    return widget;
}
