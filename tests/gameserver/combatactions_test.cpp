// Attack and follow, the nearest target, the fight modes, talk and channels, the party, the
// outfit and the mount against the loopback server; creature names and the outfit window.
#include <gtest/gtest.h>

#include "actiontable.h"
#include "game/attachedeffect.h"
#include "game/attachedeffectmanager.h"
#include "game/creature.h"
#include "script/luavaluecasts.h"
#include "support/logexpect.h"

namespace {

// The same square as `ON_MAP`: the local player stands here in the tests that need distances.
const Position HERE(100, 100, 7);

class CombatActions : public ActionTable
{
protected:
    // The map and the attached-effect registry are globals, so the creatures and effects a test
    // adds would otherwise still be there in the next test.
    void TearDown() override
    {
        g_map.clean();
        g_attachedEffects.clear();
        ActionTable::TearDown();
    }

    // A monster on the map, `steps` squares east of HERE (and `down` floors below).
    CreaturePtr monster(uint32_t id, int steps, int down = 0, uint8_t health = 100, uint8_t type = 1)
    {
        // The defaults give a live monster of type 1. TheNearestTarget passes types 3 and 4 for
        // its summons, and health 0 for a dead one.
        const auto creature = std::make_shared<Monster>();
        creature->setId(id);
        creature->setHealthPercent(health);
        creature->setType(type);
        // A negative `steps` places the monster west of HERE; `down` 1 puts it on floor 8.
        g_map.addThing(creature, Position(HERE.x + steps, HERE.y, static_cast<uint8_t>(HERE.z + down)));
        return creature;
    }
};

} // namespace

TEST_F(CombatActions, AttackAndFollow)
{
    // Opening the session first lets the monsters be placed in it. `expectRows` then keeps this
    // session, because it asks for the same version and no features.
    ASSERT_TRUE(session(1098, {}));
    const CreaturePtr a = monster(0x40000001, 1);
    const CreaturePtr b = monster(0x40000002, 2);
    // An attack or follow message carries the target id, and 0 cancels. Attacking the creature
    // already attacked cancels the attack. Starting one of attack or follow first cancels the
    // other, with its message and event coming first. The change events receive (new, old).
    expectRows(
        1098, {},
        {
            {"attack",
             [&] { g_game.attack(a); },
             {op(ClientOpcode::Attack).u32(a->getId()).bytes()},
             {"onAttackingCreatureChange(object, nil)"}},
            {"the same again cancels",
             [&] { g_game.attack(a); },
             {op(ClientOpcode::Attack).u32(0).bytes()},
             {"onAttackingCreatureChange(nil, object)"}},
            {"follow",
             [&] { g_game.follow(b); },
             {op(ClientOpcode::Follow).u32(b->getId()).bytes()},
             {"onFollowingCreatureChange(object, nil)"}},
            {"attack while following",
             [&] { g_game.attack(a); },
             {op(ClientOpcode::Follow).u32(0).bytes(), op(ClientOpcode::Attack).u32(a->getId()).bytes()},
             {"onFollowingCreatureChange(nil, object)", "onAttackingCreatureChange(object, nil)"}},
            {"follow while attacking",
             [&] { g_game.follow(b); },
             {op(ClientOpcode::Attack).u32(0).bytes(), op(ClientOpcode::Follow).u32(b->getId()).bytes()},
             {"onAttackingCreatureChange(nil, object)", "onFollowingCreatureChange(object, nil)"}},
            {"the local player",
             [&] {
                 // Aiming at the local player sends nothing and, since the row lists no events,
                 // raises nothing either.
                 g_game.attack(g_game.getLocalPlayer());
                 g_game.follow(g_game.getLocalPlayer());
             },
             {}},
            {"and follow",
             [&] { g_game.cancelAttackAndFollow(); },
             {opcode(ClientOpcode::CancelAttackAndFollow)},
             {"onFollowingCreatureChange(nil, object)", "onCancelAttackAndFollow()"}},
            {"cancel the attack of none", [&] { g_game.cancelAttack(); }, {op(ClientOpcode::Attack).u32(0).bytes()}},
            {"cancel the follow of none", [&] { g_game.cancelFollow(); }, {op(ClientOpcode::Follow).u32(0).bytes()}},
            {"attack again",
             [&] { g_game.attack(a); },
             {op(ClientOpcode::Attack).u32(a->getId()).bytes()},
             {"onAttackingCreatureChange(object, nil)"}},
            {"cancel the attack",
             [&] { g_game.cancelAttack(); },
             {op(ClientOpcode::Attack).u32(0).bytes()},
             {"onAttackingCreatureChange(nil, object)"}},
        });
}

