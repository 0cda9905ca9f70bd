/*
 * Registers UIWidget for scripts in two stages. First the Binding entries of seven tables, split
 * by concern, are merged into one map keyed by script name. Then each name is bound in the fixed
 * sequence kOrder gives. A mismatch between the tables and the order list is logged as an error
 * and never stops registration: a duplicate keeps its first entry, an order name with no binding
 * is skipped, and a binding missing from the order is left unbound.
 */
#include <memory>
#include <span>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "core/logger.h"
#include "fwapi/uiwidgetbindings.h"

namespace {

// The script names of UIWidget after "create", in registration order, which the API's name list
// (and its test) follows. The concerns interleave, so the order is kept here and the members in
// the tables.
constexpr std::string_view kOrder[] = {
    "addChild", "insertChild", "removeChild", "removeChildByIndex", "focusChild", "focusNextChild",
    "focusPreviousChild", "lowerChild", "raiseChild", "moveChildToIndex", "reorderChildren", "lockChild",
    "unlockChild", "mergeStyle", "applyStyle", "addAnchor", "removeAnchor", "fill", "centerIn",
    "breakAnchors", "updateParentLayout", "updateLayout", "lock", "unlock", "focus", "lower", "raise",
    "grabMouse", "ungrabMouse", "grabKeyboard", "ungrabKeyboard", "bindRectToParent", "destroy",
    "destroyChildren", "removeChildren", "hideChildren", "showChildren", "setId", "setWidgetId", "setParent",
    "setLayout", "setRect", "setStyle", "setStyleFromNode", "setEnabled", "setDisabled", "setVisible",
    "setDisplay", "getDisplay", "setConditionIf", "setOn", "setChecked", "setFocusable", "setPhantom",
    "setDraggable", "setFixedSize", "setClipping", "setLastFocusReason", "setAutoFocusPolicy",
    "setAutoRepeatDelay", "setVirtualOffset", "isVisible", "isEffectivelyVisible", "isChildLocked",
    "hasChild", "getChildIndex", "getMarginRect", "getPaddingRect", "getChildrenRect", "getAnchoredLayout",
    "getAnchors", "getAnchorType", "getRootParent", "getChildAfter", "getChildBefore", "getChildById",
    "getChildByPos", "getChildByIndex", "getChildByState", "getChildByStyleName", "recursiveGetChildById",
    "recursiveGetChildByPos", "recursiveGetChildByState", "recursiveGetChildren", "recursiveGetChildrenByPos",
    "recursiveGetChildrenByMarginPos", "recursiveGetChildrenByState", "recursiveGetChildrenByStyleName",
    "backwardsGetWidgetById", "resize", "move", "rotate", "hide", "show", "disable", "enable", "isActive",
    "isEnabled", "isDisabled", "isFocused", "isHovered", "isChildHovered", "isPressed", "isFirst", "isMiddle",
    "isLast", "isAlternate", "isChecked", "isOn", "isDragging", "isHidden", "isExplicitlyEnabled",
    "isExplicitlyVisible", "isFocusable", "isPhantom", "isDraggable", "isFixedSize", "isClipping",
    "isDestroyed", "isFirstOnStyle", "isTextWrap", "hasChildren", "containsMarginPoint",
    "containsPaddingPoint", "containsPoint", "intersects", "intersectsMargin", "intersectsPadding", "getId",
    "getSource", "getParent", "getFocusedChild", "getHoveredChild", "getChildren", "getReverseChildren",
    "getFirstChild", "getLastChild", "getLayout", "getStyle", "getChildCount", "getLastFocusReason",
    "getAutoFocusPolicy", "getAutoRepeatDelay", "getVirtualOffset", "getStyleName", "getLastClickPosition",
    "setX", "setY", "setWidth", "setHeight", "setSize", "setMinWidth", "setMaxWidth", "setMinHeight",
    "setMaxHeight", "setMinSize", "setMaxSize", "setPosition", "setColor", "setBackgroundColor",
    "setBackgroundOffsetX", "setBackgroundOffsetY", "setBackgroundOffset", "setBackgroundWidth",
    "setBackgroundHeight", "setBackgroundSize", "setBackgroundRect", "setIcon", "setIconColor",
    "setIconOffsetX", "setIconOffsetY", "setIconOffset", "setIconWidth", "setIconHeight", "setIconSize",
    "setIconRect", "setIconClip", "setIconAlign", "setBorderWidth", "setBorderWidthTop",
    "setBorderWidthRight", "setBorderWidthBottom", "setBorderWidthLeft", "setBorderColor",
    "setBorderColorTop", "setBorderColorRight", "setBorderColorBottom", "setBorderColorLeft", "setMargin",
    "setMarginHorizontal", "setMarginVertical", "setMarginTop", "setMarginRight", "setMarginBottom",
    "setMarginLeft", "setPadding", "setPaddingHorizontal", "setPaddingVertical", "setPaddingTop",
    "setPaddingRight", "setPaddingBottom", "setPaddingLeft", "setOpacity", "setRotation", "setTop",
    "setBottom", "setRight", "setLeft", "setPlacement", "getX", "getY", "getPosition", "getCenter",
    "getWidth", "getHeight", "getSize", "getRect", "getMinWidth", "getMaxWidth", "getMinHeight",
    "getMaxHeight", "getMinSize", "getMaxSize", "getColor", "getBackgroundColor", "getBackgroundOffsetX",
    "getBackgroundOffsetY", "getBackgroundOffset", "getBackgroundWidth", "getBackgroundHeight",
    "getBackgroundSize", "getBackgroundRect", "getIconColor", "getIconOffsetX", "getIconOffsetY",
    "getIconOffset", "getIconWidth", "getIconHeight", "getIconSize", "getIconRect", "getIconClip",
    "getIconAlign", "getBorderTopColor", "getBorderRightColor", "getBorderBottomColor", "getBorderLeftColor",
    "getBorderTopWidth", "getBorderRightWidth", "getBorderBottomWidth", "getBorderLeftWidth",
    "getImageSource", "getMarginTop", "getMarginRight", "getMarginBottom", "getMarginLeft", "getPaddingTop",
    "getPaddingRight", "getPaddingBottom", "getPaddingLeft", "getOpacity", "getRotation", "setImageSource",
    "setImageClip", "setImageOffsetX", "setImageOffsetY", "setImageOffset", "setImageWidth", "setImageHeight",
    "setImageSize", "setImageRect", "setImageColor", "setImageFixedRatio", "setImageRepeated",
    "setImageSmooth", "setImageAutoResize", "setImageBorderTop", "setImageBorderRight",
    "setImageBorderBottom", "setImageBorderLeft", "setImageBorder", "getImageClip", "getImageOffsetX",
    "getImageOffsetY", "getImageOffset", "getImageWidth", "getImageHeight", "getImageSize", "getImageRect",
    "getImageColor", "isImageFixedRatio", "isImageSmooth", "isImageAutoResize", "getImageBorderTop",
    "getImageBorderRight", "getImageBorderBottom", "getImageBorderLeft", "getImageTextureWidth",
    "getImageTextureHeight", "resizeToText", "clearText", "setText", "setColoredText", "setTextAlign",
    "setTextOffset", "setTextWrap", "setTextAutoResize", "setTextVerticalAutoResize",
    "setTextHorizontalAutoResize", "setFont", "setFontScale", "setShader", "getText", "getDrawText",
    "getTextAlign", "getTextOffset", "getFont", "getTextSize", "hasShader", "disableUpdateTemporarily",
    "getNextWidget", "getPrevWidget", "hasAnchoredLayout", "isOnHtml", "append", "prepend", "insert", "html",
    "remove", "getHtmlId", "setBackgroundDrawOrder", "setImageDrawOrder", "setIconDrawOrder",
    "setTextDrawOrder", "setBorderDrawOrder", "querySelectorAll", "querySelector", "getTextByPos",
    "setEventListener", "removeEventListener", "hasEventListener", "setTextOverflowLength",
    "setTextOverflowCharacter",
};

} // namespace

