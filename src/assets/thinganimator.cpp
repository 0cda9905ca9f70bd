#include "assets/thinganimator.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <vector>

#include "assets/appearances.pb.h"
#include "assets/assetcontext.h"
#include "assets/datcursor.h"
#include "core/clock.h"
#include "core/stdext/random.h"

namespace appearances = quillon::protobuf::appearances;

namespace {

// Tells the map side when the phase drawn now ends.
void noteNextPhase(int64_t now, uint16_t phases, uint16_t timeLeft)
{
    if (phases > 1)
        g_assetContext.redrawAt(now + std::max<int64_t>(1, timeLeft));
}

} // namespace

void ThingAnimator::unserializeAppearance(const appearances::SpriteAnimation& animation)
{
    m_animationPhases = static_cast<uint16_t>(animation.sprite_phase_size());
    m_async = !animation.synchronized();
    // Both are stored in 8 bits: a loop count of 255 is -1, back and forth.
    m_loopCount = static_cast<int8_t>(static_cast<uint8_t>(animation.loop_count()));
    m_startPhase = static_cast<int8_t>(static_cast<uint8_t>(animation.default_start_phase()));
    PhaseDuration* durations = ownDurations(static_cast<size_t>(animation.sprite_phase_size()));
    for (const auto& phase : animation.sprite_phase())
        *durations++ = {static_cast<uint16_t>(phase.duration_min()), static_cast<uint16_t>(phase.duration_max())};
    resetPhase();
}

ThingAnimator::PhaseDuration* ThingAnimator::ownDurations(size_t count)
{
    m_ownDurations = std::make_unique_for_overwrite<PhaseDuration[]>(count);
    m_phaseDurations = m_ownDurations.get();
    m_durationCount = count;
    return m_ownDurations.get();
}

void ThingAnimator::unserializeDat(uint8_t phases, const FileStreamPtr& fin)
{
    if (!fin->isCaching())
        fin->cache();
    DatCursor in(*fin);
    unserializeDat(phases, in);
    in.sync();
}

void ThingAnimator::unserializeDat(uint8_t phases, DatCursor& in, PhaseDuration* room)
{
    m_animationPhases = phases;
    m_async = in.u8() == 0;
    m_loopCount = static_cast<int8_t>(static_cast<uint8_t>(in.u32()));
    m_startPhase = static_cast<int8_t>(in.u8());
    PhaseDuration* durations = room ? room : ownDurations(phases);
    m_phaseDurations = durations;
    m_durationCount = 0;
    for (int i = 0; i < phases; ++i) {
        const auto minimum = static_cast<uint16_t>(in.u32());
        const auto maximum = static_cast<uint16_t>(in.u32());
        durations[m_durationCount++] = {minimum, maximum};
        // A phase minimum of 0 restarts the running minimum with the next phase.
        if (m_minDuration == 0 || minimum < m_minDuration)
            m_minDuration = minimum;
    }
    resetPhase();
}

void ThingAnimator::resetPhase()
{
    if (m_animationPhases == 0) {
        m_phase = 0;
        return;
    }
    // A start phase past the last phase (a damaged file) starts at 0, so the phase always
    // indexes the duration list.
    if (m_startPhase < 0)
        m_phase = static_cast<uint8_t>(stdext::random_in_range(0, m_animationPhases - 1));
    else
        m_phase = m_startPhase < m_animationPhases ? static_cast<uint8_t>(m_startPhase) : 0;
}

int ThingAnimator::getPhaseDuration(int phase) const
{
    if (phase < 0 || static_cast<size_t>(phase) >= m_durationCount)
        return 0;
    const auto [minimum, maximum] = m_phaseDurations[static_cast<size_t>(phase)];
    return minimum == maximum ? minimum : stdext::random_in_range(minimum, maximum);
}

uint8_t ThingAnimator::nextPhase()
{
    const int last = static_cast<int>(m_animationPhases) - 1;
    if (m_loopCount < 0) {
        int step = m_backwards ? -1 : 1;
        if (m_phase + step < 0 || m_phase + step > last) {
            m_backwards = !m_backwards;
            step = -step;
        }
        const int next = m_phase + step;
        // One phase has nowhere to go: it stays and the animation ends there.
        return next < 0 || next > last ? m_phase : static_cast<uint8_t>(next);
    }
    int next = m_phase + 1;
    if (next > last) {
        next = 0;
        if (m_loopCount > 0) {
            if (m_currentLoop < m_loopCount - 1)
                ++m_currentLoop;
            else
                next = m_phase;
        }
    }
    return static_cast<uint8_t>(next);
}

uint8_t ThingAnimator::getPhase()
{
    std::lock_guard lock(m_lock);
    const int64_t now = g_clock.millis();
    if (m_isComplete)
        return m_phase;
    if (now == m_lastPhaseTicks) {
        noteNextPhase(now, m_animationPhases, m_phaseTimeLeft);
        return m_phase;
    }

    const int64_t elapsed = now - m_lastPhaseTicks;
    if (elapsed < m_phaseTimeLeft) {
        m_phaseTimeLeft = static_cast<uint16_t>(m_phaseTimeLeft - elapsed);
    } else {
        const uint8_t next = nextPhase();
        if (next == m_phase) {
            m_isComplete = true;
        } else {
            // The overshoot of the finished phase is taken from the new one.
            const int64_t remaining = getPhaseDuration(next) + m_phaseTimeLeft - elapsed;
            if (remaining >= 0 || m_async) {
                m_phase = next;
                m_phaseTimeLeft = static_cast<uint16_t>(std::max<int64_t>(remaining, 0));
            } else {
                synchronize(now);
            }
        }
    }
    m_lastPhaseTicks = now;
    if (!m_isComplete)
        noteNextPhase(now, m_animationPhases, m_phaseTimeLeft);
    return m_phase;
}

void ThingAnimator::synchronize(int64_t now)
{
    // Each phase's duration is drawn once, so the walk below always finds the phase the
    // total was measured with.
    std::vector<int> durations(m_durationCount);
    for (size_t i = 0; i < durations.size(); ++i)
        durations[i] = getPhaseDuration(static_cast<int>(i));
    const int64_t total = std::accumulate(durations.begin(), durations.end(), int64_t{0});
    // Without any duration there is no clock phase to take: the animation stays where it is.
    if (total <= 0)
        return;

    const int64_t t = now % total;
    int64_t start = 0;
    for (size_t i = 0; i < durations.size(); ++i) {
        if (t < start + durations[i]) {
            m_phase = static_cast<uint8_t>(i);
            m_phaseTimeLeft = static_cast<uint16_t>(durations[i] + start - t);
            return;
        }
        start += durations[i];
    }
}