TEST_F(CombatActions, SequenceNumbers)
{
    // 962 and 963 fall on either side of the point where the attack sequence number changes
    // meaning.
    for (const uint16_t version : {962, 963}) {
        // Each version asks for a different session, so each loop pass logs in afresh and the
        // counter starts over.
        ASSERT_TRUE(session(version, {Qln::FeatureAttackSequence}));
        const CreaturePtr a = monster(0x40000001, 1);
        const CreaturePtr b = monster(0x40000002, 2);
        const CreaturePtr c = monster(0x40000003, 3);
        // Below 963, the number is a counter that rises with each attack or follow message,
        // cancels included: 1 and 2 for the attacks, 3 for cancelling b, 4 for following c. From
        // 963 on, it is the id of the creature concerned, and the cancel carries b's id.
        const auto seq = [&](const CreaturePtr& creature, uint32_t below963) {
            return version < 963 ? below963 : creature->getId();
        };
        expectRows(version, {Qln::FeatureAttackSequence},
                   {
                       {"first",
                        [&] { g_game.attack(a); },
                        {op(ClientOpcode::Attack).u32(a->getId()).u32(seq(a, 1)).bytes()},
                        {"onAttackingCreatureChange(object, nil)"}},
                       {"second",
                        [&] { g_game.attack(b); },
                        {op(ClientOpcode::Attack).u32(b->getId()).u32(seq(b, 2)).bytes()},
                        {"onAttackingCreatureChange(object, object)"}},
                       {"third",
                        [&] { g_game.follow(c); },
                        {op(ClientOpcode::Attack).u32(0).u32(version < 963 ? 3 : b->getId()).bytes(),
                         op(ClientOpcode::Follow).u32(c->getId()).u32(seq(c, 4)).bytes()},
                        {"onAttackingCreatureChange(nil, object)", "onFollowingCreatureChange(object, nil)"}},
                   });
        // The next pass adds monsters with the same ids, so this pass's monsters must be removed
        // from the map first.
        g_map.clean();
    }
}

