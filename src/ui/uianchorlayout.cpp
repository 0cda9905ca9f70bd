#include "ui/uianchorlayout.h"

#include <typeinfo>

#include <algorithm>
#include <limits>

#include "core/logger.h"
#include "ui/uisiblingwork.h"
#include "ui/uiwidget.h"

// --- anchors ----------------------------------------------------------------------------------------

void UIAnchor::setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    m_hookedWidgetId = std::move(hookedWidgetId);
    m_hookedEdge = hookedEdge;
    m_siblingParent = nullptr;
    if (m_hookedWidgetId == "parent")
        m_hook = Hook::Parent;
    else if (m_hookedWidgetId == "next")
        m_hook = Hook::Next;
    else if (m_hookedWidgetId == "prev")
        m_hook = Hook::Prev;
    else
        m_hook = Hook::Sibling;
}

UIWidget* UIAnchor::resolveHook(Hook hook, const UIWidget& widget, UIWidget& parentWidget)
{
    if (hook == Hook::Parent)
        return &parentWidget;
    const int64_t position = int64_t{widget.getChildIndex()} + (hook == Hook::Next ? 1 : -1);
    const UIWidgetList& siblings = parentWidget.getChildren();
    if (position < 1 || position > static_cast<int64_t>(siblings.size()))
        return nullptr;
    return siblings[static_cast<size_t>(position - 1)].get();
}

UIWidget* UIAnchor::resolveHookedWidget(const UIWidget& widget, UIWidget* parentWidget) const
{
    if (!parentWidget)
        return nullptr;
    if (m_hook != Hook::Sibling)
        return resolveHook(m_hook, widget, *parentWidget);
    // The index holds the sibling it names until it changes, which moves the stamp.
    if (m_siblingParent != parentWidget || m_siblingStamp != ui::g_childIdChanges) {
        m_sibling = parentWidget->getChildById(m_hookedWidgetId).get();
        m_siblingParent = parentWidget;
        m_siblingStamp = ui::g_childIdChanges;
    }
    return m_sibling;
}

namespace {

// The coordinate of one edge of a rectangle; centres truncate toward zero.
[[gnu::always_inline]] inline int32_t edgeOf(const Rect& rect, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorTop: return rect.top();
    case Fw::AnchorBottom: return rect.bottom();
    case Fw::AnchorVerticalCenter: return rect.verticalCenter();
    case Fw::AnchorLeft: return rect.left();
    case Fw::AnchorRight: return rect.right();
    case Fw::AnchorHorizontalCenter: return rect.horizontalCenter();
    default: return 0;
    }
}

// The distance of a child outside HTML from the point its edge is anchored to: its margin.
[[gnu::always_inline]] inline int32_t marginDistance(const UIWidget& w, Fw::AnchorEdge anchoredEdge)
{
    switch (anchoredEdge) {
    case Fw::AnchorTop: return w.getMarginTop();
    case Fw::AnchorBottom: return w.getMarginBottom();
    case Fw::AnchorLeft: return w.getMarginLeft();
    case Fw::AnchorRight: return w.getMarginRight();
    case Fw::AnchorVerticalCenter: return w.getMarginTop() - w.getMarginBottom();
    case Fw::AnchorHorizontalCenter: return w.getMarginLeft() - w.getMarginRight();
    default: return 0;
    }
}

} // namespace

int32_t UIAnchor::computeAnchorPoint(const UIWidget& hookedWidget, const UIWidget& parentWidget) const
{
    // The parent's edges are those of its padding rectangle, scrolled by its virtual offset.
    if (&hookedWidget == &parentWidget)
        return edgeOf(parentWidget.getPaddingRect().translated(-parentWidget.getVirtualOffset()), m_hookedEdge);
    return edgeOf(hookedWidget.getRect(), m_hookedEdge);
}

bool UIAnchorGroup::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    for (const UIAnchorPtr& anchor : m_anchors) {
        if (anchor->getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor->getHookedWidgetId() == hookedWidgetId && anchor->getHookedEdge() == hookedEdge)
            return false;
        anchor->setHook(std::string(hookedWidgetId), hookedEdge);
        return true;
    }
    if (hookedWidgetId == "none")
        return false;
    m_anchors.push_back(std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge));
    return true;
}

