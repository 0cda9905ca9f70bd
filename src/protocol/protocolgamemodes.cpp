/*
 * Keeps one table from client message modes 0 to 56 to the server's codes, and translates through
 * it both ways. buildMessageModesMap refills the table for a protocol version. From 900 it uses
 * ranges with fixed shifts plus a few single entries, from 740 to 899 fixed row lists, and below
 * 740 it sets nothing, so every mode stays NO_MODE. Until it runs, every translation gives
 * NO_MODE.
 */
#include <array>
#include <cstdint>

#include "protocol/protocolgame.h"

namespace {

constexpr uint8_t NO_MODE = 255;
constexpr int LAST_MODE = 56;

// Client message mode -> server code of the current protocol version; NO_MODE where there is
// none. Logic task only.
std::array<uint8_t, LAST_MODE + 1> g_messageModes = [] {
    std::array<uint8_t, LAST_MODE + 1> modes{};
    modes.fill(NO_MODE);
    return modes;
}();

// Each mode in [first, last] maps to mode + offset. With offset -4, mode 52 becomes 48.
void setRange(int first, int last, int offset)
{
    for (int mode = first; mode <= last; ++mode)
        g_messageModes[mode] = static_cast<uint8_t>(mode + offset);
}

// The bands below 900 have no rule; each row is (mode, server code).
struct ModeCode
{
    uint8_t mode;
    uint8_t code;
};

constexpr ModeCode BAND_740[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 4},   {7, 5},
                                 {8, 12},  {12, 9},  {13, 10}, {14, 11}, {15, 11}, {16, 20}, {17, 18},
                                 {18, 19}, {19, 23}, {20, 22}, {28, 21}, {43, 17}, {44, 16}, {45, 25},
                                 {46, 24}, {47, 6},  {48, 7},  {49, 8}};
constexpr ModeCode BAND_840[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 6},   {5, 6},   {6, 8},
                                 {7, 7},   {8, 15},  {11, 4},  {12, 12}, {13, 13}, {14, 14}, {15, 14},
                                 {16, 23}, {17, 21}, {18, 22}, {19, 26}, {20, 25}, {28, 24}, {43, 20},
                                 {44, 19}, {45, 18}, {46, 27}, {47, 9},  {48, 10}, {49, 11}, {51, 5}};
constexpr ModeCode BAND_861[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 6},   {5, 6},   {6, 8},
                                 {7, 7},   {8, 12},  {10, 5},  {11, 4},  {12, 9},  {13, 10}, {14, 11},
                                 {15, 11}, {16, 17}, {17, 15}, {18, 16}, {19, 20}, {20, 19}, {28, 18},
                                 {43, 14}, {44, 13}, {45, 22}, {46, 21}};

template<size_t N> void setRows(const ModeCode (&rows)[N])
{
    for (const ModeCode& row : rows)
        g_messageModes[row.mode] = row.code;
}

} // namespace

void ProtocolGame::buildMessageModesMap(int version)
{
    // Reset first, so any mode the band does not name stays NO_MODE.
    g_messageModes.fill(NO_MODE);
    if (version >= 1055) {
        setRange(0, 9, 0);
        setRange(10, 18, 1);
        setRange(19, 42, 2);
        g_messageModes[50] = 20;
        g_messageModes[51] = 10;
        setRange(52, 56, -4);
    } else if (version >= 1041) {
        setRange(0, 9, 0);
        setRange(10, 37, 1);
        g_messageModes[38] = 49;
        g_messageModes[39] = 40;
        g_messageModes[40] = 41;
        g_messageModes[51] = 10;
    } else if (version >= 1036) {
        setRange(0, 10, 0);
        setRange(11, 42, 1);
    } else if (version >= 900) {
        setRange(0, 42, 0);
    } else if (version >= 861) {
        setRows(BAND_861);
    } else if (version >= 840) {
        setRows(BAND_840);
    } else if (version >= 740) {
        setRows(BAND_740);
    }
}

uint8_t ProtocolGame::translateMessageModeToServer(uint8_t mode)
{
    // Modes past 56 have no entry and give NO_MODE.
    return mode > LAST_MODE ? NO_MODE : g_messageModes[mode];
}

uint8_t ProtocolGame::translateMessageModeFromServer(uint8_t code)
{
    // The table has no entry of code 255, so a search for it finds nothing.
    if (code == NO_MODE)
        return NO_MODE;
    // The lowest mode with the code wins. In the 740 rows, modes 4 and 5 both send 4, so code 4
    // comes back as mode 4.
    for (int mode = 0; mode <= LAST_MODE; ++mode)
        if (g_messageModes[mode] == code)
            return static_cast<uint8_t>(mode);
    return NO_MODE;
}
