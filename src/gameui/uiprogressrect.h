#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/uiwidget.h"

class ScheduledEvent;

// A countdown drawn as a pie: started with a duration in milliseconds, it advances a percentage
// from 0 to 100 on a 100 ms timer of g_dispatcher, fills the part still to run clockwise from the
// top centre in the background colour, writes the remaining time as its text when asked, and
// raises "onProgressUpdate" (percent, remaining, elapsed) on every step and "onProgressFinish" at
// the end. The percentage can also be set directly.
//
// The percent is always computed from g_clock, so late timer events add no error. A running
// widget is kept alive by its pending timer event until that event runs or is cancelled.
class UIProgressRect : public UIWidget
{
public:
    static constexpr int UPDATE_INTERVAL = 100;

    ~UIProgressRect() override;

    // Clamped to 0..100 (NaN reads as 0); repaints when it changed.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    // Read by the next step of a running countdown.
    void setDuration(uint32_t duration) { m_duration = duration; }
    uint32_t getDuration() const { return m_duration; }

    // Restarts from 0; a duration of 0 finishes before returning.
    void start();
    // Cancels the pending step; the percent, the elapsed time and the text stay.
    void stop();
    void showTime(bool show);
    void showProgress(bool show);
    bool isShowingTime() const { return m_showTime; }
    bool isShowingProgress() const { return m_showProgress; }
    bool isRunning() const { return m_running; }
    uint32_t getTimeElapsed() const;

    // "12s", "1.5s", "0.25s"; empty for 0.
    static std::string getTimeText(uint32_t millis);

    void drawSelf(DrawPoolType drawPane) override;

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    void updateProgress();
    void armTimer();
    // The percent without the repaint when unchanged.
    void storePercent(float percent);
    uint32_t elapsedNow() const;

    float m_percent = 0.f;
    std::shared_ptr<ScheduledEvent> m_pendingUpdate;
    uint32_t m_duration = 0;
    uint32_t m_elapsed = 0;
    int64_t m_startTime = 0;
    bool m_showTime = true;
    bool m_showProgress = true;
    bool m_running = false;
};

using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
