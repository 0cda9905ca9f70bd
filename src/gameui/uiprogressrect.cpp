/*
 * Runs a countdown whose progress is always recomputed from g_clock, so a late timer adds no
 * drift. start() records the start time and calls updateProgress at once. Each step stores the
 * percent, updates the text, raises the script event and, while time remains, arms a new
 * g_dispatcher event. That event holds a shared pointer to the widget, and stop() cancels it.
 * drawSelf turns the stored percent into triangles.
 */
#include "gameui/uiprogressrect.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/event.h"
#include "core/eventdispatcher.h"
#include "core/wyml/wymlnode.h"
#include "graphics/drawpoolmanager.h"
#include "script/luavaluecasts.h"

namespace {

float clampPercent(float percent)
{
    // The comparison fails for NaN as well as for negatives, so both read as 0.
    if (!(percent >= 0.f)) // NaN too
        return 0.f;
    return std::min(percent, 100.f);
}

} // namespace

UIProgressRect::~UIProgressRect()
{
    stop();
    m_pendingUpdate.reset();
}

void UIProgressRect::storePercent(float percent)
{
    percent = clampPercent(percent);
    // The comparison is exact, so only a real change triggers a repaint.
    if (percent == m_percent)
        return;
    m_percent = percent;
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

void UIProgressRect::setPercent(float percent) { storePercent(percent); }

void UIProgressRect::start()
{
    // Cancels any earlier timer, so a restart never leaves two timers running.
    stop();
    if (m_duration != 0) {
        m_running = true;
        m_startTime = g_clock.millis();
        m_elapsed = 0;
        storePercent(0.f);
        if (m_showTime)
            setText("");
        // The first step runs at once, so handlers get a 0 % update before any timer fires.
        updateProgress();
        return;
    }
    // A zero duration arms no timer: it jumps to 100 % and raises both events, with 0 remaining
    // and 0 elapsed.
    storePercent(100.f);
    if (m_showTime)
        setText("");
    invokeLuaField("onProgressUpdate", 100.f, 0U, 0U);
    invokeLuaField("onProgressFinish");
}

void UIProgressRect::stop()
{
    if (m_pendingUpdate) {
        m_pendingUpdate->cancel();
        m_pendingUpdate.reset();
    }
    if (m_running) {
        // Caps the elapsed time when the duration shrank after the last step.
        m_elapsed = std::min(m_elapsed, m_duration);
        m_running = false;
    }
}

uint32_t UIProgressRect::elapsedNow() const
{
    // A clock read before the start time gives 0, and the cap at the duration keeps the result
    // within uint32_t.
    const int64_t since = std::max<int64_t>(g_clock.millis() - m_startTime, 0);
    return static_cast<uint32_t>(std::min<int64_t>(since, m_duration));
}

void UIProgressRect::updateProgress()
{
    if (!m_running)
        return;
    m_elapsed = elapsedNow();
    // In double: elapsed × 100 overflows 32 bits past 42 949 seconds.
    const float percent = m_duration == 0 ? 100.f : static_cast<float>(m_elapsed * 100.0 / m_duration);
    storePercent(percent);
    // This cannot underflow, because elapsedNow never exceeds the duration.
    const uint32_t remaining = m_duration - m_elapsed;
    if (m_showTime)
        setText(getTimeText(remaining));
    invokeLuaField("onProgressUpdate", m_percent, remaining, m_elapsed);
    // A handler may have stopped or restarted the countdown.
    if (!m_running || m_pendingUpdate)
        return;
    if (m_elapsed < m_duration) {
        armTimer();
        return;
    }
    // The countdown is stopped before onProgressFinish, so a handler that calls start() begins a
    // fresh run.
    stop();
    invokeLuaField("onProgressFinish");
}

void UIProgressRect::armTimer()
{
    // The shared self keeps the widget alive until the event runs. The event clears
    // m_pendingUpdate first, so the check after the handlers does not mistake the finished event
    // for a new one.
    auto self = static_self_cast<UIProgressRect>();
    m_pendingUpdate = g_dispatcher.scheduleEvent(
        [self] {
            self->m_pendingUpdate.reset();
            self->updateProgress();
        },
        UPDATE_INTERVAL);
}

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime)
        return;
    m_showTime = show;
    if (!show)
        setText("");
    else if (m_running)
        setText(getTimeText(m_duration > m_elapsed ? m_duration - m_elapsed : 0));
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress)
        return;
    m_showProgress = show;
    g_drawPool.repaint(DrawPoolType::FOREGROUND_UI);
}