TEST_F(CombatActions, TheNearestTarget)
{
    ASSERT_TRUE(session(1098, {}));
    // The player's square is the point from which nearness is measured.
    g_map.addThing(g_game.getLocalPlayer(), HERE);
    // Passed over: a summon of each kind, a dead monster, one on another floor, a player.
    monster(0x40000011, 1, 0, 100, 3);
    monster(0x40000012, 1, 0, 100, 4);
    monster(0x40000013, 1, 0, 0);
    monster(0x40000014, 1, 1);
    const auto player = std::make_shared<Player>();
    player->setId(0x10000099);
    player->setHealthPercent(100);
    g_map.addThing(player, Position(HERE.x, HERE.y + 1, HERE.z));

    clearEvents();
    // None of the creatures above counts as a target, so no attack message goes out.
    EXPECT_TRUE(sentBy([] { g_game.attackNearestTarget(); }).empty()) << "no candidate, nothing attacked";

    // `far` stands 3 squares east and `near` 1 square west, so `near` is the nearer.
    const CreaturePtr far = monster(0x40000021, 3);
    const CreaturePtr near = monster(0x40000022, -1);
    // Builds the expected single attack message for the creature's id, or for 0 when no creature
    // is given.
    const auto attacks = [](const CreaturePtr& creature) {
        return std::vector<std::string>{
            gameserver::MessageBuilder().u8(0xA1).u32(creature ? creature->getId() : 0).bytes()};
    };
    // Repeated calls step through the candidates from nearest to farthest and then wrap around to
    // the nearest again.
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(near)) << "the nearer first";
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(far)) << "then the next";
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(near)) << "the last wraps to the first";

    // A single candidate that is already attacked: the attack ends.
    g_map.removeThing(far);
    // With `near` as the only candidate and already attacked, the call cancels the attack with id
    // 0 and clears the attacking creature.
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(nullptr));
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
    // Gone from the map while attacked: no candidate and no current attack, nothing sent.
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(near));
    g_map.removeThing(near);
    // The removal only takes effect after the dispatcher runs, which the next assert checks. After
    // that the call finds no candidate and no current attack.
    g_dispatcher.poll();
    ASSERT_TRUE(near->isRemoved());
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), std::vector<std::string>{});

    // The pre-walked position is the reference: there the other monster is nearer.
    const CreaturePtr east = monster(0x40000031, 3);
    const CreaturePtr west = monster(0x40000032, -2);
    g_game.getLocalPlayer()->preWalk(Qln::East);
    // Clears the current attack, so the call picks a fresh nearest target instead of cycling past
    // the current one.
    g_game.setAttackingCreature(nullptr);
    EXPECT_EQ(sentBy([] { g_game.attackNearestTarget(); }), attacks(east));
    (void)west;
}

TEST_F(CombatActions, Modes)
{
    // The body holds fight mode, chase mode and safe fight, in that order. The session starts at
    // 2, 0 and 1, which is why setting fight mode 2 sends nothing. Without `FeaturePvpMode`, the
    // PVP mode is neither sent nor stored.
    expectRows(1098, {},
               {
                   {"fight mode unchanged", [] { g_game.setFightMode(2); }, {}},
                   {"fight mode",
                    [] { g_game.setFightMode(1); },
                    {opcode(ClientOpcode::FightModes) + std::string("\x01\x00\x01", 3)},
                    {"onFightModeChange(1)"}},
                   {"chase mode",
                    [] { g_game.setChaseMode(1); },
                    {opcode(ClientOpcode::FightModes) + "\x01\x01\x01"},
                    {"onChaseModeChange(1)"}},
                   {"chase mode unchanged", [] { g_game.setChaseMode(1); }, {}},
                   {"safe fight",
                    [] { g_game.setSafeFight(false); },
                    {opcode(ClientOpcode::FightModes) + std::string("\x01\x01\x00", 3)},
                    {"onSafeFightChange(false)"}},
                   {"pvp mode without 50", [] { g_game.setPVPMode(1); }, {}},
               });
    EXPECT_EQ(g_game.getPVPMode(), 0);
    // The new session starts again from fight mode 2, chase 0 and safe fight on. The body begins
    // with that fight mode and gains a fourth byte for the PVP mode.
    expectRows(1098, {Qln::FeaturePvpMode},
               {
                   {"pvp mode",
                    [] { g_game.setPVPMode(3); },
                    {opcode(ClientOpcode::FightModes) + std::string("\x02\x00\x01\x03", 4)},
                    {"onPVPModeChange(3)"}},
                   {"pvp mode unchanged", [] { g_game.setPVPMode(3); }, {}},
               });
    // Refused modes are not kept.
    g_game.setDead(true);
    // Set while dead, the call is refused, so the fight mode stays at the session's 2.
    g_game.setFightMode(3);
    g_game.setDead(false);
    EXPECT_EQ(g_game.getFightMode(), 2);
}