void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    for (UIAnchorPtr& existing : m_anchors) {
        if (existing->getAnchoredEdge() == anchor->getAnchoredEdge()) {
            existing = anchor;
            return;
        }
    }
    m_anchors.push_back(anchor);
}

// --- groups -------------------------------------------------------------------------------------

UIAnchorLayout::AnchorSummary UIAnchorLayout::summarize(const UIAnchor& anchor)
{
    return {anchor.m_anchoredEdge, anchor.m_hookedEdge, anchor.m_hook, typeid(anchor) == typeid(UIAnchor)};
}

// Anchors past the summarized ones (only anchored edges outside the named six make them) are
// read from the group when placed.
void UIAnchorLayout::summarize(Entry& entry)
{
    const std::vector<UIAnchorPtr>& anchors = entry.group->getAnchors();
    for (size_t i = 0; i < anchors.size() && i < SUMMARIZED; ++i)
        entry.summaries[i] = summarize(*anchors[i]);
    entry.anchorCount = static_cast<uint32_t>(anchors.size());
}

const UIAnchorLayout::Entry* UIAnchorLayout::findEntry(const UIWidget* anchoredWidget) const
{
    // A short list is searched where it lies, which is cheaper than hashing.
    if (m_entries.size() <= SHORT_LIST) {
        for (const Entry& entry : m_entries)
            if (entry.widget.get() == anchoredWidget && anchoredWidget && !entry.dropped)
                return &entry;
        return nullptr;
    }
    const auto it = m_positions.find(anchoredWidget);
    return it == m_positions.end() ? nullptr : &m_entries[it->second];
}

bool UIAnchorLayout::findNeighbour(size_t entry, int step, const UIWidget& parent, UIWidget*& neighbour,
                                   const Entry*& neighbourEntry)
{
    // The siblings of a short list are found among the entries, whose widgets the pass reads
    // anyway, rather than through the parent's child list.
    if (m_entries.size() > SHORT_LIST)
        return false;
    if (m_childPositionsStamp != ui::g_childListChanges || m_childPositionsParent != &parent ||
        m_childPositions.size() != m_entries.size()) {
        m_childPositions.resize(m_entries.size());
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const UIWidget* child = m_entries[i].widget.get();
            // getChildIndex counts from one, and gives -1 outside any parent.
            m_childPositions[i] =
                child && child->getParent().get() == &parent ? std::max(child->getChildIndex() - 1, -1) : -1;
        }
        m_childPositionsParent = &parent;
        m_childPositionsStamp = ui::g_childListChanges;
    }
    const int32_t position = m_childPositions[entry];
    if (position < 0)
        return false;
    const int64_t wanted = int64_t{position} + step;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& candidate = m_entries[i];
        if (m_childPositions[i] == wanted && candidate.widget && !candidate.dropped) {
            neighbour = candidate.widget.get();
            neighbourEntry = &candidate;
            return true;
        }
    }
    return false;
}

UIAnchorLayout::Entry& UIAnchorLayout::ensureEntry(const UIWidgetPtr& anchoredWidget)
{
    if (Entry* entry = findEntry(anchoredWidget.get()))
        return *entry;
    m_positions.emplace(anchoredWidget.get(), static_cast<uint32_t>(m_entries.size()));
    ++m_anchorChanges;
    return m_entries.emplace_back(Entry{anchoredWidget, std::make_shared<UIAnchorGroup>()});
}

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidget* anchoredWidget) const
{
    const Entry* entry = findEntry(anchoredWidget);
    return entry ? entry->group : nullptr;
}

bool UIAnchorLayout::isPlaced(const UIWidgetPtr& anchoredWidget) const
{
    const Entry* entry = findEntry(anchoredWidget.get());
    // A pass by plan marks the entries only where it stops; groups added during it start placed.
    if (entry && m_placingByPlan && entry->planStep != NO_STEP)
        return entry->planStep < m_planNext;
    return entry && entry->placed;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;
    Entry& entry = ensureEntry(anchoredWidget);
    if (!entry.group->addAnchor(anchoredEdge, hookedWidgetId, hookedEdge))
        return;
    summarize(entry);
    ++m_anchorChanges;
    update();
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, const UIAnchorPtr& anchor)
{
    if (!anchoredWidget || !anchor)
        return;
    Entry& entry = ensureEntry(anchoredWidget);
    entry.group->addAnchor(anchor);
    summarize(entry);
    ++m_anchorChanges;
    update();
}

