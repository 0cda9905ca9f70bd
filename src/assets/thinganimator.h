#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/filestream.h"
#include "core/spinlock.h"

class DatCursor;

namespace quillon::protobuf::appearances {
class SpriteAnimation;
}

// The timing of one animated frame group: how long each phase lasts (fixed, or random between
// a minimum and a maximum), how often the animation repeats, whether it goes back and forth,
// and whether every thing of the type animates in step with the clock or on its own time.
// getPhase advances it to g_clock's milliseconds; every thing of the type shares the animator,
// and the draw-pool tasks that draw them run at once, so the advance runs under a lock.
class ThingAnimator
{
public:
    // Minimum and maximum duration of a phase, milliseconds.
    using PhaseDuration = std::pair<uint16_t, uint16_t>;

    void unserializeAppearance(const quillon::protobuf::appearances::SpriteAnimation& animation);
    // Reads the animation block of a dat frame group of `phases` phases.
    void unserializeDat(uint8_t phases, const FileStreamPtr& fin);
    // The same from a cursor. The durations go to room (phases of them) when given, which must
    // outlive the animator (a load's arena), else to storage of the animator's own.
    void unserializeDat(uint8_t phases, DatCursor& in, PhaseDuration* room = nullptr);

    // Advances the animation to the clock's current millisecond and returns the phase.
    uint8_t getPhase();

    uint16_t getAnimationPhases() const { return m_animationPhases; }
    int8_t getStartPhase() const { return m_startPhase; }
    // 0 repeats forever, n > 0 plays n rounds and stops on the last phase, negative goes
    // back and forth forever.
    int8_t getLoopCount() const { return m_loopCount; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_isComplete; }
    uint16_t getMinDuration() const { return m_minDuration; }
    std::span<const PhaseDuration> getPhaseDurations() const { return {m_phaseDurations, m_durationCount}; }
    // A fresh draw of the phase's duration; 0 for a phase the animation does not have.
    int getPhaseDuration(int phase) const;

private:
    // The start phase, or a random one when it is negative.
    void resetPhase();
    uint8_t nextPhase();
    // Puts a synchronised animation on the phase the clock gives.
    void synchronize(int64_t now);

    int8_t m_startPhase = 0;
    int8_t m_loopCount = 0;
    uint8_t m_currentLoop = 0;
    uint8_t m_phase = 0;
    uint16_t m_minDuration = 0;
    uint16_t m_phaseTimeLeft = 0;
    uint16_t m_animationPhases = 0;
    bool m_isComplete = false;
    bool m_async = false;
    // In the room of the load that made the animator, or in m_ownDurations.
    const PhaseDuration* m_phaseDurations = nullptr;
    size_t m_durationCount = 0;
    std::unique_ptr<PhaseDuration[]> m_ownDurations;
    bool m_backwards = false;
    int64_t m_lastPhaseTicks = 0;

    // Durations of the animator's own for count phases.
    PhaseDuration* ownDurations(size_t count);

    // Guards the state getPhase advances. A moved animator gets a lock of its own.
    struct Lock : SpinLock
    {
        Lock() = default;
        Lock(const Lock&) : SpinLock() { }
        Lock& operator=(const Lock&) { return *this; }
    };
    Lock m_lock;
};