TEST_F(CombatActions, TalkAndChannels)
{
    // The body holds the talk mode, then the channel id for channel talk or the receiver's name
    // for private talk, then the text. An empty text, receiver or name sends nothing.
    expectRows(1098, {},
               {
                   {"say", [] { g_game.talk("hi"); }, {op(ClientOpcode::Talk).u8(1).string("hi").bytes()}},
                   {"say nothing", [] { g_game.talk(""); }, {}},
                   {"channel",
                    [] { g_game.talkChannel(7, 9, "hi"); },
                    {op(ClientOpcode::Talk).u8(7).u16(9).string("hi").bytes()}},
                   {"channel, nothing", [] { g_game.talkChannel(7, 9, ""); }, {}},
                   {"private",
                    [] { g_game.talkPrivate(5, "Bob", "hi"); },
                    {op(ClientOpcode::Talk).u8(5).string("Bob").string("hi").bytes()}},
                   {"private, no receiver", [] { g_game.talkPrivate(5, "", "hi"); }, {}},
                   {"private, nothing", [] { g_game.talkPrivate(5, "Bob", ""); }, {}},
                   {"channels", [] { g_game.requestChannels(); }, {opcode(ClientOpcode::RequestChannels)}},
                   {"join", [] { g_game.joinChannel(260); }, {op(ClientOpcode::JoinChannel).u16(260).bytes()}},
                   {"leave", [] { g_game.leaveChannel(260); }, {op(ClientOpcode::LeaveChannel).u16(260).bytes()}},
                   {"private channel",
                    [] { g_game.openPrivateChannel("Bob"); },
                    {op(ClientOpcode::OpenPrivateChannel).string("Bob").bytes()}},
                   {"private channel, no name", [] { g_game.openPrivateChannel(""); }, {}},
                   {"close npc", [] { g_game.closeNpcChannel(); }, {opcode(ClientOpcode::CloseNpcChannel)}},
                   {"own channel", [] { g_game.openOwnChannel(); }, {opcode(ClientOpcode::OpenOwnChannel)}},
                   {"invite",
                    [] { g_game.inviteToOwnChannel("Bob"); },
                    {op(ClientOpcode::InviteToOwnChannel).string("Bob").bytes()}},
                   {"invite nobody", [] { g_game.inviteToOwnChannel(""); }, {}},
                   {"exclude",
                    [] { g_game.excludeFromOwnChannel("Bob"); },
                    {op(ClientOpcode::ExcludeFromOwnChannel).string("Bob").bytes()}},
                   {"exclude nobody", [] { g_game.excludeFromOwnChannel(""); }, {}},
               });
}

TEST_F(CombatActions, PartyOutfitAndMount)
{
    Outfit outfit;
    outfit.type = 2;
    outfit.head = 1;
    outfit.body = 2;
    outfit.legs = 3;
    outfit.feet = 4;
    // The outfit's type, head, body, legs and feet go out one byte each at 1098. Share experience
    // sends a single flag byte.
    expectRows(
        1098, {},
        {
            {"invite", [] { g_game.partyInvite(0x10000002); }, {op(ClientOpcode::PartyInvite).u32(0x10000002).bytes()}},
            {"join", [] { g_game.partyJoin(0x10000002); }, {op(ClientOpcode::PartyJoin).u32(0x10000002).bytes()}},
            {"revoke",
             [] { g_game.partyRevokeInvitation(0x10000002); },
             {op(ClientOpcode::PartyRevokeInvitation).u32(0x10000002).bytes()}},
            {"pass",
             [] { g_game.partyPassLeadership(0x10000002); },
             {op(ClientOpcode::PartyPassLeadership).u32(0x10000002).bytes()}},
            {"leave", [] { g_game.partyLeave(); }, {opcode(ClientOpcode::PartyLeave)}},
            {"share", [] { g_game.partyShareExperience(true); }, {opcode(ClientOpcode::PartyShareExperience) + "\x01"}},
            {"analyzer reset",
             [] { g_game.sendPartyAnalyzerReset(); },
             {opcode(ClientOpcode::PartyAnalyzer) + std::string("\x00", 1)}},
            {"analyzer price type",
             [] { g_game.sendPartyAnalyzerPriceType(); },
             {opcode(ClientOpcode::PartyAnalyzer) + "\x01"}},
            {"analyzer price value",
             [] { g_game.sendPartyAnalyzerPriceValue(); },
             {opcode(ClientOpcode::PartyAnalyzer) + "\x02"}},
            {"request outfit", [] { g_game.requestOutfit(); }, {opcode(ClientOpcode::RequestOutfit)}},
            {"change outfit",
             [&] { g_game.changeOutfit(outfit); },
             {opcode(ClientOpcode::ChangeOutfit) + "\x02\x01\x02\x03\x04"}},
        });
    // At 909 the share flag is followed by an extra 0 byte; from 910 on it stands alone.
    expectRows(909, {},
               {{"share, 909",
                 [] { g_game.partyShareExperience(true); },
                 {opcode(ClientOpcode::PartyShareExperience) + std::string("\x01\x00", 2)}}});
    expectRows(910, {},
               {{"share, 910",
                 [] { g_game.partyShareExperience(false); },
                 {opcode(ClientOpcode::PartyShareExperience) + std::string("\x00", 1)}}});
    // Opens the 910 session before the log expectation is set up, so that any logging during login
    // falls outside it.
    ASSERT_TRUE(session(910, {}));
    {
        LogExpectation log;
        log.expect(Fw::LogError, "ProtocolGame::sendMountStatus does not support the current protocol.");
        // Without `FeatureMounts` nothing is sent, and the protocol logs the expected error
        // instead.
        expectRows(910, {}, {{"mount without 12", [] { g_game.mount(true); }, {}}});
    }
    expectRows(1098, {Qln::FeatureMounts},
               {{"mount", [] { g_game.mount(true); }, {opcode(ClientOpcode::Mount) + "\x01"}}});
}

