/*
 * Checks the message-mode tables ProtocolGame builds for a client version, comparing them with
 * expected bands written out here. Each band covers a range of versions and gives the server code
 * for every client mode 0 to 56. ruleBand describes a band as offset ranges with overrides, while
 * oldBand reads a column of OLD_ROWS. Every band is tried at its first, last and middle version,
 * in both directions. The tables are rebuilt between versions, so no entry from one version may
 * survive into another. TearDown rebuilds for version 0 so that later tests start from the empty
 * band.
 */
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/protocolgame.h"

namespace {

// Also the value the translations return for a mode or code with no entry.
constexpr int NONE = 255;

// The server code of every client mode 0 to 56 in one band; NONE where the mode has no entry.
using Band = std::array<int, 57>;

Band emptyBand()
{
    Band band;
    band.fill(NONE);
    return band;
}

// Each {first, last, offset} maps modes first to last to mode + offset, and the singles are
// applied afterwards, so they win. For example, {52, 56, -4} maps mode 52 to 48 and mode 56 to 52.
Band ruleBand(std::initializer_list<std::array<int, 3>> ranges, std::initializer_list<std::pair<int, int>> singles)
{
    Band band = emptyBand();
    for (const auto& [first, last, offset] : ranges)
        for (int mode = first; mode <= last; ++mode)
            band[mode] = mode + offset;
    for (const auto& [mode, code] : singles)
        band[mode] = code;
    return band;
}

// The bands below 900, column by column: (mode, 740-839, 840-860, 861-899).
constexpr int OLD_ROWS[][4] = {
    {0, 0, 0, 0},     {1, 1, 1, 1},     {2, 2, 2, 2},      {3, 3, 3, 3},        {4, 4, 6, 6},        {5, 4, 6, 6},
    {6, NONE, 8, 8},  {7, 5, 7, 7},     {8, 12, 15, 12},   {10, NONE, NONE, 5}, {11, NONE, 4, 4},    {12, 9, 12, 9},
    {13, 10, 13, 10}, {14, 11, 14, 11}, {15, 11, 14, 11},  {16, 20, 23, 17},    {17, 18, 21, 15},    {18, 19, 22, 16},
    {19, 23, 26, 20}, {20, 22, 25, 19}, {28, 21, 24, 18},  {43, 17, 20, 14},    {44, 16, 19, 13},    {45, 25, 18, 22},
    {46, 24, 27, 21}, {47, 6, 9, NONE}, {48, 7, 10, NONE}, {49, 8, 11, NONE},   {51, NONE, 5, NONE},
};

Band oldBand(int column)
{
    // Modes missing from OLD_ROWS stay NONE in every old column.
    Band band = emptyBand();
    for (const auto& row : OLD_ROWS)
        band[row[0]] = row[column];
    return band;
}

struct Case
{
    int first;
    int last;
    Band band;
};

std::vector<Case> allBands()
{
    // The bands run back to back from 0 to 1511, so every version from 0 to 1511 falls in exactly
    // one of them.
    return {
        {0, 739, emptyBand()},
        {740, 839, oldBand(1)},
        {840, 860, oldBand(2)},
        {861, 899, oldBand(3)},
        {900, 1035, ruleBand({{0, 42, 0}}, {})},
        {1036, 1040, ruleBand({{0, 10, 0}, {11, 42, 1}}, {})},
        {1041, 1054, ruleBand({{0, 9, 0}, {10, 37, 1}}, {{38, 49}, {39, 40}, {40, 41}, {51, 10}})},
        {1055, 1511, ruleBand({{0, 9, 0}, {10, 18, 1}, {19, 42, 2}, {52, 56, -4}}, {{50, 20}, {51, 10}})},
    };
}

void expectBand(int version, const Band& band)
{
    SCOPED_TRACE(version);
    // Client to server, every mode and a few beyond the table.
    for (int mode = 0; mode < 57; ++mode)
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(uint8_t(mode)), band[mode]) << "mode " << mode;
    // Modes past 56 have no entry at any version.
    for (const int mode : {57, 100, 254, 255})
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(uint8_t(mode)), NONE);
    // Server to client: the lowest mode with that code, NONE for a code no mode has.
    std::map<int, int> reverse;
    // Walking down from 56 lets a lower mode overwrite a higher one with the same code. At 740,
    // modes 4 and 5 both give 4, and the reverse map keeps mode 4.
    for (int mode = 56; mode >= 0; --mode)
        if (band[mode] != NONE)
            reverse[band[mode]] = mode;
    for (int code = 0; code < 256; ++code) {
        const auto it = reverse.find(code);
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(uint8_t(code)), it == reverse.end() ? NONE : it->second)
            << "code " << code;
    }
}

} // namespace

class MessageModes : public ::testing::Test
{
protected:
    // Version 0 lies in the empty band, so no mode stays mapped for the next test.
    void TearDown() override { ProtocolGame::buildMessageModesMap(0); }
};

TEST_F(MessageModes, EveryBandBothWaysAtItsEdges)
{
    for (const Case& c : allBands()) {
        // The middle version of 1055 to 1511 is 1283.
        for (const int version : {c.first, c.last, (c.first + c.last) / 2}) {
            ProtocolGame::buildMessageModesMap(version);
            expectBand(version, c.band);
        }
    }
}

TEST_F(MessageModes, RebuildingLeavesNoStaleEntry)
{
    const std::vector<Case> bands = allBands();
    ProtocolGame::buildMessageModesMap(1100);
    // Mode 52 maps to 48 only from 1055 on. After rebuilding at 760, the band-1 check and the NONE
    // below show that the old entry is gone.
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(52), 48);
    ProtocolGame::buildMessageModesMap(760);
    expectBand(760, bands[1].band);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(52), NONE);
    // And back, through every band in turn.
    for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
        ProtocolGame::buildMessageModesMap(it->first);
        expectBand(it->first, it->band);
    }
}

TEST_F(MessageModes, SharedCodesBelow900GiveTheLowerMode)
{
    for (const int version : {740, 850, 870}) {
        ProtocolGame::buildMessageModesMap(version);
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(4), ProtocolGame::translateMessageModeToServer(5));
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(ProtocolGame::translateMessageModeToServer(5)), 4);
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(ProtocolGame::translateMessageModeToServer(15)), 14);
    }
    ProtocolGame::buildMessageModesMap(1041);
    // At 1041, mode 38 is given code 49 directly. No mode gives code 39, since the range 10 to 37
    // stops at 38 and the overrides start at 40.
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(49), 38);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(39), NONE);
}