void UIAnchorLayout::clearAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (Entry* entry = findEntry(anchoredWidget.get())) {
        entry->group->m_anchors.clear();
        summarize(*entry);
        ++m_anchorChanges;
    }
}

bool UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (!dropAnchors(anchoredWidget))
        return false;
    update();
    return true;
}

bool UIAnchorLayout::dropAnchors(const UIWidgetPtr& anchoredWidget)
{
    const auto it = m_positions.find(anchoredWidget.get());
    if (it == m_positions.end())
        return false;
    Entry& entry = m_entries[it->second];
    m_positions.erase(it);
    ++m_anchorChanges;
    // A pass in progress walks the list by position and may be placing the child: the list is
    // compacted, and the entry released, only between passes.
    if (m_updating) {
        entry.dropped = true;
    } else {
        entry = {};
        if (m_entries.size() > 2 * m_positions.size() + 8)
            compactEntries();
    }
    return true;
}

void UIAnchorLayout::compactEntries()
{
    std::erase_if(m_entries, [](const Entry& entry) { return !entry.widget || entry.dropped; });
    ++m_anchorChanges;
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        m_positions[m_entries[i].widget.get()] = i;
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

std::vector<UIWidgetPtr> UIAnchorLayout::getAnchoredWidgets() const
{
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_positions.size());
    for (const Entry& entry : m_entries)
        if (entry.widget && !entry.dropped)
            widgets.push_back(entry.widget);
    return widgets;
}

void UIAnchorLayout::addWidget(const UIWidgetPtr&) { update(); }

// A child leaving the parent: the siblings hooked to it are placed again in one deferred pass, so
// that emptying a parent of many anchored children costs one pass, not one per child.
void UIAnchorLayout::removeWidget(const UIWidgetPtr& widget)
{
    if (dropAnchors(widget))
        updateLater();
}

// --- placement ------------------------------------------------------------------------------------

bool UIAnchorLayout::internalUpdate()
{
    if (!m_parentWidget)
        return false;
    if (m_entries.size() > m_positions.size())
        compactEntries();

    // The update holds the parent widget. Where its edges lie for its children is read once
    // for the pass: a change that the pass itself causes asks for another pass.
    UIWidget& parent = *m_parentWidget;
    const Rect parentFrame = parent.getPaddingRect().translated(-parent.getVirtualOffset());
    bool changed = false;
    m_unsettled = false;
    if (!isPlanCurrent())
        m_planUsable = buildPlan(parent);
    ui::countSiblingVisits(m_entries.size());
    if (m_planUsable) {
        if (placeByPlan(parentFrame, changed) == m_plan.size()) {
            if (m_unsettled)
                updateLater();
            return changed;
        }
        // Stopped: the general pass places the rest, from the entries it marked.
    } else {
        for (Entry& entry : m_entries) {
            entry.placed = false;
            // Placing reads each child's rectangle, margins and flags: fetching them all now
            // overlaps the misses that reading them one after another in hook order would queue.
            if (const UIWidget* widget = entry.widget.get()) {
                __builtin_prefetch(widget);
                __builtin_prefetch(reinterpret_cast<const char*>(widget) + 64);
            }
        }
    }

    // Placing a child runs its layout and scripts, which may anchor or release children, or
    // replace this layout (which then stops placing): the list is walked by position. Dropped
    // groups are skipped; groups added meanwhile start placed and wait for the pass that
    // adding them asked for.
    for (size_t i = 0; i < m_entries.size() && m_parentWidget; ++i)
        if (!m_entries[i].placed && !m_entries[i].dropped)
            changed |= updateAnchoredWidget(i, parent, parentFrame);
    if (m_entries.size() > m_positions.size())
        compactEntries();
    // The rectangles a pass gives are final unless a child's size depended on its size before:
    // then passes follow until they change nothing, as a centred child stretched to one edge
    // converges.
    if (m_unsettled)
        updateLater();
    return changed;
}