TEST_F(CombatActions, NothingWithoutAUsableSession)
{
    // The features are enabled so that the PVP mode and mount actions would send something if they
    // were not gated.
    ASSERT_TRUE(session(1098, {Qln::FeatureMounts, Qln::FeaturePvpMode}));
    const CreaturePtr a = monster(0x40000001, 1);
    g_map.addThing(g_game.getLocalPlayer(), HERE);
    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"attack", [&] { g_game.attack(a); }},
        {"follow", [&] { g_game.follow(a); }},
        {"cancel attack", [] { g_game.cancelAttack(); }},
        {"cancel follow", [] { g_game.cancelFollow(); }},
        {"cancel both", [] { g_game.cancelAttackAndFollow(); }},
        {"fight mode", [] { g_game.setFightMode(1); }},
        {"chase mode", [] { g_game.setChaseMode(1); }},
        {"safe fight", [] { g_game.setSafeFight(false); }},
        {"pvp mode", [] { g_game.setPVPMode(1); }},
        {"talk", [] { g_game.talk("hi"); }},
        {"talk channel", [] { g_game.talkChannel(7, 1, "hi"); }},
        {"talk private", [] { g_game.talkPrivate(5, "Bob", "hi"); }},
        {"channels", [] { g_game.requestChannels(); }},
        {"join", [] { g_game.joinChannel(1); }},
        {"leave", [] { g_game.leaveChannel(1); }},
        {"private channel", [] { g_game.openPrivateChannel("Bob"); }},
        {"close npc", [] { g_game.closeNpcChannel(); }},
        {"own channel", [] { g_game.openOwnChannel(); }},
        {"invite", [] { g_game.inviteToOwnChannel("Bob"); }},
        {"exclude", [] { g_game.excludeFromOwnChannel("Bob"); }},
        {"party invite", [] { g_game.partyInvite(1); }},
        {"party join", [] { g_game.partyJoin(1); }},
        {"party revoke", [] { g_game.partyRevokeInvitation(1); }},
        {"party pass", [] { g_game.partyPassLeadership(1); }},
        {"party leave", [] { g_game.partyLeave(); }},
        {"party share", [] { g_game.partyShareExperience(true); }},
        {"analyzer", [] { g_game.sendPartyAnalyzerReset(); }},
        {"request outfit", [] { g_game.requestOutfit(); }},
        {"change outfit", [] { g_game.changeOutfit(Outfit()); }},
        {"mount", [] { g_game.mount(true); }},
    };
    // For each gate in turn, every action must send nothing and raise no event.
    for (const auto& [name, action] : actions)
        expectGated(name, action);
    // The nearest target needs only a local player; the attack it ends in is gated.
    for (const Gate& gate : gates()) {
        SCOPED_TRACE(gate.name);
        // Under the "no local player" gate the call finds no reference point. Under the others it
        // may pick a target, but the resulting attack is gated.
        EXPECT_TRUE(sentBy([&] {
                        gate.apply();
                        g_game.attackNearestTarget();
                        gate.restore();
                    }).empty());
    }
    // No gated pass may leave an attack behind.
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);
}

