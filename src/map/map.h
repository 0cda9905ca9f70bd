#pragma once

#include <memory>
#include <vector>

#include "game/position.h"

class AnimatedText;
class StaticText;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using StaticTextPtr = std::shared_ptr<StaticText>;

// Stand-in for the map until it is built: only its lists of speech and floating texts.
// The lists change on the map-draw thread (g_drawDispatcher) only.
class Map
{
public:
    // Posted to g_drawDispatcher: the text joins a speech text of the same speaker and mode at
    // that position, or is placed there.
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    // Posted to g_drawDispatcher: the text merges into a floating text at that position, or is
    // placed there, stacked below a young one, and starts its life.
    void addAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    // Take the first entry that is the same object off its list.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);
    void cleanTexts();

    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }

private:
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<AnimatedTextPtr> m_animatedTexts;
};

extern Map g_map;