bool UIAnchorLayout::buildPlan(UIWidget& parent)
{
    m_plan.clear();
    m_planWaits.clear();
    m_planListStamp = ui::g_childListChanges;
    m_planIdStamp = ui::g_childIdChanges;
    m_planAnchorStamp = m_anchorChanges;
    const size_t count = m_entries.size();
    // Steps are numbered in 16 bits: a child and one sibling without anchors per anchor each.
    if (count * (1 + SUMMARIZED) > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
        return false;
    for (Entry& entry : m_entries) {
        entry.planStep = NO_STEP;
        const UIWidget* widget = entry.widget.get();
        if (!widget || entry.dropped || widget->getParent().get() != &parent || widget->isOnHtml() ||
            entry.anchorCount > SUMMARIZED)
            return false;
        for (size_t i = 0; i < entry.anchorCount; ++i)
            if (!entry.summaries[i].plain)
                return false;
    }

    // The general pass's walk, without placing: each child after the siblings it hooks to, in
    // the order of the entries and of their anchors.
    struct Frame
    {
        size_t entry;
        size_t nextAnchor;
        PlanStep step;
    };
    std::vector<Frame> frames;
    // The children that wait, in the order they start.
    std::vector<size_t> waiting;
    const auto start = [&](size_t index) {
        m_entries[index].placing = true;
        frames.push_back({index,
                          0,
                          {m_entries[index].widget.get(),
                           static_cast<uint16_t>(index),
                           static_cast<uint16_t>(m_plan.size()),
                           PlanStep::NO_WAIT,
                           0,
                           true,
                           {}}});
    };
    bool planned = true;
    for (size_t first = 0; first < count && planned; ++first) {
        if (m_entries[first].planStep != NO_STEP || m_entries[first].placing)
            continue;
        start(first);
        while (!frames.empty() && planned) {
            Frame& frame = frames.back();
            const Entry& entry = m_entries[frame.entry];
            if (frame.nextAnchor == entry.anchorCount) {
                m_entries[frame.entry].placing = false;
                m_entries[frame.entry].planStep = static_cast<uint32_t>(m_plan.size());
                m_plan.push_back(frame.step);
                frames.pop_back();
                continue;
            }
            const AnchorSummary summary = entry.summaries[frame.nextAnchor];
            UIWidget* hooked = nullptr;
            if (summary.hookedEdge != Fw::AnchorNone)
                hooked = summary.hook == UIAnchor::Hook::Sibling
                             ? entry.group->getAnchors()[frame.nextAnchor]->resolveHookedWidget(*entry.widget, &parent)
                             : UIAnchor::resolveHook(summary.hook, *entry.widget, parent);
            if (!hooked) {
                ++frame.nextAnchor;
                continue;
            }
            int16_t target = PlanAnchor::PARENT;
            if (hooked != &parent) {
                if (const Entry* hookedEntry = findEntry(hooked)) {
                    if (hookedEntry->placing) {
                        planned = false; // a cycle: the general pass reports and cuts it
                        break;
                    }
                    if (hookedEntry->planStep == NO_STEP) {
                        if (frame.step.wait == PlanStep::NO_WAIT) {
                            frame.step.wait = 0;
                            waiting.push_back(frame.entry);
                        }
                        start(static_cast<size_t>(hookedEntry - m_entries.data()));
                        continue;
                    }
                    target = static_cast<int16_t>(hookedEntry->planStep);
                } else {
                    target = static_cast<int16_t>(m_plan.size());
                    m_plan.push_back({hooked, 0, 0, false, {}});
                }
            }
            frame.step.anchors[frame.step.anchorCount++] = {summary.anchoredEdge, summary.hookedEdge, target};
            ++frame.nextAnchor;
        }
    }
    for (const Frame& frame : frames)
        m_entries[frame.entry].placing = false;
    if (planned && waiting.size() < PlanStep::NO_WAIT) {
        for (const size_t entry : waiting) {
            PlanStep& step = m_plan[m_entries[entry].planStep];
            step.wait = static_cast<uint8_t>(m_planWaits.size());
            m_planWaits.push_back(static_cast<uint16_t>(m_entries[entry].planStep));
        }
        return true;
    }
    m_plan.clear();
    return false;
}

void UIAnchorLayout::prefetchChildren() const
{
    if (!m_planUsable || !isPlanCurrent())
        return;
    // Placing reads each child's rectangle, margins and flags: fetching them all at once
    // overlaps the misses that reading them one after another would queue.
    for (const PlanStep& step : m_plan) {
        __builtin_prefetch(step.widget);
        __builtin_prefetch(reinterpret_cast<const char*>(step.widget) + 64);
    }
}

size_t UIAnchorLayout::placeByPlan(const Rect& parentFrame, bool& changed)
{
    const size_t entryCount = m_entries.size();
    // The steps first, then the children they place.
    const char* const steps = reinterpret_cast<const char*>(m_plan.data());
    for (size_t offset = 64; offset < m_plan.size() * sizeof(PlanStep); offset += 64)
        __builtin_prefetch(steps + offset);
    prefetchChildren();
    // The rectangles of the children that wait, taken when they start.
    absl::InlinedVector<Rect, 4> started;
    m_placingByPlan = true;
    size_t next = 0;
    m_planNext = 0;
    for (; next < m_plan.size(); ++next) {
        const PlanStep& step = m_plan[next];
        if (!step.place)
            continue;
        // Placing the children before ran their layouts and scripts.
        if (!m_parentWidget || !isPlanCurrent() || step.widget->isOnHtml())
            break;
        while (started.size() < m_planWaits.size() && m_plan[m_planWaits[started.size()]].start <= next)
            started.push_back(m_plan[m_planWaits[started.size()]].widget->getRect());
        Placement placement{step.widget, step.entry, 0,
                            step.wait == PlanStep::NO_WAIT ? step.widget->getRect() : started[step.wait]};
        for (size_t i = 0; i < step.anchorCount; ++i) {
            const PlanAnchor anchor = step.anchors[i];
            const int32_t point = edgeOf(anchor.target == PlanAnchor::PARENT
                                             ? parentFrame
                                             : m_plan[static_cast<size_t>(anchor.target)].widget->getRect(),
                                         anchor.hookedEdge);
            applyAnchor(placement, anchor.anchoredEdge, point, marginDistance(*step.widget, anchor.anchoredEdge));
        }
        // The child counts as placed while its rectangle is set, as in the general pass.
        m_planNext = next + 1;
        if (placeChild(*step.widget, placement.rect)) {
            changed = true;
            m_unsettled |= placement.unsettled;
        }
    }
    m_placingByPlan = false;
    if (next < m_plan.size()) {
        for (size_t i = 0; i < entryCount; ++i)
            m_entries[i].placed = false;
        for (size_t i = 0; i < next; ++i)
            if (m_plan[i].place)
                m_entries[m_plan[i].entry].placed = true;
    }
    return next;
}

bool UIAnchorLayout::updateAnchoredWidget(size_t first, UIWidget& parent, const Rect& parentFrame)
{
    // The chain is walked with an explicit stack, so that a long chain of hooks cannot exhaust
    // the thread's stack. One stack serves every anchor layout of the thread: a child's own
    // layout, updated while the child is placed, stacks its chain above this one.
    static thread_local std::vector<Placement> placements;
    const size_t base = placements.size();
    bool changed = false;
    m_entries[first].placing = true;
    placements.push_back(startPlacement(m_entries[first].widget.get(), first, parent));
    while (placements.size() > base) {
        bool waiting = false;
        for (;;) {
            Placement& placement = placements.back();
            // Scripts run by earlier placements may have changed the anchors: read them afresh.
            const Entry& entry = m_entries[placement.entry];
            const size_t index = placement.nextAnchor;
            if (index >= entry.anchorCount)
                break;
            const std::vector<UIAnchorPtr>& anchors = entry.group->getAnchors(); // read only when needed
            const AnchorSummary summary = index < SUMMARIZED ? entry.summaries[index] : summarize(*anchors[index]);
            if (summary.hookedEdge == Fw::AnchorNone) {
                ++placement.nextAnchor;
                continue;
            }

            const UIWidget& widget = *placement.widget;
            // An absolutely positioned child on HTML hooks the edges of its set offsets to its
            // containing block.
            UIWidgetPtr containingBlock;
            if (placement.html && widget.getPositionType() == css::Position::Absolute &&
                isOffsetEdgeSet(widget, summary.anchoredEdge))
                containingBlock = widget.getHtmlContainingBlock();
            UIWidget& hookParent = containingBlock ? *containingBlock : parent;
            UIWidget* hooked = nullptr;
            const Entry* hookedEntry = nullptr;
            bool entryKnown = false;
            if (!summary.plain || summary.hook == UIAnchor::Hook::Sibling)
                hooked = anchors[index]->resolveHookedWidget(widget, &hookParent);
            else if ((summary.hook == UIAnchor::Hook::Parent || &hookParent != &parent ||
                      !findNeighbour(placement.entry, summary.hook == UIAnchor::Hook::Next ? 1 : -1, parent, hooked,
                                     hookedEntry)))
                hooked = UIAnchor::resolveHook(summary.hook, widget, hookParent);
            else
                entryKnown = true;
            if (hooked && hooked != &parent) {
                if (!entryKnown)
                    hookedEntry = findEntry(hooked);
                if (hookedEntry && !hookedEntry->placed) {
                    if (!hookedEntry->placing) {
                        // The hooked sibling goes first; this anchor is taken up again after it.
                        const size_t hookedIndex = static_cast<size_t>(hookedEntry - m_entries.data());
                        m_entries[hookedIndex].placing = true;
                        placements.push_back(startPlacement(hooked, hookedIndex, parent));
                        waiting = true;
                        break;
                    }
                    // Back at a child that waits for this chain: the anchor that closes the
                    // cycle is cut. Its edge keeps the child's current place, so the next pass
                    // gives the same rectangles instead of moving the chain again.
                    g_logger.error(
                        "child '{}' of parent widget '{}' is recursively anchored to itself, please fix this",
                        hooked->getId(), parent.getId());
                    hooked = nullptr;
                }
            }
            if (hooked) {
                int32_t point = 0;
                if (!summary.plain)
                    point = anchors[index]->computeAnchorPoint(*hooked, hookParent);
                else if (hooked == &parent)
                    point = edgeOf(parentFrame, summary.hookedEdge);
                else if (hooked == &hookParent)
                    point = edgeOf(hookParent.getPaddingRect().translated(-hookParent.getVirtualOffset()),
                                   summary.hookedEdge);
                else
                    point = edgeOf(hooked->getRect(), summary.hookedEdge);
                const int32_t d = anchorDistance(placement, summary.anchoredEdge, summary.hookedEdge, hooked,
                                                 hookParent, hooked == &hookParent);
                applyAnchor(placement, summary.anchoredEdge, point, d);
            }
            ++placement.nextAnchor;
        }
        if (waiting)
            continue;

        const Placement placed = placements.back();
        placements.pop_back();
        m_entries[placed.entry].placing = false;
        m_entries[placed.entry].placed = true;
        if (placeChild(*placed.widget, placed.rect)) {
            changed = true;
            m_unsettled |= placed.unsettled;
        }
    }
    return changed;
}

void UIAnchorLayout::placeNow(const UIWidgetPtr& anchoredWidget)
{
    if (!m_parentWidget || m_updating || m_updateDisabled > 0)
        return;
    const Entry* entry = findEntry(anchoredWidget.get());
    if (!entry || entry->dropped)
        return;
    // Between passes every group counts as placed, so only this child moves.
    const UILayoutPtr self = static_self_cast<UILayout>();
    const UIWidgetPtr parent = m_parentWidget;
    m_updating = true;
    updateAnchoredWidget(static_cast<size_t>(entry - m_entries.data()), *parent,
                         parent->getPaddingRect().translated(-parent->getVirtualOffset()));
    m_updating = false;
}

UIAnchorLayout::Placement UIAnchorLayout::startPlacement(UIWidget* widget, size_t entry, const UIWidget& parent)
{
    Placement placement{widget, entry, 0, widget->getRect()};
    if (!widget->isOnHtml())
        return placement;
    placement.html = true;
    const auto isInline = [](const UIWidget& w) {
        return w.getDisplay() == DisplayInline || w.getDisplay() == DisplayInlineBlock;
    };
    if (!isInline(*widget))
        return placement;
    const UIWidgetList& siblings = parent.getChildren();
    const int64_t index = int64_t{widget->getChildIndex()} - 1;
    if (index < 0 || index >= static_cast<int64_t>(siblings.size()) ||
        siblings[static_cast<size_t>(index)].get() != widget)
        return placement;
    const UIWidget* previous = index > 0 ? siblings[static_cast<size_t>(index - 1)].get() : nullptr;
    const bool trackTop = !previous || previous->getDisplay() == DisplayBlock;
    const bool trackWidth =
        (parent.getTextAlign() == Fw::AlignCenter || parent.getJustifyItems() == css::JustifyItems::Center) &&
        (!previous || !isInline(*previous));
    if (trackTop)
        placement.lineTopMargin = widget->getDisplay() == DisplayInlineBlock ? widget->getMarginTop() : 0;
    if (trackWidth)
        placement.lineWidth = (widget->getPaddingLeft() + widget->getPaddingRight()) / 2;
    if (!trackTop && !trackWidth)
        return placement;
    for (size_t i = static_cast<size_t>(index) + 1; i < siblings.size(); ++i) {
        const UIWidget& sibling = *siblings[i];
        if (!sibling.isInDocumentFlow() || sibling.getPositionType() == css::Position::Absolute || !isInline(sibling))
            break;
        // Summed in 64 bits and kept within 32: extreme sizes cannot overflow.
        if (trackWidth)
            placement.lineWidth = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{placement.lineWidth} + sibling.getPaddingLeft() +
                                        sibling.getPaddingRight() + sibling.getMarginLeft() + sibling.getWidth(),
                                    std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (trackTop && sibling.getDisplay() == DisplayInlineBlock)
            placement.lineTopMargin = std::max(placement.lineTopMargin, sibling.getMarginTop());
    }
    return placement;
}

bool UIAnchorLayout::isOffsetEdgeSet(const UIWidget& widget, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorTop: return widget.getHtmlOffset(HtmlSide::Top).isSet;
    case Fw::AnchorBottom: return widget.getHtmlOffset(HtmlSide::Bottom).isSet;
    case Fw::AnchorLeft: return widget.getHtmlOffset(HtmlSide::Left).isSet;
    case Fw::AnchorRight: return widget.getHtmlOffset(HtmlSide::Right).isSet;
    default: return false;
    }
}

