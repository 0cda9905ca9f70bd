/*
 * Keeps a floating text that rises and fades with its age and can absorb a newer number by adding
 * it to its own. The constructor builds the cached text. onAppear restarts the clock and schedules
 * the text's removal from g_map. merge adds a second numeric text into this one while this one is
 * young. drawText works out the position and alpha from the age on every frame, and all three of
 * these methods measure age from m_startTime.
 */
#include "game/animatedtext.h"

#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/stdext/math.h"
#include "game/const.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/redraw.h"
#include "map/map.h"

namespace {

// Texts merge only while the receiving one is younger than this part of the duration.
constexpr double MERGE_WINDOW_DIVISOR = 2.5;

// A text of the characters "-0123456789" with at most one minus sign reads as its leading
// number ("" and "-" as 0); any other text, or a number past 64 bits, is not a number.
std::optional<int64_t> readNumber(std::string_view text)
{
    if (text.find_first_not_of("-0123456789") != std::string_view::npos)
        return std::nullopt;
    const size_t minus = text.find('-');
    if (minus != std::string_view::npos && text.find('-', minus + 1) != std::string_view::npos)
        return std::nullopt;

    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    // Stops the number at a trailing minus: "12-3" gives end 2 and reads 12, and "-5" gives end 1
    // and reads -5. An npos from find is cut down to the size of the digits.
    const size_t end = std::min(digits.find('-'), digits.size());
    if (end == 0)
        return 0;
    // Read with the sign, so that the most negative number fits too.
    const std::string_view number = text.substr(0, end + (negative ? 1 : 0));
    int64_t value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports result_out_of_range past 64 bits, and that case ends here as not a
    // number.
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return std::nullopt;
    return value;
}

} // namespace

AnimatedText::AnimatedText(const std::string& text, int colorIndex)
    : m_color(Color::fromPaletteIndex(colorIndex, 1.f)), m_startTime(g_clock.millis())
{
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setAlign(Fw::AlignLeft);
    m_cachedText.setText(text);
}

AnimatedText::~AnimatedText() = default;

void AnimatedText::onAppear()
{
    m_startTime = g_clock.millis();
    int duration = g_gameConfig.getAnimatedTextDuration();
    if (frameloop::mustOptimize())
        duration /= 2;
    // drawText still measures age against the full duration, so with the halved delay the text is
    // removed mid-rise, before it fades.
    g_drawDispatcher.scheduleCallback([self = static_self_cast<AnimatedText>()] { g_map.removeAnimatedText(self); },
                                      duration);
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if (!other || other->m_color != m_color || other->m_cachedText.getFont() != m_cachedText.getFont())
        return false;
    // With a 1000 ms duration the window is 400 ms. The window uses the full duration even when
    // onAppear halved the text's life.
    const double window = g_gameConfig.getAnimatedTextDuration() / MERGE_WINDOW_DIVISOR;
    if (static_cast<double>(g_clock.millis() - m_startTime) > window)
        return false;

    const auto mine = readNumber(getText());
    const auto theirs = readNumber(other->getText());
    int64_t sum = 0;
    // __builtin_add_overflow returns true when the sum would overflow, so the merge is refused and
    // this text keeps its old number.
    if (!mine || !theirs || __builtin_add_overflow(*mine, *theirs, &sum))
        return false;
    // m_startTime is left as it is, so the merged text keeps rising from where it was: "12" and
    // "-5" become "7".
    m_cachedText.setText(fmt::format("{}", sum));
    return true;
}

void AnimatedText::drawText(const Point& point, const Rect& visibleRect)
{
    const auto t = static_cast<float>(g_clock.millis() - m_startTime);
    const auto duration = static_cast<float>(g_gameConfig.getAnimatedTextDuration());
    // Faded out; the text only waits for its removal.
    if (t > duration)
        return;
    // It rises and fades every frame.
    redraw::dueIn(0);
    const float scale = frameloop::textScale(frameloop::settings().getAnimatedTextScale());
    const Size size = m_cachedText.getTextSize();

    int x = stdext::truncated(24 / scale - size.width() * 0.5f + point.x);
    if (g_game.getFeature(Qln::FeatureDriftingTexts))
        x = stdext::truncated(x - (8 * scale * t * t / (duration * duration) + 4 * scale * t / duration));
    x += m_offset.x;
    // With duration 1000, t 500 and scale 1, the text sits 16 pixels above point.y (8 - 24). With
    // drifting on, x also moves left by 2 + 2 = 4.
    const int y = stdext::truncated(8 / scale - 48 * scale * t / duration + point.y) + m_offset.y;

    const Rect rect(x, y, size.width(), size.height());
    if (!visibleRect.contains(rect.topLeft()) || !visibleRect.contains(rect.bottomRight()))
        return;

    Point drawAt(x, y);
    // x - x*(1 - 1/scale) equals x/scale: at scale 2, x 100 is drawn at 50.
    if (scale != 1.f)
        drawAt = Point(stdext::truncated(x - x * (1 - 1 / scale)), stdext::truncated(y - y * (1 - 1 / scale)));

    Color color = m_color;
    const float fadeStart = duration / 1.2f;
    // fadeStart is about 833 ms for a 1000 ms duration, so at 917 ms the alpha is about 0.5.
    if (t > fadeStart)
        color.setAlpha(1 - (t - fadeStart) / (duration - fadeStart));
    m_cachedText.draw(Rect(drawAt, size), color);
}