// The widget class exists before any widget reaches a script in an event.
void fwapi::registerWidgetClasses()
{
    using namespace fwapi::widget;
    // One WidgetClass receives every binding; each Binding's bind call takes it together with the
    // script name.
    WidgetClass cls;
    // create is added before any name in kOrder, since that list holds the names that follow
    // create; it returns a fresh widget as a shared pointer.
    cls.staticFn("create", [] { return std::make_shared<UIWidget>(); });

    // Maps each script name to its entry in a table. Entries are erased once bound, so whatever
    // remains at the end is exactly the bindings that kOrder never named.
    absl::flat_hash_map<std::string_view, const Binding*> byName;
    // The tables are scanned in this sequence, so when two tables give the same name, the entry
    // from the earlier table is the one kept.
    const std::span<const Binding> tables[] = {treeBindings(),       geometryBindings(), stateBindings(),
                                               appearanceBindings(), imageBindings(),    textBindings(),
                                               htmlBindings()};
    // emplace leaves an existing key in place and returns false as its second member; the later
    // duplicate is logged and dropped. For example, if geometryBindings and stateBindings both
    // named setX, the geometry entry would be bound and one error logged.
    for (const std::span<const Binding>& table : tables)
        for (const Binding& binding : table)
            if (!byName.emplace(binding.name, &binding).second)
                g_logger.error("UIWidget.{} is bound twice", binding.name);
    // Walking kOrder rather than the tables fixes the registration order that the name list and
    // its test expect, whatever order the tables hold their entries in.
    for (const std::string_view name : kOrder) {
        const auto it = byName.find(name);
        // An order name with no table entry is logged and skipped. The remaining names still bind,
        // so the class simply lacks that one member.
        if (it == byName.end()) {
            g_logger.error("UIWidget.{} has no binding", name);
            continue;
        }
        // Attaches the member to cls under the name from kOrder, which equals the key it was found
        // by.
        it->second->bind(cls, name);
        // After the erase, a name that appeared twice in kOrder finds nothing on its second pass
        // and is reported as having no binding.
        byName.erase(it);
    }
    // These bindings were in a table but not in kOrder, so they stay unbound; a new binding needs
    // its name in kOrder too. The map's iteration order is unspecified, so these errors come in no
    // set order.
    for (const auto& [name, binding] : byName)
        g_logger.error("UIWidget.{} is bound but has no place in the order", name);
}