// When stopped, this reports the stored time, capped in case the duration has since shrunk.
uint32_t UIProgressRect::getTimeElapsed() const { return m_running ? elapsedNow() : std::min(m_elapsed, m_duration); }

std::string UIProgressRect::getTimeText(uint32_t millis)
{
    if (millis == 0)
        return {};
    const float seconds = static_cast<float>(millis) / 1000.f;
    // 12 345 ms gives "12s". The thresholds test the unrounded value, so 9 960 ms falls in the
    // next branch and prints "10.0s".
    if (seconds >= 10.f)
        return fmt::format("{:.0f}s", seconds);
    if (seconds >= 1.f)
        return fmt::format("{:.1f}s", seconds);
    return fmt::format("{:.2f}s", seconds);
}

// The part still to run, as up to five triangles from the centre: one per eighth of the border,
// the first and last halves of the top edge counting as one each. Each shrinks from its start as
// the percent, in whole steps, passes through its range.
void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    // Nothing is drawn for other pools, not even the image or the text.
    if (drawPane != DrawPoolType::FOREGROUND_UI || !g_drawPool.getCurrentPool())
        return;
    const Rect& rect = getRect();
    if (m_showProgress) {
        const Rect area = getPaddingRect();
        const int l = area.left();
        const int t = area.top();
        const int r = area.right();
        const int b = area.bottom();
        const Point centre((l + r) / 2, (t + b) / 2);
        // Whole percent points past the given start, truncated: a percent of 30 measured from 12.5
        // gives 17.
        const auto swept = [this](double from) { return std::max(static_cast<int>(m_percent - from), 0); };
        const auto cut = [](double value) { return static_cast<int>(value); };
        const Color& color = getBackgroundColor();
        const int halfWidth = (r - l) / 2;
        if (m_percent < 12.5f) {
            // The right half gets the extra pixel of an odd width: for a width of 9, half is 5 and
            // halfWidth is 4.
            const int half = (r - l) - (r - l) / 2;
            g_drawPool.addFilledTriangle(centre, Point(r + 1, t), Point((l + r) / 2 + cut(swept(0) * half / 12.5), t),
                                         color);
        }
        // The right edge, whose moving corner runs from the top down: at 25 % with a height of
        // 100, it sits at t + 12 × 100 / 25 = t + 48.
        if (m_percent < 37.5f)
            g_drawPool.addFilledTriangle(centre, Point(r + 1, b + 1),
                                         Point(r + 1, t + cut(swept(12.5) * (b - t) / 25.0)), color);
        if (m_percent < 62.5f)
            g_drawPool.addFilledTriangle(centre, Point(l, b + 1),
                                         Point(r + 1 - cut(swept(37.5) * (r - l) / 25.0), b + 1), color);
        if (m_percent < 87.5f)
            g_drawPool.addFilledTriangle(centre, Point(l, t), Point(l, b + 1 - cut(swept(62.5) * (b - t) / 25.0)),
                                         color);
        // The last triangle covers the left half of the top edge, from the top-left corner toward
        // the middle.
        if (m_percent < 100.f)
            g_drawPool.addFilledTriangle(centre, Point((l + r) / 2, t),
                                         Point(l + cut(swept(87.5) * halfWidth / 12.5), t), color);
    }
    // The image, border, icon and text are drawn over the pie.
    drawImage(rect);
    drawBorder(rect);
    drawIcon(rect);
    drawText(rect);
}

void UIProgressRect::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "percent")
            setPercent(node->value<float>());
        else if (tag == "duration")
            setDuration(static_cast<uint32_t>(node->value<int>()));
        else if (tag == "show-time")
            showTime(node->value<bool>());
        else if (tag == "show-progress")
            showProgress(node->value<bool>());
    }
}
