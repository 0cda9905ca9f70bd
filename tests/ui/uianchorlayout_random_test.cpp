/*
 * Drives fifty children through 2000 random edits. A fixed seed makes any failure replay the same
 * steps. Each step either drops all of a child's anchors, removes one edge, changes a margin, or
 * adds an anchor. After each step, both the deferred work and one more explicit pass must log
 * nothing but cycle reports.
 */
#include <random>

#include "support/printers.h"
#include "ui/uianchorlayout.h"
#include "uitest.h"

// Fifty siblings anchored to each other and to their parent at random, cycles, missing ids and
// removed anchors included. After every change, once the deferred passes have run, every
// anchored child was placed by the last pass, and one more pass moves nothing.
using RandomAnchors = UITest;

TEST_F(RandomAnchors, SettleInOnePass)
{
    constexpr int CHILDREN = 50;
    constexpr int STEPS = 2000;
    std::mt19937 rng(20240611);
    const auto random = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };

    const UIWidgetPtr parent = create("parent");
    parent->setRect(Rect(0, 0, 800, 600));
    parent->setPadding(7);
    std::vector<UIWidgetPtr> children;
    for (int i = 0; i < CHILDREN; ++i) {
        const UIWidgetPtr child = create("c" + std::to_string(i));
        parent->addChild(child);
        child->setRect(Rect(random(0, 700), random(0, 500), random(1, 90), random(1, 90)));
        child->setMargin(random(-3, 3));
        children.push_back(child);
    }
    const auto layout = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());
    ASSERT_TRUE(layout && layout->isUIAnchorLayout());

    // One draw in ten each hooks the parent, "next", "prev" and an id no widget holds. The other
    // six in ten name a random child, which may be the anchoring child itself.
    const auto hookedId = [&]() -> std::string {
        switch (random(0, 9)) {
        case 0: return "parent";
        case 1: return "next";
        case 2: return "prev";
        case 3: return "missing";
        default: return "c" + std::to_string(random(0, CHILDREN - 1));
        }
    };
    int cycles = 0;
    // An ASSERT inside the lambda returns only from the lambda, so the loop checks HasFatalFailure
    // after each call. Clearing the history makes the next call see only new entries.
    const auto onlyCycleErrors = [&](int step) {
        for (const LogMessage& m : g_logger.history()) {
            if (m.level >= Fw::LogWarning) {
                ASSERT_NE(m.message.find("is recursively anchored to itself"), std::string::npos)
                    << "step " << step << ": " << m.message;
                ++cycles;
            }
        }
        g_logger.clearHistory();
    };

    for (int step = 0; step < STEPS; ++step) {
        const UIWidgetPtr& child = children[static_cast<size_t>(random(0, CHILDREN - 1))];
        // Kinds 0, 1 and 2 each come up one time in twenty; the remaining seventeen add or replace
        // an anchor. The anchored edge is drawn from 1 to 6, the hooked edge from 0 to 6.
        const int kind = random(0, 19);
        if (kind == 0)
            child->breakAnchors();
        else if (kind == 1)
            child->removeAnchor(static_cast<Fw::AnchorEdge>(random(1, 6)));
        else if (kind == 2)
            child->setMarginLeft(random(-5, 5));
        else
            child->addAnchor(static_cast<Fw::AnchorEdge>(random(1, 6)), hookedId(),
                             static_cast<Fw::AnchorEdge>(random(0, 6)));
        poll();
        onlyCycleErrors(step);
        if (HasFatalFailure())
            return;

        for (const UIWidgetPtr& c : children) {
            if (layout->hasAnchors(c)) {
                ASSERT_TRUE(layout->isPlaced(c)) << "step " << step << ": " << c->getId() << " was not placed";
            }
        }

        std::vector<Rect> before;
        for (const UIWidgetPtr& c : children)
            before.push_back(c->getRect());
        // update() runs a pass at once; comparing against the saved rectangles shows that the
        // earlier passes reached a fixed point.
        layout->update();
        for (size_t i = 0; i < children.size(); ++i)
            ASSERT_EQ(children[i]->getRect(), before[i])
                << "step " << step << ": another pass moved " << children[i]->getId();
        // Work that the explicit pass queued may log again, so it is held to the same rule.
        poll();
        onlyCycleErrors(step);
        if (HasFatalFailure())
            return;
    }
    // Guards the random mix itself: a run without any cycle would leave cycle cutting untested.
    EXPECT_GT(cycles, 0) << "the anchors formed no cycle";
}
