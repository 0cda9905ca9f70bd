/*
 * Checks the rules `g_game` applies when its protocol and client versions change. Versions are
 * accepted from 740 up to the configured last supported version (1511 by default), and 0 is also
 * accepted. A different version is refused while online, and setting the same version again is
 * neither refused nor reported. Each accepted change is passed on to the network, sound and asset
 * layers, resizes the header room of new messages and rebuilds the message-mode table. A
 * client-version change also clears every game feature, both in `g_game` and in the asset
 * context's mirror. The tests also cover the feature bitset's range and the protobuf rule.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "assets/assetcontext.h"
#include "core/stdext/exception.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "net/clientversion.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "protocol/protocolgame.h"
#include "script/luabinder.h"
#include "sound/clientversion.h"
#include "support/luatest.h"

namespace {

// Each test starts offline with no versions and no features; the version events of g_game are
// collected by Lua handlers into the list `events`.
class Versions : public LuaTest
{
protected:
    // `g_game` and `g_gameConfig` are process-wide, so they are reset before the Lua handlers are
    // installed; otherwise a version left over from an earlier test could make a later change
    // count as "the same again" and raise no event.
    void SetUp() override
    {
        LuaTest::SetUp();
        resetGame();
        // Replaces the Lua `g_game` table with one whose two handlers append "protocol N" or
        // "client N" to `events`, so a test can read the event order back as one string.
        run(R"(
            events = {}
            g_game = {
              onProtocolVersionChange = function(v) events[#events + 1] = 'protocol ' .. v end,
              onClientVersionChange = function(v) events[#events + 1] = 'client ' .. v end,
            })");
    }

    // Resets again so the next suite using these globals does not start online or with a version
    // and features left over from this one.
    void TearDown() override
    {
        resetGame();
        LuaTest::TearDown();
    }

    // `setOnline(false)` has to come first, because both version setters refuse a different
    // version while online, as the ProtocolWhileOnline and ClientWhileOnline cases show.
    static void resetGame()
    {
        g_game.setOnline(false);
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        g_gameConfig.reset();
    }

    // Joins the recorded events with ", ", for example "protocol 1100"; an empty list gives an
    // empty string.
    std::string events() { return eval<std::string>("table.concat(events, ', ')"); }
};

// One row of the setter table: starting from `before`, set `value` either online or offline, then
// check the thrown message (or its absence), the resulting version and the event raised.
struct SetterCase
{
    const char* name;
    bool client;     // setClientVersion, else setProtocolVersion
    uint16_t before; // set first, with its event cleared
    uint16_t value;
    // Applied only after `before` has been set, so `before` is always set offline.
    bool online;
    const char* error; // "" when accepted
    const char* event; // "" when none
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of a
// raw byte dump of the struct.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class VersionSetters : public Versions, public ::testing::WithParamInterface<SetterCase>
{ };

TEST_P(VersionSetters, AcceptOrRefuseWithoutSideEffects)
{
    const SetterCase& c = GetParam();
    // Picks the setter and getter once, so the same body exercises both version kinds.
    auto set = [&](uint16_t v) { c.client ? g_game.setClientVersion(v) : g_game.setProtocolVersion(v); };
    auto get = [&] { return c.client ? g_game.getClientVersion() : g_game.getProtocolVersion(); };

    set(c.before);
    // Clears the event raised by setting `before`, so only the event of the tested call is
    // compared.
    run("events = {}");
    g_game.setOnline(c.online);
    // If the call returns, the case must expect no error and the version must now be `value`. If
    // it throws, the message must match and the version must still be `before`, so a refused
    // change leaves no trace.
    try {
        set(c.value);
        EXPECT_STREQ(c.error, "") << "accepted";
        EXPECT_EQ(get(), c.value);
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), c.error);
        EXPECT_EQ(get(), c.before);
    }
    // Checked on both paths: a refused change, and a change to the version already set, must both
    // leave `events` empty.
    EXPECT_EQ(events(), c.event);
}

// The bounds are 739 refused and 740 accepted at the bottom, and 1511 accepted and 1512 refused at
// the top. 0 is accepted from 760 and is reported. The same value again is accepted without an
// event, even online; a different value online is refused.
INSTANTIATE_TEST_SUITE_P(
    Game, VersionSetters,
    ::testing::Values(
        SetterCase{"ProtocolZero", false, 760, 0, false, "", "protocol 0"},
        SetterCase{"Protocol739", false, 0, 739, false, "Protocol version 739 not supported", ""},
        SetterCase{"Protocol740", false, 0, 740, false, "", "protocol 740"},
        SetterCase{"ProtocolLastSupported", false, 0, 1511, false, "", "protocol 1511"},
        SetterCase{"ProtocolOneMore", false, 0, 1512, false, "Protocol version 1512 not supported", ""},
        SetterCase{"ProtocolSameAgain", false, 860, 860, false, "", ""},
        SetterCase{"ProtocolSameWhileOnline", false, 860, 860, true, "", ""},
        SetterCase{"ProtocolWhileOnline", false, 860, 1100, true, "Unable to change protocol version while online", ""},
        SetterCase{"ClientZero", true, 760, 0, false, "", "client 0"},
        SetterCase{"Client739", true, 0, 739, false, "Client version 739 not supported", ""},
        SetterCase{"Client740", true, 0, 740, false, "", "client 740"},
        SetterCase{"ClientLastSupported", true, 0, 1511, false, "", "client 1511"},
        SetterCase{"ClientOneMore", true, 0, 1512, false, "Client version 1512 not supported", ""},
        SetterCase{"ClientSameAgain", true, 1100, 1100, false, "", ""},
        SetterCase{"ClientWhileOnline", true, 860, 1100, true, "Unable to change client version while online", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each accepted version reaches every dependent layer at once; the asset context also keeps the
// protocol version.
TEST_F(Versions, VersionsAreHandedToTheNetworkSoundAndAssetLayers)
{
    g_game.setClientVersion(1300);
    g_game.setProtocolVersion(1290);
    EXPECT_EQ(net::clientVersion(), 1300);
    EXPECT_EQ(sound::clientVersion(), 1300);
    EXPECT_EQ(g_assetContext.getClientVersion(), 1300);
    EXPECT_EQ(g_assetContext.getProtocolVersion(), 1290);
    // Once online, both changes throw, and the sound and asset layers must still hold 1300 and
    // 1290.
    g_game.setOnline(true);
    EXPECT_THROW(g_game.setClientVersion(1100), stdext::exception);
    EXPECT_THROW(g_game.setProtocolVersion(1100), stdext::exception);
    EXPECT_EQ(sound::clientVersion(), 1300);
    EXPECT_EQ(g_assetContext.getClientVersion(), 1300);
    EXPECT_EQ(g_assetContext.getProtocolVersion(), 1290);
}

TEST_F(Versions, TheLastSupportedVersionComesFromTheConfiguration)
{
    // Lowers the configured ceiling to 1100. `load()` reads this file, as the assert on the next
    // line confirms.
    writeFile("data/setup.wyml", "game:\n  last-supported-version: 1100\n");
    g_gameConfig.load();
    ASSERT_EQ(g_gameConfig.getLastSupportedVersion(), 1100);
    // 1100 is now the top accepted value and 1101 the first refused one. Only the accepted
    // protocol change appears in `events`.
    g_game.setProtocolVersion(1100);
    EXPECT_THROW(g_game.setClientVersion(1101), stdext::exception);
    EXPECT_EQ(events(), "protocol 1100");
}

// A client version up to 1404 leaves 8 bytes of header room in a new `OutputMessage`; from 1405 it
// leaves 7, and an `InputMessage` header starts at 7. Only messages constructed after the change
// are measured.
TEST_F(Versions, TheClientVersionSetsTheHeaderRoomOfNewMessages)
{
    g_game.setClientVersion(1404);
    EXPECT_EQ(OutputMessage().getWritePos(), 8);
    g_game.setClientVersion(1405);
    EXPECT_EQ(OutputMessage().getWritePos(), 7);
    EXPECT_EQ(InputMessage().getHeaderPos(), 7);
}

TEST_F(Versions, ProtocolVersionRebuildsTheMessageModes)
{
    // Mode 52 has an entry from 1055 on only.
    g_game.setProtocolVersion(1098);
    // At 1098 the table has an entry for mode 52, which maps to 48.
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(52), 48);
    // 700 is below 740, so the change is refused and the table built for 1098 stays in place.
    EXPECT_THROW(g_game.setProtocolVersion(700), stdext::exception);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(52), 48);
    g_game.setProtocolVersion(1000);
    // At 1000 mode 52 has no entry, and it translates to 255.
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(52), 255);
}

TEST_F(Versions, ClientVersionClearsTheFeaturesProtocolVersionDoesNot)
{
    g_game.enableFeature(Qln::FeatureProtocolChecksum);
    g_game.enableFeature(Qln::FeatureOldAssetFiles);
    g_game.setProtocolVersion(1098);
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureProtocolChecksum));
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureOldAssetFiles));

    // A refused change clears nothing either.
    EXPECT_THROW(g_game.setClientVersion(100), stdext::exception);
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureProtocolChecksum));

    // The asset context mirrors the flags, so it has to be cleared along with `g_game`.
    EXPECT_TRUE(g_assetContext.getFeature(Qln::FeatureProtocolChecksum));
    g_game.setClientVersion(1098);
    // Walks every feature number below `LastGameFeature`, in both `g_game` and the asset context.
    for (int f = 0; f < Qln::LastGameFeature; ++f) {
        EXPECT_FALSE(g_game.getFeature(Qln::GameFeature(f))) << f;
        EXPECT_FALSE(g_assetContext.getFeature(Qln::GameFeature(f))) << f;
    }

    // Setting the same client version again keeps the features enabled since.
    g_game.enableFeature(Qln::FeatureClientVersion);
    // 1098 is already the client version, so nothing is cleared and the feature enabled after the
    // clear survives.
    g_game.setClientVersion(1098);
    EXPECT_TRUE(g_game.getFeature(Qln::FeatureClientVersion));
    EXPECT_TRUE(g_assetContext.getFeature(Qln::FeatureClientVersion));
}

TEST_F(Versions, FeatureBitsAreIndependentUpToTheLast)
{
    // Bits at the edges of the storage words must not touch their neighbours; the asset
    // loaders' copy follows every change.
    for (int f : {0, 63, 64, 127, 128, 130}) {
        // 0, 63, 64, 127 and 128 sit on either side of 64-bit word boundaries. 130 is the highest
        // number accepted, since 131 throws in the next test.
        const auto feature = Qln::GameFeature(f);
        g_game.enableFeature(feature);
        for (int other = 0; other < Qln::LastGameFeature; ++other) {
            EXPECT_EQ(g_game.getFeature(Qln::GameFeature(other)), other == f) << f << " " << other;
            EXPECT_EQ(g_assetContext.getFeature(Qln::GameFeature(other)), other == f) << f << " " << other;
        }
        // Turns the bit off and on again through `setFeature`, then off through `disableFeature`.
        // Each iteration therefore ends with no bit set, and the next one starts from a clear set.
        g_game.setFeature(feature, false);
        EXPECT_FALSE(g_game.getFeature(feature));
        EXPECT_FALSE(g_assetContext.getFeature(feature));
        g_game.setFeature(feature, true);
        EXPECT_TRUE(g_assetContext.getFeature(feature));
        g_game.disableFeature(feature);
        EXPECT_FALSE(g_game.getFeature(feature));
        EXPECT_FALSE(g_assetContext.getFeature(feature));
    }
}

TEST_F(Versions, FeatureNumbersPastTheLastThrowOutOfRange)
{
    // 131 is the first number past the valid range; 65535 is the largest value of a 16-bit number.
    for (int f : {131, 132, 65535}) {
        const auto feature = Qln::GameFeature(f);
        // Runs the reader and all three writers against each number, so none of them can skip the
        // range check.
        for (const auto& call : std::initializer_list<std::function<void()>>{
                 [&] { g_game.getFeature(feature); }, [&] { g_game.enableFeature(feature); },
                 [&] { g_game.disableFeature(feature); }, [&] { g_game.setFeature(feature, true); }}) {
            try {
                call();
                // Reached only if the call returned. Any exception other than `std::out_of_range`
                // escapes and fails the test.
                ADD_FAILURE() << f << " accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "invalid bitset position");
            }
        }
    }
}

TEST_F(Versions, ProtobufFromProtocol1281UnlessOldAssetFiles)
{
    struct Case
    {
        uint16_t protocol;
        bool oldAssetFiles;
        bool expected;
    };
    // Protobuf is used only when the protocol is 1281 or higher and `FeatureOldAssetFiles` is off.
    // So 1280 gives no, 1281 and 1500 give yes, 1281 with old asset files gives no, and 0 gives
    // no.
    for (const Case& c : {Case{1280, false, false}, Case{1281, false, true}, Case{1500, false, true},
                          Case{1280, true, false}, Case{1281, true, false}, Case{0, false, false}}) {
        // The protocol is set before the feature flag, because a protocol change keeps the flags.
        // The previous row's flag is overwritten explicitly on the next line.
        g_game.setProtocolVersion(c.protocol);
        g_game.setFeature(Qln::FeatureOldAssetFiles, c.oldAssetFiles);
        EXPECT_EQ(g_game.isUsingProtobuf(), c.expected) << c.protocol << " " << c.oldAssetFiles;
        EXPECT_EQ(g_assetContext.isUsingProtobuf(), c.expected) << c.protocol << " " << c.oldAssetFiles;
    }
}

} // namespace
