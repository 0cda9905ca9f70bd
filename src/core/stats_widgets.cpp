/*
 * Tracks live widgets and builds a text report of object counts. addWidget and removeWidget keep
 * the set of live widgets and bump the created and destroyed counters. getWidgetsInfo first walks
 * the widget tree from the inspector's root and marks each widget it reaches. It then groups every
 * live widget by its source text, separately counting those the walk never reached. The report
 * gives the counters, the large branches of the tree down to a depth limit, and the biggest source
 * groups. Each inspector callback is optional and is checked before it is called.
 */
#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/stats.h"

// Each call raises the created counter, which getWidgetsInfo pairs with the destroyed counter to
// report live = created - destroyed.
void Stats::addWidget(UIWidget* widget)
{
    m_widgets.insert(widget);
    bump(m_widgetsCreated);
}

void Stats::removeWidget(UIWidget* widget)
{
    m_widgets.erase(widget);
    bump(m_widgetsDestroyed);
}

namespace {

// `descendants` counts every widget below this one in the built tree, not only direct children,
// and printActive uses it as the size of the branch.
struct WidgetNode
{
    UIWidget* widget;
    int descendants = 0;
    std::vector<WidgetNode> children;
};

// Number of live widgets sharing one source text, and the sum of their use counts.
struct SourceCount
{
    int widgets = 0;
    int64_t useCount = 0;
};

// Depth-first recursion sharing `counted` across the whole walk. A widget reached through two
// parents is placed under the first one only, and on return `counted` holds every widget of the
// tree, which getWidgetsInfo uses to find detached widgets.
WidgetNode buildTree(UIWidget* widget, const StatsWidgetInspector& inspector, absl::flat_hash_set<UIWidget*>& counted)
{
    WidgetNode node{widget};
    counted.insert(widget);
    for (UIWidget* child : inspector.children(widget)) {
        // A widget reached twice would loop forever on a cycle; count it once.
        if (!child || counted.contains(child))
            continue;
        node.children.push_back(buildTree(child, inspector, counted));
        // Example: a child with 3 descendants of its own adds 4 to this node.
        node.descendants += 1 + node.children.back().descendants;
    }
    return node;
}

void printActive(std::string& out, const WidgetNode& node, int depth, int limit, const StatsWidgetInspector& inspector)
{
    // The root is depth 0, so limit 2 prints the root and its children only. A node with fewer
    // than 50 descendants is skipped together with its whole branch.
    if (depth >= limit || node.descendants < 50)
        return;
    fmt::format_to(std::back_inserter(out), "{}{}|{}\n", std::string(depth, '-'), inspector.id(node.widget),
                   node.descendants);
    for (const WidgetNode& child : node.children)
        printActive(out, child, depth + 1, limit, inspector);
}

// Keeps sources with strictly more than `minimum` widgets and orders them by widget count, largest
// first. Ties keep the map's alphabetical order because the sort is stable. At most `limit` lines
// are printed, and a negative limit prints none.
void printSources(std::string& out, const std::map<std::string, SourceCount>& sources, int minimum, int limit)
{
    // Pointers to the map keys avoid copying the strings; they stay valid because the map is not
    // changed while they are used.
    std::vector<std::pair<const std::string*, SourceCount>> sorted;
    for (const auto& [source, count] : sources) {
        if (count.widgets > minimum)
            sorted.emplace_back(&source, count);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.widgets > b.second.widgets; });
    if (static_cast<int>(sorted.size()) > limit)
        sorted.resize(std::max(limit, 0));
    for (const auto& [source, count] : sorted)
        fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", *source, count.widgets, count.useCount);
}

} // namespace

std::string Stats::getWidgetsInfo(int limit, bool pretty)
{
    absl::flat_hash_set<UIWidget*> counted;
    std::optional<WidgetNode> tree;
    UIWidget* root = m_inspector.root ? m_inspector.root() : nullptr;
    if (root && m_inspector.children)
        tree = buildTree(root, m_inspector, counted);

    std::map<std::string, SourceCount> all, detached;
    int detachedWidgets = 0;
    for (UIWidget* widget : m_widgets) {
        // Without a source callback, every widget falls under the empty source key.
        const std::string source = m_inspector.source ? m_inspector.source(widget) : std::string();
        const int useCount = m_inspector.useCount ? m_inspector.useCount(widget) : 0;
        all[source].widgets++;
        all[source].useCount += useCount;
        // A widget the tree walk did not reach counts as detached. Without a root or a children
        // callback, `counted` stays empty and every live widget is detached.
        if (!counted.contains(widget)) {
            ++detachedWidgets;
            detached[source].widgets++;
            detached[source].useCount += useCount;
        }
    }

    std::string out;
    auto it = std::back_inserter(out);
    const auto load = [](const std::atomic<int32_t>& value) { return value.load(std::memory_order_relaxed); };
    const int widgetsCreated = load(m_widgetsCreated), widgetsDestroyed = load(m_widgetsDestroyed);
    const auto counterLine = [&](std::string_view label, int created, int destroyed) {
        if (pretty)
            fmt::format_to(it, "{}: {} ({}/{})\n", label, created - destroyed, destroyed, created);
        else
            fmt::format_to(it, "{}|{}|{}\n", created - destroyed, destroyed, created);
    };
    // Live, destroyed, created, then detached: 15 created, 3 destroyed and 2 detached give
    // "Widgets: 12 (3/15/2)".
    if (pretty)
        fmt::format_to(it, "Widgets: {} ({}/{}/{})\n", widgetsCreated - widgetsDestroyed, widgetsDestroyed,
                       widgetsCreated, detachedWidgets);
    else
        fmt::format_to(it, "{}|{}|{}|{}\n", widgetsCreated - widgetsDestroyed, widgetsDestroyed, widgetsCreated,
                       detachedWidgets);
    counterLine("Textures", load(m_texturesCreated), load(m_texturesDestroyed));
    counterLine("Creatures", load(m_creaturesCreated), load(m_creaturesDestroyed));
    counterLine("Things", getThingsCreated(), getThingsDestroyed());

    out += "Active widgets (Widget|Childerns)\n";
    if (tree && m_inspector.id)
        printActive(out, *tree, 0, limit, m_inspector);

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    // Only sources with more than 20 widgets are listed. The unused list passes -1, so every
    // source with at least one detached widget appears.
    printSources(out, all, 20, limit);
    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    printSources(out, detached, -1, limit);
    return out;
}
