/*
 * Times a span on the game clock. Stopping only acts while the timer is running, and it keeps the
 * elapsed milliseconds in 16 bits.
 */
#include "core/clock.h"
#include "game/game.h"

void Game::startStepTimer()
{
    m_stepTimer.start = g_clock.millis();
    m_stepTimer.running = true;
}

void Game::stopStepTimer()
{
    if (!m_stepTimer.running)
        return;
    m_stepTimer.last = static_cast<uint16_t>(g_clock.millis() - m_stepTimer.start);
    m_stepTimer.running = false;
}
