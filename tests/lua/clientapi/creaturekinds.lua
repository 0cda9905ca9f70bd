-- The creature kinds that only the server makes. Its host (the creature kinds test of tests/api)
-- gives `kinds` (a player, a monster and an npc) and the local player through
-- g_game.getLocalPlayer, with thing types that have effect 13; setLook(creature, category,
-- auxType) sets a look as the server does, jumpHeight(creature) reads the jump drawn, and
-- advanceClock(ms) moves the frozen clock and runs what became due.
T.group('Creature kinds')

local EFFECT = 2
local player, monster, npc, me = kinds.player, kinds.monster, kinds.npc, g_game.getLocalPlayer()

-- The kind tests through Thing's names, one matrix: each row a kind, each column a test.
local TESTS = { 'isItem', 'isEffect', 'isMissile', 'isCreature', 'isPlayer', 'isLocalPlayer', 'isMonster', 'isNpc' }
local rows = {
  { 'item', Item.create(0), 'isItem' },
  { 'effect', Effect.create(), 'isEffect' },
  { 'missile', Missile.create(), 'isMissile' },
  { 'creature', Creature.create(), 'isCreature' },
  { 'player', player, 'isCreature isPlayer' },
  { 'monster', monster, 'isCreature isMonster' },
  { 'npc', npc, 'isCreature isNpc' },
  { 'local player', me, 'isCreature isPlayer isLocalPlayer' },
}
for _, row in ipairs(rows) do
  local answered = {}
  for _, test in ipairs(TESTS) do
    if Thing[test](row[2]) then answered[#answered + 1] = test end
  end
  T.eq('Thing kind tests of a ' .. row[1], table.concat(answered, ' '), row[3])
end

-- Category 2 (an effect) with auxiliary 13 is the invisible look: only players are still seen.
local looks = {
  { 'effect 13', EFFECT, 13, true },
  { 'effect 12', EFFECT, 12, false },
}
local seen = { { 'player', player, true }, { 'monster', monster, false }, { 'npc', npc, false },
               { 'local player', me, true } }
for _, look in ipairs(looks) do
  for _, who in ipairs(seen) do
    setLook(who[2], look[2], look[3])
    T.eq('a ' .. who[1] .. ' in the look of ' .. look[1], { who[2]:isInvisible(), who[2]:canBeSeen() },
      { look[4], not look[4] or who[3] })
  end
end

-- A jump shown ignores a second one; once it has landed the next jump starts.
local c = monster
c:jump(20, 1000)
advanceClock(250)
T.eq('a jump of 20 px over 1000 ms at 250 ms', jumpHeight(c), 15)
c:jump(5, 100)
T.eq('a second jump in the air changes nothing', jumpHeight(c), 15)
advanceClock(250)
T.eq('the first jump at its top', jumpHeight(c), 20)
advanceClock(500)
T.eq('landed at 1000 ms', jumpHeight(c), 0)
c:jump(8, 100)
advanceClock(50)
T.eq('a jump after the landing starts', jumpHeight(c), 8)
advanceClock(50)
