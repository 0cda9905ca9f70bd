#include <algorithm>
#include <string_view>

#include "core/eventdispatcher.h"
#include "core/platform.h"
#include "core/wyml/wymlnode.h"
#include "script/luavaluecasts.h"
#include "ui/uimanager.h"
#include "ui/uisiblingwork.h"
#include "ui/uitranslator.h"
#include "ui/uiwidget.h"

// --- property flags -------------------------------------------------------------------------------

void UIWidget::setEnabled(bool enabled)
{
    if (hasProp(PropEnabled) == enabled)
        return;
    setProp(PropEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    invokeLuaField("onEnabled", enabled);
}

void UIWidget::setVisible(bool visible)
{
    if (hasProp(PropVisible) == visible)
        return;
    setProp(PropVisible, visible);
    // The parent moves the focus away; rotating skips this widget.
    if (!visible && isFocused())
        if (const UIWidgetPtr parent = m_parent)
            parent->focusPreviousChild(Fw::ActiveFocusReason, true);

    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    updateHoverUnderPointer();
    refreshFitContentAncestors(true);
}

void UIWidget::setOn(bool on)
{
    if (hasState(Fw::OnState) == on)
        return;
    setState(Fw::OnState, on);
    updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    if (hasState(Fw::CheckedState) == checked)
        return;
    setState(Fw::CheckedState, checked);
    updateStyle();
    invokeLuaField("onCheckChange", checked);
}

void UIWidget::setFocusable(bool focusable)
{
    if (hasProp(PropFocusable) == focusable)
        return;
    setProp(PropFocusable, focusable);

    const UIWidgetPtr parent = m_parent;
    if (!parent)
        return;
    if (focusable && !parent->getFocusedChild() && parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
        focus();
    else if (!focusable && isFocused())
        parent->focusPreviousChild(Fw::ActiveFocusReason, true);
}

void UIWidget::setFixedSize(bool fixed)
{
    setProp(PropFixedSize, fixed);
    updateParentLayout();
}

// --- focus, locks and stacking --------------------------------------------------------------------

void UIWidget::focus()
{
    if (!isFocusable() || isDestroyed())
        return;
    if (const UIWidgetPtr parent = m_parent)
        parent->focusChild(selfPtr(), Fw::ActiveFocusReason);
}

void UIWidget::recursiveFocus(Fw::FocusReason reason)
{
    if (isDestroyed())
        return;
    const UIWidgetPtr parent = m_parent;
    if (!parent)
        return;
    if (isFocusable())
        parent->focusChild(selfPtr(), reason);
    parent->recursiveFocus(reason);
}

// The parent's operation on this widget; nothing without a parent or once destroyed.
void UIWidget::viaParent(void (UIWidget::*operation)(UIWidgetPtr))
{
    if (const UIWidgetPtr parent = m_parent; parent && !isDestroyed())
        (parent.get()->*operation)(selfPtr());
}

void UIWidget::lock() { viaParent(&UIWidget::lockChild); }

void UIWidget::unlock() { viaParent(&UIWidget::unlockChild); }

void UIWidget::lower() { viaParent(&UIWidget::lowerChild); }

void UIWidget::raise() { viaParent(&UIWidget::raiseChild); }

bool UIWidget::isHovered(bool orChild) const
{
    if (hasState(Fw::HoverState))
        return true;
    return orChild && getHoveredChild();
}

// --- derived states -------------------------------------------------------------------------------

void UIWidget::updateState(Fw::WidgetState state, bool value)
{
    if (isDestroyed() || state == Fw::InvalidState)
        return;

    bool newStatus = false;
    switch (state) {
    case Fw::ActiveState: {
        newStatus = true;
        for (const UIWidget* w = this; w; w = w->m_parent.get()) {
            const UIWidget* parent = w->m_parent.get();
            if (!w->hasProp(PropEnabled) || (parent && parent->m_focusedChild.get() != w)) {
                newStatus = false;
                break;
            }
        }
        break;
    }
    case Fw::FocusState: newStatus = m_parent && m_parent->m_focusedChild.get() == this; break;
    case Fw::HoverState:
        newStatus = isOnHtml() ? value : g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState);
        break;
    case Fw::PressedState: newStatus = isOnHtml() ? value : g_ui.getPressedWidget().get() == this; break;
    case Fw::DisabledState:
        for (const UIWidget* w = this; w && !newStatus; w = w->m_parent.get())
            newStatus = !w->hasProp(PropEnabled);
        break;
    case Fw::FirstState: newStatus = m_parent && getChildIndex() == 1; break;
    case Fw::MiddleState:
        newStatus = !m_parent || (getChildIndex() != 1 && getChildIndex() != m_parent->getChildCount());
        break;
    case Fw::LastState: newStatus = m_parent && getChildIndex() == m_parent->getChildCount(); break;
    case Fw::AlternateState: newStatus = m_parent && getChildIndex() % 2 == 1; break;
    case Fw::DraggingState: newStatus = g_ui.getDraggingWidget().get() == this; break;
    case Fw::HiddenState:
        for (const UIWidget* w = this; w && !newStatus; w = w->m_parent.get())
            newStatus = !w->hasProp(PropVisible);
        break;
    case Fw::MobileState: newStatus = g_platform.isMobile(); break;
    default:
        // Checked and on are set directly by their setters.
        return;
    }

    // A subtree follows its ancestor before the ancestor's own bit is stored.
    if ((state == Fw::ActiveState || state == Fw::DisabledState || state == Fw::HiddenState) &&
        newStatus != hasState(state)) {
        const UIWidgetList children = m_children;
        for (const UIWidgetPtr& child : children)
            child->updateState(state);
    }

    const int32_t oldStates = m_states;
    setState(state, newStatus);
    if (m_states == oldStates)
        return;

    updateStyle();
    if (state == Fw::DisabledState && !newStatus && hasState(Fw::HoverState))
        g_ui.updateHoveredWidget();
    else if (state == Fw::HiddenState)
        onVisibilityChange(!newStatus);
}

void UIWidget::updateStates()
{
    for (int32_t state = 1; state != Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetState>(state));
}

// The condition blocks of a style, read once: the states each block needs set and needs clear,
// and the style's own key for every tag the blocks set (null where the style has none). Reading
// them from this compact list keeps a state change from walking the style's nodes.
struct UIWidget::StateConditions
{
    struct Block
    {
        WYMLNodePtr node;
        int32_t required = 0;
        int32_t forbidden = 0;
        // A plain word that names no state: the block never holds.
        bool never = false;
    };
    std::vector<Block> blocks;
    std::vector<std::pair<std::string, WYMLNodePtr>> ownKeys;

    // State styles built before: the blocks that held (bit k for block k), the state style
    // they followed, and the node built. A node is kept only when it holds the style's own key
    // nodes alone (expression keys are copied, since applying them rewrites them), so that
    // flipping between states applies the nodes built the first time instead of building them
    // again.
    struct Built
    {
        uint64_t holding = 0;
        WYMLNodePtr before;
        WYMLNodePtr result;
    };
    static constexpr size_t MAX_BUILT = 16;
    mutable std::vector<Built> built;

    bool holds(const Block& block, int32_t states) const
    {
        return !block.never && (states & block.required) == block.required && (states & block.forbidden) == 0;
    }

    // The style's own key for a tag that some block sets; false for a tag no block sets.
    bool ownKey(const std::string& tag, WYMLNodePtr& own) const
    {
        for (const auto& [ownTag, ownNode] : ownKeys) {
            if (ownTag == tag) {
                own = ownNode;
                return true;
            }
        }
        return false;
    }
};

// A condition block's tag is "$" and words naming states, each negated by a leading "!"; empty
// words are skipped. The block holds when every word holds; a negated word that names no state
// always holds.
std::shared_ptr<const UIWidget::StateConditions> UIWidget::readStateConditions(const WYMLNodePtr& style)
{
    auto conditions = std::make_shared<StateConditions>();
    for (const WYMLNodePtr& node : style->allChildren()) {
        if (node->isNull() || !node->tag().starts_with('$'))
            continue;
        StateConditions::Block block{node};
        std::string_view words = std::string_view(node->tag()).substr(1);
        while (!words.empty()) {
            const size_t blank = words.find(' ');
            std::string_view word = words.substr(0, blank);
            words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
            if (word.empty())
                continue;
            const bool negated = word.front() == '!';
            if (negated)
                word.remove_prefix(1);
            const Fw::WidgetState state = Fw::translateState(std::string(word));
            if (state == Fw::InvalidState)
                block.never = block.never || !negated;
            else
                (negated ? block.forbidden : block.required) |= state;
        }
        for (const WYMLNodePtr& key : node->allChildren()) {
            const auto known = std::find_if(conditions->ownKeys.begin(), conditions->ownKeys.end(),
                                            [&](const auto& entry) { return entry.first == key->tag(); });
            if (known == conditions->ownKeys.end())
                conditions->ownKeys.emplace_back(key->tag(), style->get(key->tag()));
        }
        conditions->blocks.push_back(std::move(block));
    }
    return conditions;
}

namespace {

// A key of the style, shared by the state style where applying it cannot change it; a copy for
// expression keys (rewritten when applied) and for keys that adding could change (those with
// children, which merge into a key they replace, and those without a colon). `shared` is
// cleared when a copy is made.
WYMLNodePtr stateKey(const WYMLNodePtr& key, bool& shared)
{
    if (key->isUnique() && key->childCount() == 0 && !key->tag().starts_with('!'))
        return key;
    shared = false;
    return key->clone();
}

bool sameKeys(const WYMLNode& a, const WYMLNode& b) { return a.tag() == b.tag() && a.allChildren() == b.allChildren(); }

} // namespace

void UIWidget::updateStyle()
{
    if (isDestroyed())
        return;
    // A key that changes a state while the style is being applied restyles once, afterwards;
    // a further change during the same application restyles at once.
    if (hasProp(PropApplyingStyle) && !hasProp(PropStyleUpdatePending)) {
        setProp(PropStyleUpdatePending, true);
        g_dispatcher.deferEvent([self = selfPtr()] {
            self->setProp(PropStyleUpdatePending, false);
            self->updateStyle();
        });
        return;
    }
    if (!m_style)
        return;

    if (!m_stateConditions)
        m_stateConditions = readStateConditions(m_style);
    const StateConditions& conditions = *m_stateConditions;

    const bool remembers = conditions.blocks.size() <= 64;
    uint64_t holding = 0;
    for (size_t k = 0; k < conditions.blocks.size(); ++k)
        if (conditions.holds(conditions.blocks[k], m_states))
            holding |= uint64_t{1} << (k % 64);
    if (remembers) {
        for (const StateConditions::Built& built : conditions.built) {
            if (built.holding == holding && built.before == m_stateStyle) {
                const WYMLNodePtr stateStyle = built.result;
                applyStyle(stateStyle);
                m_stateStyle = stateStyle;
                return;
            }
        }
    }

    WYMLNodePtr stateStyle = WYMLNode::create();
    bool shared = true;
    // Keys a condition set before go back to the style's own value; keys the style lacks keep
    // what the condition gave them. (A key no block of this style sets came from an earlier
    // style, or had its expression evaluated: it is looked up in the style itself.)
    if (m_stateStyle) {
        for (const WYMLNodePtr& key : m_stateStyle->allChildren()) {
            if (key->isNull())
                continue;
            WYMLNodePtr own;
            if (!conditions.ownKey(key->tag(), own))
                own = m_style->get(key->tag());
            if (own)
                stateStyle->addChild(stateKey(own, shared));
        }
    }
    // The blocks that hold, in order: a later block's key replaces an earlier one.
    for (const StateConditions::Block& block : conditions.blocks) {
        if (!conditions.holds(block, m_states))
            continue;
        for (const WYMLNodePtr& key : block.node->allChildren())
            stateStyle->addChild(stateKey(key, shared));
        stateStyle->setTag(block.node->tag());
    }

    if (remembers && shared) {
        // The same keys built before serve again: flipping between two states settles on two
        // nodes.
        for (const StateConditions::Built& built : conditions.built) {
            if (built.holding == holding && sameKeys(*built.result, *stateStyle)) {
                stateStyle = built.result;
                break;
            }
        }
        if (conditions.built.size() < StateConditions::MAX_BUILT)
            conditions.built.push_back({holding, m_stateStyle, stateStyle});
    }
    applyStyle(stateStyle);
    m_stateStyle = stateStyle;
}

void UIWidget::updateChildrenIndexStates()
{
    if (isDestroyed() || hasProp(PropIndexStatesPending))
        return;
    setProp(PropIndexStatesPending, true);
    g_dispatcher.deferEvent([self = selfPtr()] {
        const UIWidgetList children = self->m_children;
        ui::countSiblingVisits(children.size());
        for (const UIWidgetPtr& child : children) {
            child->updateState(Fw::FirstState);
            child->updateState(Fw::MiddleState);
            child->updateState(Fw::LastState);
            child->updateState(Fw::AlternateState);
        }
        self->setProp(PropIndexStatesPending, false);
    });
}