TEST_F(CombatActions, FramedSession)
{
    // The checksum and encryption framing is removed before messages are compared, so the bodies
    // match those of an unframed session. At 1098 the attack sequence number is the target's id.
    ASSERT_TRUE(session(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption, Qln::FeatureAttackSequence}));
    const CreaturePtr a = monster(0x40000001, 1);
    expectRows(1098, {Qln::FeatureProtocolChecksum, Qln::FeatureLoginEncryption, Qln::FeatureAttackSequence},
               {
                   {"attack",
                    [&] { g_game.attack(a); },
                    {op(ClientOpcode::Attack).u32(a->getId()).u32(a->getId()).bytes()},
                    {"onAttackingCreatureChange(object, nil)"}},
                   {"say", [] { g_game.talk("hi"); }, {op(ClientOpcode::Talk).u8(1).string("hi").bytes()}},
                   {"fight mode",
                    [] { g_game.setFightMode(3); },
                    {opcode(ClientOpcode::FightModes) + std::string("\x03\x00\x01", 3)},
                    {"onFightModeChange(3)"}},
               });
}

TEST_F(CombatActions, CreatureNames)
{
    ASSERT_TRUE(session(1098, {}));
    // With `FeatureFormatNames` off, names come back unchanged.
    EXPECT_EQ(Game::formatCreatureName("old rat king"), "old rat king") << "FeatureFormatNames off";
    enable(Qln::FeatureFormatNames);
    // When the feature is on, the first letter of each space-separated word is uppercased. Runs of
    // spaces and leading spaces are kept.
    EXPECT_EQ(Game::formatCreatureName("old rat king"), "Old Rat King");
    EXPECT_EQ(Game::formatCreatureName(""), "");
    EXPECT_EQ(Game::formatCreatureName(" a  b"), " A  B");
    // Bytes from 0x80 up are left as they are, wherever they stand.
    EXPECT_EQ(Game::formatCreatureName("\xE9lan \xFFx y\x80"), "\xE9lan \xFFx Y\x80");
}

TEST_F(CombatActions, TheOutfitWindowShowsThePlayersEffectsFacingSouth)
{
    for (const bool mounts : {false, true}) {
        SCOPED_TRACE(mounts ? "mounts" : "no mounts");
        ASSERT_TRUE(session(1098, mounts ? std::vector<Qln::GameFeature>{Qln::FeatureMounts}
                                         : std::vector<Qln::GameFeature>{}));
        g_attachedEffects.clear();
        // Registers effect 1 and has the local player wear it, so the preview creature can be
        // checked for a copy of it.
        g_attachedEffects.registerByThing(1, "one", 1, ThingCategoryEffect);
        const LocalPlayerPtr player = g_game.getLocalPlayer();
        const AttachedEffectPtr worn = g_attachedEffects.getById(1);
        player->attachEffect(worn);
        // The handler keeps the preview creature and mount, and the size of every list passed
        // after them.
        run(R"(
            function g_game.onOpenOutfitWindow(creature, outfits, mount, mounts, familiars, a, b, c, d)
                shown = {creature, mount}
                lists = {#outfits, #mounts, #familiars, #a, #b, #c, #d}
            end
        )");
        Outfit current;
        current.type = 2;
        current.mount = 3;
        // The arguments are the current outfit, one outfit, two mounts, one familiar, and four
        // lists with 1, 0, 2 and 0 entries, which `lists` must echo in that order.
        g_game.processOpenOutfitWindow(current, {{2, "citizen", 1, 0}}, {{3, "horse", 0, 0}, {4, "bear", 0, 0}},
                                       {{1, "cat"}}, {{{1, "w"}}, {}, {{1, "e"}, {2, "f"}}, {}});
        const auto creature = eval<CreaturePtr>("shown[1]");
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->getDirection(), Qln::South);
        EXPECT_EQ(creature->getOutfit().type, 2);
        const auto effects = creature->getAttachedEffects();
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0]->getId(), 1);
        // The preview carries its own copy of the worn effect, with the same id but a different
        // object.
        EXPECT_NE(effects[0], worn) << "a clone";
        EXPECT_EQ(eval<std::vector<int>>("lists"), (std::vector<int>{1, 2, 1, 1, 0, 2, 0}));
        // A mount preview of type 3 is passed only when `FeatureMounts` is on; otherwise the
        // handler receives nil.
        if (mounts) {
            const auto mount = eval<CreaturePtr>("shown[2]");
            ASSERT_TRUE(mount);
            EXPECT_EQ(mount->getDirection(), Qln::South);
            EXPECT_EQ(mount->getOutfit().type, 3);
        } else {
            EXPECT_TRUE(eval<bool>("shown[2] == nil"));
        }
        // Removes the handler and its capture, so the next pass cannot read this pass's values.
        run("g_game.onOpenOutfitWindow = nil shown = nil");
        endSession();
    }
}

