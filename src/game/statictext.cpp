/*
 * Collects consecutive messages from one speaker in one speak mode into a deque and lays them out,
 * under a mode-dependent header and colour, as one wrapped cached text. addMessage computes each
 * message's lifetime and calls compose. scheduleUpdate keeps a single pending dispatcher event
 * timed for the front message. Each time that event fires, update drops the front message and
 * either recomposes and reschedules or, once the deque is empty, queues the text's removal from
 * the map. drawText only reads the cached text and colour.
 */
#include "game/statictext.h"

#include <algorithm>

#include "core/clock.h"
#include "core/event.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/math.h"
#include "game/frameloop.h"
#include "game/gameconfig.h"
#include "graphics/fontmanager.h"
#include "map/map.h"

namespace {

// Speak modes with their own header or colour.
enum : uint8_t
{
    ModeSay = 1,
    ModeWhisper = 2,
    ModeYell = 3,
    ModeSpell = 9,
    ModeNpcFrom = 10,
    ModeBarkLow = 34,
    ModeBarkLoud = 35,
    ModeMonsterYell = 43,
    ModeMonsterSay = 44,
    ModeNpcFromStartBlock = 51,
};

// Loud modes get double the display time in addMessage.
bool isLoud(uint8_t mode) { return mode == ModeYell || mode == ModeBarkLoud || mode == ModeMonsterYell; }

} // namespace

StaticText::StaticText()
{
    // Before the game configuration has loaded its fonts the slot is empty: take the default.
    const BitmapFontPtr& font = g_gameConfig.getStaticTextFont();
    m_cachedText.setFont(font ? font : g_fonts.getDefaultFont());
    m_cachedText.setAlign(Fw::AlignCenter);
}

StaticText::~StaticText() = default;

bool StaticText::addMessage(const std::string& name, uint8_t mode, const std::string& text)
{
    // The first message fixes the speaker and mode; any later one that differs is refused.
    if (!m_messages.empty() && (name != m_name || mode != m_mode))
        return false;
    if (m_messages.empty()) {
        m_name = name;
        m_mode = mode;
    }

    // The pending event was timed for the front message just dropped, so it is cancelled and
    // cleared, letting the check below schedule for the new front.
    if (m_messages.size() >= MAX_MESSAGES) {
        m_messages.pop_front();
        if (const auto pending = m_updateEvent.lock())
            pending->cancel();
        m_updateEvent.reset();
    }

    // Computed in 64 bits so a long text cannot overflow the product. With a per-character value
    // of 75 and a minimum of 3000, a 20-character text gives 1500, so 3000 is used.
    const int64_t perCharacter =
        int64_t{g_gameConfig.getStaticDurationPerCharacter()} * static_cast<int64_t>(text.size());
    auto duration = static_cast<int32_t>(std::max<int64_t>(perCharacter, g_gameConfig.getMinStaticTextDuration()));
    // A yell of 3000 becomes 6000, halved back to 3000 when frame optimisation is on.
    if (isLoud(mode))
        duration *= 2;
    if (frameloop::mustOptimize())
        duration /= 2;

    m_messages.push_back({text, g_clock.millis() + duration});
    compose();
    // An existing pending event already targets the front message, so one is scheduled only when
    // none is pending.
    if (m_updateEvent.expired())
        scheduleUpdate();
    return true;
}

void StaticText::setFont(const std::string& fontName) { m_cachedText.setFont(g_fonts.getFont(fontName)); }

void StaticText::compose()
{
    std::string text;
    switch (m_mode) {
    case ModeSay:
    case ModeWhisper:
    case ModeYell:
        text = m_name + (m_mode == ModeSay ? " says:\n" : m_mode == ModeWhisper ? " whispers:\n" : " yells:\n");
        m_color = Color(239, 239, 0);
        break;
    case ModeSpell:
    case ModeBarkLow:
    case ModeBarkLoud:
    case ModeMonsterYell:
    case ModeMonsterSay: m_color = Color(254, 101, 0); break;
    case ModeNpcFrom:
    case ModeNpcFromStartBlock:
        text = m_name + " says:\n";
        m_color = Color(95, 247, 247);
        break;
    // An unknown mode gets no header and keeps whatever colour was last set.
    default: g_logger.warning("Unknown speak type: {}", m_mode); break;
    }
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += m_messages[i].text;
    }

    // setText clears m_composed, so after it the next compose always lays the text out again.
    if (text == m_composed)
        return;
    m_composed = text;
    if (const BitmapFontPtr& font = m_cachedText.getFont())
        text = font->wrapText(text, WRAP_WIDTH, TextWrapOptions());
    m_cachedText.setText(text);
}

void StaticText::scheduleUpdate()
{
    if (m_messages.empty())
        return;
    const auto delay = static_cast<int32_t>(std::max<int64_t>(0, m_messages.front().expiry - g_clock.millis()));
    // The lambda holds a strong reference, keeping the text alive until the event runs or is
    // cancelled.
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self = static_self_cast<StaticText>()] {
            // Clears the handle of the event now running, so it does not count as pending.
            self->m_updateEvent.reset();
            self->update();
        },
        delay);
}

void StaticText::update()
{
    if (m_messages.empty())
        return;
    m_messages.pop_front();
    if (m_messages.empty()) {
        // The lambda's reference keeps the text alive until the draw thread removes it between map
        // draws.
        g_drawDispatcher.addEvent([self = static_self_cast<StaticText>()] { g_map.removeStaticText(self); });
        return;
    }
    compose();
    scheduleUpdate();
}

void StaticText::drawText(const Point& point, const Rect& parentRect)
{
    const Size size = m_cachedText.getTextSize();
    const float scale = frameloop::textScale(frameloop::settings().getStaticTextScale());
    // Centred on point.x, then shifted right by 20/scale; the bottom edge sits at point.y +
    // 5/scale. At scale 1, a width of 100 and point.x 400 give left 370.
    Rect rect(point.x - size.width() / 2 + stdext::truncated(20 / scale),
              point.y + stdext::truncated(5 / scale) - size.height(), size.width(), size.height());

    // Clamping runs right, bottom, left, top in that order, so for a bubble wider or taller than
    // the parent the left or top edge wins.
    if (scale == 1.f && (size.width() != 0 || size.height() != 0) && parentRect.isValid()) {
        if (rect.right() > parentRect.right())
            rect.translate(parentRect.right() - rect.right(), 0);
        if (rect.bottom() > parentRect.bottom())
            rect.translate(0, parentRect.bottom() - rect.bottom());
        if (rect.left() < parentRect.left())
            rect.translate(parentRect.left() - rect.left(), 0);
        if (rect.top() < parentRect.top())
            rect.translate(0, parentRect.top() - rect.top());
    }
    m_cachedText.draw(rect, m_color);
}