namespace {

// Block margins meeting: the larger when both are positive, else their sum.
int32_t collapse(int32_t a, int32_t b) { return a > 0 && b > 0 ? std::max(a, b) : a + b; }

int32_t offsetValue(const UIWidget& widget, HtmlSide side) { return widget.getHtmlOffset(side).value; }

} // namespace

int32_t UIAnchorLayout::anchorDistance(const Placement& placement, Fw::AnchorEdge anchoredEdge,
                                       Fw::AnchorEdge hookedEdge, const UIWidget* hooked, const UIWidget& hookParent,
                                       bool hookedIsParent)
{
    const UIWidget& w = *placement.widget;
    if (!placement.html)
        return marginDistance(w, anchoredEdge);

    const UIWidget& h = *hooked;
    const css::Position position = w.getPositionType();
    const bool positioned = position != css::Position::Static;
    // The offsets of an absolute box reach its margins in the layout pass; a relative box
    // moves by its offsets here.
    const bool relative = position == css::Position::Relative;
    const bool isInline = w.getDisplay() == DisplayInline || w.getDisplay() == DisplayInlineBlock;
    const bool floats = w.getFloatType() != css::Float::None;
    const bool edgesDiffer = anchoredEdge != hookedEdge;
    const uint8_t parentDisplay = hookParent.getDisplay();
    const bool flexItem = hookedIsParent && (parentDisplay == DisplayFlex || parentDisplay == DisplayInlineFlex) &&
                          position != css::Position::Absolute;
    int32_t d = 0;
    switch (anchoredEdge) {
    case Fw::AnchorTop:
        if (flexItem)
            return w.getHtmlFlexPosition().y - hookParent.getPaddingTop();
        d = w.getMarginTop();
        if (!hookedIsParent) {
            if (isInline)
                d = placement.lineTopMargin;
            else if (floats)
                d = w.getMarginTop() - h.getMarginTop();
            else if (h.getDisplay() == DisplayBlock)
                d = collapse(w.getMarginTop(), h.getMarginBottom());
            if (h.getPositionType() == css::Position::Relative)
                d -= offsetValue(h, HtmlSide::Top);
        } else if (isInline) {
            d = placement.lineTopMargin;
        }
        if (isInline)
            d += w.getHtmlLineHeight().value - h.getHtmlLineHeight().value;
        if (positioned && w.getHtmlOffset(HtmlSide::Top).isSet) {
            d -= h.getPaddingTop();
            if (relative)
                d += offsetValue(w, HtmlSide::Top);
        }
        return d + (edgesDiffer ? 1 : 0);
    case Fw::AnchorBottom:
        d = w.getMarginBottom();
        if (!hookedIsParent) {
            if (floats)
                d = w.getMarginBottom() - h.getMarginBottom();
            else if (w.getDisplay() == DisplayInline)
                d = 0;
            else if (h.getDisplay() == DisplayBlock)
                d = collapse(w.getMarginBottom(), h.getMarginTop());
            if (h.getPositionType() == css::Position::Relative)
                d += offsetValue(h, HtmlSide::Bottom);
        }
        if (position == css::Position::Absolute && w.getHtmlOffset(HtmlSide::Bottom).isSet)
            d -= h.getPaddingBottom();
        if (relative && !w.getHtmlOffset(HtmlSide::Top).isSet)
            d += offsetValue(w, HtmlSide::Bottom);
        return d + (edgesDiffer ? 1 : 0);
    case Fw::AnchorLeft:
        if (flexItem)
            return w.getHtmlFlexPosition().x - hookParent.getPaddingLeft();
        d = w.getMarginLeft();
        if (!hookedIsParent && (h.getDisplay() == DisplayInline || h.getDisplay() == DisplayInlineBlock))
            d += h.getMarginRight();
        if (positioned && w.getHtmlOffset(HtmlSide::Left).isSet) {
            d -= h.getPaddingLeft();
            if (relative)
                d += offsetValue(w, HtmlSide::Left);
        }
        return d + (edgesDiffer ? 1 : 0);
    case Fw::AnchorRight:
        d = w.getMarginRight();
        if (position == css::Position::Absolute && w.getHtmlOffset(HtmlSide::Right).isSet)
            d -= h.getPaddingRight();
        if (relative && !w.getHtmlOffset(HtmlSide::Left).isSet)
            d += offsetValue(w, HtmlSide::Right);
        return d + (edgesDiffer ? 1 : 0);
    case Fw::AnchorVerticalCenter: return w.getMarginTop() - w.getMarginBottom();
    case Fw::AnchorHorizontalCenter:
        if (placement.lineWidth > 0)
            return -(placement.lineWidth / 2);
        return w.getMarginLeft() - w.getMarginRight();
    default: return 0;
    }
}

