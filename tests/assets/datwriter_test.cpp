// The fixture writers against bytes written out by hand, so that a writer drifting from the
// format cannot make every reader test agree with it.
#include <gtest/gtest.h>

#include "fixtures/assets/datwriter.h"

using namespace fixtures;

TEST(DatWriter, RecordLayouts)
{
    DatRecord lamp;
    lamp.attrs = {u16(0, 0x0102), flag(5), pair16(24, -2, 3)};
    DatGroup& group = lamp.groups[0];
    group.width = 2;
    group.realSize = 64;
    group.phases = 2;
    group.animation = {1, -1, 0, {{100, 200}, {300, 300}}};
    group.spriteIds = {7, 8, 9, 10};

    DatFormat format;
    format.clientVersion = 1098;
    format.animations = true;
    EXPECT_EQ(writeDatRecord(lamp, false, format),
              bytes({0x00, 0x02, 0x01, 0x05, 0x18, 0xFE, 0xFF, 0x03, 0x00, 0xFF, // attributes, end code
                     0x02, 0x01, 0x40, 0x01, 0x01, 0x01, 0x01, 0x02,             // w h realSize layers x y z phases
                     0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,                         // mode, loop count, start phase
                     0x64, 0,    0,    0,    0xC8, 0,    0,    0,    0x2C, 0x01, 0, 0, 0x2C, 0x01, 0, 0, // durations
                     0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00}));

    // A creature with frame groups before 755 (no pattern depth), 32-bit ids, no animation
    // blocks; missing ids count up from 1 in each group.
    DatRecord outfit;
    DatGroup idle;
    DatGroup moving;
    moving.type = 1;
    moving.phases = 2;
    moving.spriteIds = {0x01020304};
    outfit.groups = {idle, moving};
    DatFormat old;
    old.clientVersion = 740;
    old.wideSpriteIds = true;
    old.frameGroups = true;
    EXPECT_EQ(writeDatRecord(outfit, true, old),
              bytes({0xFF, 0x02,                                           // end code, group count
                     0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0, 0, // idle: type w h layers x y phases, id 1
                     0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 4, 3, 2, 1, 2, 0, 0, 0}));
    // As an item the record has no group count and writes only its first group.
    EXPECT_EQ(writeDatRecord(outfit, false, old), bytes({0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 1, 0, 0, 0}));
}

TEST(DatWriter, FileHeaderAndMarket)
{
    DatFile file;
    file.signature = 0x11223344;
    DatRecord coin;
    coin.attrs = {market(33, 15, 3031, 3032, "ab", 5, 300)};
    file.records[0] = {coin, DatRecord{}};
    file.counts[3] = 7;
    const std::string out = writeDat(file, DatFormat{});
    EXPECT_EQ(out.substr(0, 12), bytes({0x44, 0x33, 0x22, 0x11, 101, 0, 0, 0, 0, 0, 7, 0}));
    EXPECT_EQ(out.substr(12, 17),
              bytes({33, 15, 0, 0xD7, 0x0B, 0xD8, 0x0B, 2, 0, 'a', 'b', 5, 0, 0x2C, 0x01, 0xFF, 1}));
}

TEST(DatWriter, OverrideMarkup)
{
    EXPECT_EQ(
        writeOverrides({{"items", {{"100", {{"opacity", "0.5"}, {"image", "/a"}}}, {"101", {}}}}, {"missiles", {}}}),
        "items\n  100\n    opacity: 0.5\n    image: /a\n  101\nmissiles\n");
}
