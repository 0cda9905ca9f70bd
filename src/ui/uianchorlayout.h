#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "core/geometry.h"
#include "ui/uiconst.h"
#include "ui/uilayout.h"
#include "ui/uisiblingwork.h"

// One edge constraint of a child: its anchored edge sits on the hooked edge of the widget
// named by the hooked id ("parent", "next", "prev" or a sibling's id). A hooked edge of none
// marks a removed anchor. Subclasses hook to other things by overriding the two operations.
class UIAnchor
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge)
    {
        setHook(std::move(hookedWidgetId), hookedEdge);
    }
    virtual ~UIAnchor() = default;

    // The widget the anchor hooks to, or null: the parent, the child's next or previous sibling,
    // or the parent's child of the hooked id. Valid until the tree changes.
    virtual UIWidget* resolveHookedWidget(const UIWidget& widget, UIWidget* parentWidget) const;
    // The coordinate of the hooked edge: on the parent's padding rectangle less its virtual
    // offset, or on a sibling's rectangle.
    virtual int32_t computeAnchorPoint(const UIWidget& hookedWidget, const UIWidget& parentWidget) const;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }

protected:
    // The hooked id, read once: placing resolves hooks often.
    enum class Hook : uint8_t
    {
        Parent,
        Next,
        Prev,
        Sibling
    };

    friend class UIAnchorGroup;
    friend class UIAnchorLayout;
    // "parent", "next" and "prev".
    static UIWidget* resolveHook(Hook hook, const UIWidget& widget, UIWidget& parentWidget);
    // Through the group only, which keeps its summary of the anchor in step.
    void setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge);

    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge = Fw::AnchorNone;
    Hook m_hook = Hook::Sibling;
    std::string m_hookedWidgetId;

private:
    // The sibling the hooked id last named among the children of m_siblingParent, kept while
    // no parent's index of children by id has changed (its stamp), so that passes over many
    // siblings hooked by id do not hash the ids again.
    mutable const UIWidget* m_siblingParent = nullptr;
    mutable UIWidget* m_sibling = nullptr;
    mutable uint64_t m_siblingStamp = 0;
};

// The anchors of one child, at most one per anchored edge, in the order they were added. The
// child's anchor layout changes them, so that it can keep its summary of them in step.
class UIAnchorGroup
{
public:
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }

private:
    friend class UIAnchorLayout;
    // Adds or re-hooks the anchor of the edge; true when anything changed. A hooked id of
    // "none" re-hooks an existing anchor but creates none.
    bool addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    // Adds an anchor of any kind, replacing the one on its anchored edge.
    void addAnchor(const UIAnchorPtr& anchor);

    std::vector<UIAnchorPtr> m_anchors;
};

// The default layout of a widget with children: places each child by its anchors. A child is
// placed after the siblings it hooks to; a chain of hooks that comes back to a child waiting
// for its siblings is a cycle, reported and cut there: the anchor closing it is not applied.
class UIAnchorLayout : public UILayout
{
public:
    using UILayout::UILayout;

    // Adds or re-hooks one anchor of a child (the group is created when missing, and stays
    // even when nothing was added); updates when something changed.
    void addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
                   Fw::AnchorEdge hookedEdge);
    // Drops the child's group; updates and returns true when there was one.
    bool removeAnchors(const UIWidgetPtr& anchoredWidget);
    // Empties the child's group, which stays registered; no update.
    void clearAnchors(const UIWidgetPtr& anchoredWidget);
    // Horizontal centre, then vertical centre, on those of the hooked widget.
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    // Left, right, top and bottom on those of the hooked widget.
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    // The child's group, or null.
    UIAnchorGroupPtr getAnchorGroup(const UIWidget* anchoredWidget) const;
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& anchoredWidget) const
    {
        return getAnchorGroup(anchoredWidget.get());
    }
    bool hasAnchors(const UIWidget* anchoredWidget) const { return findEntry(anchoredWidget) != nullptr; }
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return hasAnchors(anchoredWidget.get()); }
    // True when the last pass placed the child (every anchored child it reached).
    bool isPlaced(const UIWidgetPtr& anchoredWidget) const;
    // The children with groups, in the order they were first anchored.
    std::vector<UIWidgetPtr> getAnchoredWidgets() const;

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIAnchorLayout() const override { return true; }
    void prefetchChildren() const override;
    // Places one child by its anchors at once, against the current rectangles of the widgets
    // it hooks to; nothing while a pass runs.
    void placeNow(const UIWidgetPtr& anchoredWidget);