// The server's cancel-target message ends the attack it concerns the way the player's own cancel
// does: the attack message goes out with creature id 0. A sequence number of another attack
// changes nothing and sends nothing.
TEST_F(CombatActions, TheServerCancelsTheTarget)
{
    using Features = std::vector<Qln::GameFeature>;
    for (const Features& features : {Features{}, Features{Qln::FeatureAttackSequence}}) {
        const bool sequenced = !features.empty();
        ASSERT_TRUE(session(1098, features));
        const CreaturePtr a = monster(0x40000001, 1);
        // The attack has to reach the server before the cancel arrives, so that there is a current
        // attack, and a sequence number, for the cancel to match.
        ASSERT_EQ(sentBy([&] { g_game.attack(a); }).size(), 1u);
        ASSERT_TRUE(g_game.isAttacking());
        const uint32_t held = g_game.getAttackSequence();
        // The body carries the sequence number only when `FeatureAttackSequence` is on. The
        // returned action sends the body and waits for the client's received-packet count to rise,
        // so the message has been handled before `sentBy` sends its ping marker.
        const auto cancelTarget = [&](uint32_t sequence) {
            auto body = op(ClientOpcode::PartyInvite);
            if (sequenced)
                body.u32(sequence);
            return [this, body = body.bytes()] {
                const size_t parsed = g_game.getRecivedPacketsCount();
                m_server->send(body);
                pollUntil([&] { return g_game.getRecivedPacketsCount() > parsed; });
            };
        };
        if (sequenced) {
            // A cancel carrying `held + 1` is ignored: nothing is sent and `a` is still attacked.
            EXPECT_TRUE(sentBy(cancelTarget(held + 1)).empty()) << "another attack's number";
            EXPECT_EQ(g_game.getAttackingCreature(), a);
        }
        // The client's answer is the attack message with id 0, followed by the held sequence
        // number when sequenced.
        auto cancel = op(ClientOpcode::Attack).u32(0);
        if (sequenced)
            cancel.u32(held);
        EXPECT_EQ(sentBy(cancelTarget(sequenced ? held : 0)), (std::vector<std::string>{cancel.bytes()}));
        EXPECT_FALSE(g_game.isAttacking());
        // Ending the attack also leaves the player not auto-walking.
        EXPECT_FALSE(g_game.getLocalPlayer()->isAutoWalking());
        EXPECT_TRUE(sentBy(cancelTarget(0)).empty()) << "nothing attacked, nothing sent";
        // Removes `a` and ends the session, so the next pass logs in again and places a monster
        // with the same id.
        g_map.clean();
        endSession();
    }
}
