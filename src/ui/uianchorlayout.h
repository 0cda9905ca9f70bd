#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/btree_map.h>
#include <absl/container/flat_hash_map.h>

#include "ui/uiconst.h"
#include "ui/uilayout.h"

// One edge constraint of a child: its anchored edge sits on the hooked edge of the widget
// named by the hooked id ("parent", "next", "prev" or a sibling's id). A hooked edge of none
// marks a removed anchor.
class UIAnchor : public std::enable_shared_from_this<UIAnchor>
{
public:
    UIAnchor(Fw::AnchorEdge anchoredEdge, std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
        : m_anchoredEdge(anchoredEdge), m_hookedEdge(hookedEdge), m_hookedWidgetId(std::move(hookedWidgetId))
    {
    }
    virtual ~UIAnchor() = default;

    Fw::AnchorEdge getAnchoredEdge() const { return m_anchoredEdge; }
    Fw::AnchorEdge getHookedEdge() const { return m_hookedEdge; }
    const std::string& getHookedWidgetId() const { return m_hookedWidgetId; }
    void setHook(std::string hookedWidgetId, Fw::AnchorEdge hookedEdge)
    {
        m_hookedWidgetId = std::move(hookedWidgetId);
        m_hookedEdge = hookedEdge;
    }

protected:
    Fw::AnchorEdge m_anchoredEdge;
    Fw::AnchorEdge m_hookedEdge;
    std::string m_hookedWidgetId;
};

// The anchors of one child, at most one per anchored edge, in the order they were added.
class UIAnchorGroup : public std::enable_shared_from_this<UIAnchorGroup>
{
public:
    // Adds or re-hooks the anchor of the edge; true when anything changed. A hooked id of
    // "none" re-hooks an existing anchor but creates none.
    bool addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    const std::vector<UIAnchorPtr>& getAnchors() const { return m_anchors; }
    void clearAnchors() { m_anchors.clear(); }

    // Set once the child has been placed in the current pass.
    bool isUpdated() const { return m_updated; }
    void setUpdated(bool updated) { m_updated = updated; }

private:
    std::vector<UIAnchorPtr> m_anchors;
    bool m_updated = true;
};

// The default layout of a widget with children: places each child by its anchors.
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
    // Horizontal centre, then vertical centre, on those of the hooked widget.
    void centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);
    // Left, right, top and bottom on those of the hooked widget.
    void fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId);

    // The child's group, or null.
    UIAnchorGroupPtr getAnchorGroup(const UIWidgetPtr& anchoredWidget) const;
    bool hasAnchors(const UIWidgetPtr& anchoredWidget) const { return getAnchorGroup(anchoredWidget) != nullptr; }
    // The children with groups, in the order they were first anchored.
    std::vector<UIWidgetPtr> getAnchoredWidgets() const;

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIAnchorLayout() const override { return true; }

protected:
    bool internalUpdate() override;

private:
    struct Entry
    {
        UIWidgetPtr widget;
        UIAnchorGroupPtr group;
    };
    // Groups by the order their children were first anchored, so that passes visit them in
    // a stable order; the hash map finds a child's entry by address.
    absl::btree_map<uint64_t, Entry> m_groups;
    absl::flat_hash_map<const UIWidget*, uint64_t> m_groupOrder;
    uint64_t m_nextOrder = 0;
};