protected:
    bool internalUpdate() override;
    // Adds an anchor of any kind to the child's group (created when missing), replacing the
    // one on its anchored edge, and updates.
    void addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor);

private:
    // What placing needs of one anchor.
    struct AnchorSummary
    {
        Fw::AnchorEdge anchoredEdge;
        Fw::AnchorEdge hookedEdge;
        UIAnchor::Hook hook;
        bool plain; // a UIAnchor itself, not a subclass
    };
    static constexpr size_t SUMMARIZED = 6; // one per named edge
    static constexpr uint32_t NO_STEP = UINT32_MAX;

    // A child's group, with a summary of its anchors, so that a pass reads the anchor objects
    // only for sibling ids and anchors of other kinds. A group dropped during a pass keeps its
    // entry, and with it the child and the group, until the pass ends: the pass may be placing
    // them. Other dropped groups leave an empty entry until the list is compacted.
    // One cache line each: a pass reads every entry of the list.
    struct alignas(64) Entry
    {
        UIWidgetPtr widget;
        UIAnchorGroupPtr group;
        std::array<AnchorSummary, SUMMARIZED> summaries{};
        uint32_t anchorCount = 0;
        bool placed = true;
        // Set while the child waits for the siblings it hooks to: meeting it again closes a cycle.
        bool placing = false;
        bool dropped = false;
        // The child's step in m_plan, while the plan is current.
        uint32_t planStep = NO_STEP;
    };
    // One anchor of a planned child: `target` is the step whose widget it hooks, or PARENT.
    struct PlanAnchor
    {
        static constexpr int16_t PARENT = -1;
        Fw::AnchorEdge anchoredEdge;
        Fw::AnchorEdge hookedEdge;
        int16_t target;
    };
    // A child in the order the pass places it, with its anchors resolved; or (`place` false) a
    // sibling without anchors that a child hooks to, never placed. A child that waits for the
    // siblings it hooks to takes its rectangle before the first of them is placed, at step
    // `start`, as the general pass does; `wait` is its place in m_planWaits (NO_WAIT: none).
    struct PlanStep
    {
        static constexpr uint8_t NO_WAIT = UINT8_MAX;
        UIWidget* widget;
        uint16_t entry;
        uint16_t start;
        uint8_t wait;
        uint8_t anchorCount;
        bool place;
        std::array<PlanAnchor, SUMMARIZED> anchors;
    };
    // A child waiting for the siblings it hooks to, with its rectangle as placed so far. The
    // entries of the pass keep the child and its group alive.
    struct Placement
    {
        UIWidget* widget;
        size_t entry;
        size_t nextAnchor;
        Rect rect;
        bool verticalMoved = false;
        bool horizontalMoved = false;
        bool verticalCentred = false;
        bool horizontalCentred = false;
        // An edge anchor followed a centre anchor on the same axis: the size placed depends on
        // the size before, so another pass may place the child elsewhere.
        bool unsettled = false;
        // A child on HTML: the CSS rules apply, with the values of the line it starts.
        bool html = false;
        int32_t lineTopMargin = 0;
        int32_t lineWidth = 0;
    };

    // Resolves every child's hooks and the order of the pass once, for a list whose children are
    // all outside HTML with anchors of the base kind on named edges and no cycle; false (and an
    // empty plan) otherwise.
    bool buildPlan(UIWidget& parent);
    // Places the children by the plan; stops where a change made during the pass (to a child
    // list, an id or an anchor) leaves the plan stale or a child is on HTML, marks what it
    // placed and returns the first step it did not take.
    size_t placeByPlan(const Rect& parentFrame, bool& changed);
    bool isPlanCurrent() const
    {
        return m_planListStamp == ui::g_childListChanges && m_planIdStamp == ui::g_childIdChanges &&
               m_planAnchorStamp == m_anchorChanges;
    }

    // Lists up to this long are searched in place rather than through m_positions.
    static constexpr size_t SHORT_LIST = 8;

    const Entry* findEntry(const UIWidget* anchoredWidget) const;
    // The child `step` places from the child of the entry among the parent's children, with
    // its entry, when that child has a live entry in a short list; false otherwise.
    bool findNeighbour(size_t entry, int step, const UIWidget& parent, UIWidget*& neighbour,
                       const Entry*& neighbourEntry);
    Entry* findEntry(const UIWidget* anchoredWidget)
    {
        return const_cast<Entry*>(std::as_const(*this).findEntry(anchoredWidget));
    }
    Entry& ensureEntry(const UIWidgetPtr& anchoredWidget);
    static void summarize(Entry& entry);
    static AnchorSummary summarize(const UIAnchor& anchor);
    void compactEntries();
    // Forgets the anchors of a widget without placing the others again; false when it had none.
    bool dropAnchors(const UIWidgetPtr& anchoredWidget);
    // Places the child and, first, every sibling it hooks to that this pass has not placed;
    // true when any rectangle changed. `parentFrame` is the parent's padding rectangle less
    // its virtual offset.
    bool updateAnchoredWidget(size_t entry, UIWidget& parent, const Rect& parentFrame);
    // Moves the placement's rectangle onto the point of one anchor, at the distance d.
    static void applyAnchor(Placement& placement, Fw::AnchorEdge anchoredEdge, int32_t point, int32_t d);
    // A child to place, with the line values of a child on HTML.
    static Placement startPlacement(UIWidget* widget, size_t entry, const UIWidget& parent);
    // The CSS offset of the side of an anchored edge is set.
    static bool isOffsetEdgeSet(const UIWidget& widget, Fw::AnchorEdge edge);
    // The distance of an anchored edge from its hooked point: the child's margin, or for a
    // child on HTML the CSS rules (collapsed margins, lines, floats, offsets, flex places).
    static int32_t anchorDistance(const Placement& placement, Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge,
                                  const UIWidget* hooked, const UIWidget& hookParent, bool hookedIsLayoutParent);

    // The pass resolved once while no child list, id or anchor changes (see buildPlan), so
    // that a pass reads neither the anchors nor the entries. m_planUsable is false when the
    // list could not be planned at the stamps; a pass by plan has placed the steps before
    // m_planNext.
    // First among the members and the steps of a few children in place, beside the fields
    // every update reads: a pass over many small layouts then misses on little else.
    uint64_t m_planListStamp = 0;
    uint64_t m_planIdStamp = 0;
    uint64_t m_planAnchorStamp = 0;
    uint64_t m_anchorChanges = 1;
    size_t m_planNext = 0;
    bool m_planUsable = false;
    bool m_placingByPlan = false;
    absl::InlinedVector<PlanStep, 4> m_plan;
    // The steps of the children that wait, by the step they start at.
    absl::InlinedVector<uint16_t, 4> m_planWaits;

    // The groups in the order their children were first anchored, so that passes visit them
    // in a stable order, and their positions by child.
    std::vector<Entry> m_entries;
    absl::flat_hash_map<const UIWidget*, uint32_t> m_positions;
    // The place of each entry's child among the children of m_childPositionsParent (-1: not
    // there), for short lists, read while no child list anywhere has changed since: passes
    // then find next and prev siblings without reading the children themselves.
    std::vector<int32_t> m_childPositions;
    const UIWidget* m_childPositionsParent = nullptr;
    uint64_t m_childPositionsStamp = 0;
    // Set by a pass that moved an unsettled child: one more pass follows, until none moves.
    bool m_unsettled = false;
};