void UIAnchorLayout::applyAnchor(Placement& placement, Fw::AnchorEdge anchoredEdge, int32_t point, int32_t d)
{
    Rect& r = placement.rect;
    // The first anchor on an axis moves the rectangle, a second one on the same axis stretches it.
    switch (anchoredEdge) {
    case Fw::AnchorTop: {
        const int32_t top = point + d;
        if (!placement.verticalMoved)
            r.y2 += top - r.y1;
        r.y1 = top;
        placement.verticalMoved = true;
        placement.unsettled |= placement.verticalCentred;
        break;
    }
    case Fw::AnchorBottom: {
        const int32_t bottom = point - d;
        if (!placement.verticalMoved)
            r.y1 += bottom - r.y2;
        r.y2 = bottom;
        placement.verticalMoved = true;
        placement.unsettled |= placement.verticalCentred;
        break;
    }
    case Fw::AnchorLeft: {
        const int32_t left = point + d;
        if (!placement.horizontalMoved)
            r.x2 += left - r.x1;
        r.x1 = left;
        placement.horizontalMoved = true;
        placement.unsettled |= placement.horizontalCentred;
        break;
    }
    case Fw::AnchorRight: {
        const int32_t right = point - d;
        if (!placement.horizontalMoved)
            r.x1 += right - r.x2;
        r.x2 = right;
        placement.horizontalMoved = true;
        placement.unsettled |= placement.horizontalCentred;
        break;
    }
    case Fw::AnchorVerticalCenter: {
        const int32_t span = r.y2 - r.y1;
        r.y1 = point + d - span / 2;
        r.y2 = r.y1 + span;
        placement.verticalMoved = true;
        placement.verticalCentred = true;
        break;
    }
    case Fw::AnchorHorizontalCenter: {
        const int32_t span = r.x2 - r.x1;
        r.x1 = point + d - span / 2;
        r.x2 = r.x1 + span;
        placement.horizontalMoved = true;
        placement.horizontalCentred = true;
        break;
    }
    default: break;
    }
}
