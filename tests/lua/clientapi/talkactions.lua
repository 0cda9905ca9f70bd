-- Talk, party, the VIP list, trade, reports, texts and the quest tracker called from scripts on
-- sessions against the loopback game server (run by the script talk actions test of
-- tests/gameserver): the edge cases where a script value decides what is sent. The server's
-- record shows how each value reached the action.
dofile('/logs.lua')
local S = dofile('/serversteps.lua')
local steps = S.new()
local m = S.msg

local PLAYER = 0x10000001
local BIG_ID = 0xF0000007
-- The features of a session from 1405 on, framed in blocks as servers of those versions do.
local BLOCKS = { 1, 3, 62, 63, 64, 69, 90 }
local QUESTS = { [9] = 'i', [2] = 'b', [5] = 'e' }

local function say(text) return m(0x96):u8(1):str(text) end

-- Each row { name, call, expected } as one step of its own.
local function rows(list)
  for _, row in ipairs(list) do steps:sent(row[1], row[2], row[3]) end
end

-- A step that only checks the game's state, after the steps before it.
local function check(f) steps:step(f) end

steps:session(1098, {})

check(function() T.group('talk from scripts') end)
rows({
  { 'an empty text sends nothing', function() g_game.talk('') end, {} },
  { 'no text is the empty text', function() g_game.talk() end, {} },
  { 'talk says in mode 1, no channel, no receiver', function() g_game.talk('hello') end, { say('hello') } },
  { 'a number is said as its text', function() g_game.talk(42) end, { say('42') } },
  { '255 bytes are sent', function() g_game.talk(string.rep('a', 255)) end, { say(string.rep('a', 255)) } },
  { '256 bytes are refused with their log', function()
    local lines = logsOf(g_game.talk, string.rep('a', 256))
    T.ok('256 bytes log "message too large"', loggedOnce(lines, 'message too large'), table.concat(lines, '|'))
  end, {} },
  { '256 bytes to a channel or a receiver are refused too', function()
    local long = string.rep('a', 256)
    local lines = logsOf(g_game.talkChannel, 7, 300, long)
    T.ok('a channel text of 256 bytes is logged', loggedOnce(lines, 'message too large'), table.concat(lines, '|'))
    lines = logsOf(g_game.talkPrivate, 5, 'Bob', long)
    T.ok('a private text of 256 bytes is logged', loggedOnce(lines, 'message too large'), table.concat(lines, '|'))
  end, {} },
  { 'private to an empty receiver sends nothing', function() g_game.talkPrivate(5, '', 'hi') end, {} },
  { 'private with an empty text sends nothing', function() g_game.talkPrivate(5, 'Bob', '') end, {} },
  { 'private names the receiver', function() g_game.talkPrivate(5, 'Bob', 'hi') end,
    { m(0x96):u8(5):str('Bob'):str('hi') } },
  { 'a channel message names the channel', function() g_game.talkChannel(7, 300, 'hi') end,
    { m(0x96):u8(7):u16(300):str('hi') } },
  { 'a mode given as text', function() g_game.talkChannel('7', 300, 'hi') end, { m(0x96):u8(7):u16(300):str('hi') } },
  { 'a nil mode is mode 0, without the channel', function() g_game.talkChannel(nil, 300, 'hi') end,
    { m(0x96):u8(0):str('hi') } },
  { 'a mode that is no number is a cast error', function()
    T.raises('talkChannel with the mode "loud"', "'string'", g_game.talkChannel, 'loud', 300, 'hi')
  end, {} },
  { 'empty names send nothing', function()
    g_game.openPrivateChannel('')
    g_game.inviteToOwnChannel('')
    g_game.excludeFromOwnChannel('')
    g_game.addVip('')
  end, {} },
})

check(function() T.group('party from scripts') end)
rows({
  { 'share on', function() g_game.partyShareExperience(true) end, { m(0xA8):u8(1) } },
  { 'share off', function() g_game.partyShareExperience(false) end, { m(0xA8):u8(0) } },
  -- Script truth: only nil and false are false.
  { 'the number 0 is true', function() g_game.partyShareExperience(0) end, { m(0xA8):u8(1) } },
  { 'nil is false', function() g_game.partyShareExperience() end, { m(0xA8):u8(0) } },
  { 'a creature id above 2^31', function() g_game.partyInvite(0xF0000001) end, { m(0xA3):u32(0xF0000001) } },
})

-- An id above 2^31 comes back from getVips as a number that removeVip takes.
check(function()
  T.group('the VIP list from scripts')
  T.eq('a new session has no VIPs', g_game.getVips(), {})
  hostAddVip(7, 'Bob')
  hostAddVip(BIG_ID, 'Ann')
  T.eq('the VIPs of the list', g_game.getVips(),
    { [7] = { 'Bob', 0, '', 0, false, {} }, [BIG_ID] = { 'Ann', 0, '', 0, false, {} } })
end)
rows({
  { 'removing an unknown id sends nothing', function() g_game.removeVip(9) end, {} },
  { 'an edit without feature 52 sends nothing', function() g_game.editVip(7, 'note', 3, true, { 1, 4 }) end, {} },
  -- A value that does not convert stops the call before the member runs: the entry stays.
  { 'bad values are cast errors', function()
    T.raises('editVip with a number for the groups', "'number'", g_game.editVip, 7, 'other', 5, false, 9)
    T.raises('removeVip of a text', "'string'", g_game.removeVip, 'Bob')
  end, {} },
  { 'removing the id getVips gave', function()
    for id, vip in pairs(g_game.getVips()) do
      if vip[1] == 'Ann' then g_game.removeVip(id) end
    end
  end, { m(0xDD):u32(BIG_ID) } },
  { 'adding a group sends no group id', function() g_game.editVipGroups(1, 5, 'friends') end,
    { m(0xDF):u8(1):str('friends') } },
  { 'renaming a group', function() g_game.editVipGroups(2, 5, 'foes') end, { m(0xDF):u8(2):u8(5):str('foes') } },
  { 'kind 3 sends only the group id', function() g_game.editVipGroups(3, 5, 'foes') end, { m(0xDF):u8(3):u8(5) } },
  { 'kind 4 sends nothing', function() g_game.editVipGroups(4, 5, 'foes') end, {} },
  { 'kind 0 sends nothing', function() g_game.editVipGroups(0, 5, 'foes') end, {} },
})
check(function()
  T.eq('the edit changed the entry and the removal took Ann out', g_game.getVips(),
    { [7] = { 'Bob', 0, 'note', 3, true, { 1, 4 } } })
end)

check(function() T.group('trade from scripts') end)
rows({
  { 'nil items and creatures send nothing', function()
    g_game.inspectNpcTrade(nil)
    g_game.buyItem(nil, 1, false, false)
    g_game.sellItem(nil, 1, false)
    g_game.requestTrade(nil, g_game.getLocalPlayer())
    g_game.requestTrade(Item.create(100), nil)
  end, {} },
  { 'an item where the creature goes sends nothing',
    function() g_game.requestTrade(Item.create(100), Item.create(100)) end, {} },
  { 'the item a script made, with its count', function()
    local item = Item.create(101)
    item:setCount(5)
    g_game.inspectNpcTrade(item)
  end, { m(0x79):u16(101):u8(5) } },
  { 'the creature a script holds', function() g_game.requestTrade(Item.create(100), g_game.getLocalPlayer()) end,
    function(messages)
      local first = messages[1] or ''
      T.eq('the creature a script holds', { #messages, first:sub(1, 2), first:sub(-11) },
        { 1, '7D', m(0):u32(PLAYER):hex():sub(4) })
    end },
})

check(function() T.group('reports and texts from scripts') end)
rows({
  { 'a bug report above 1000 starts with the byte 3', function() g_game.reportBug('oops') end,
    { m(0xE6):u8(3):str('oops') } },
  { 'editList sends its second argument before its first', function() g_game.editList(0x01020304, 2, 'abc') end,
    { m(0x8A):u8(2):u32(0x01020304):str('abc') } },
  { 'the list value keeps its low byte', function() g_game.editList(7, 258, 'x') end,
    { m(0x8A):u8(2):u32(7):str('x') } },
  { 'a rule violation with all seven arguments',
    function() g_game.reportRuleViolation('Bob', 1, 2, 'c', 's', 300, true) end,
    { m(0xE7):str('Bob'):u8(1):u8(2):str('c'):str('s'):u16(300):u8(1) } },
  { 'missing debug texts are empty', function() g_game.debugReport('a') end,
    { m(0xE8):str('a'):str(''):str(''):str('') } },
  -- Offline with the protocol kept: the debug report still goes, talk does not.
  { 'the debug report while offline', function()
    hostSetOnline(false)
    g_game.debugReport('a', 'b', 'c', 'd')
    g_game.talk('hi')
    hostSetOnline(true)
  end, { m(0xE8):str('a'):str('b'):str('c'):str('d') } },
})

check(function() T.group('the quest tracker from scripts') end)
rows({
  { 'ascending keys without names at 1098', function() g_game.sendRequestTrackerQuestLog(QUESTS) end,
    { m(0xD0):u8(3):u16(2):u16(5):u16(9) } },
  { 'a sequence is keyed 1, 2', function() g_game.sendRequestTrackerQuestLog({ 'a', 'b' }) end,
    { m(0xD0):u8(2):u16(1):u16(2) } },
  { 'an empty table', function() g_game.sendRequestTrackerQuestLog({}) end, { m(0xD0):u8(0) } },
  { 'a number in place of the table is a cast error', function()
    T.raises('sendRequestTrackerQuestLog(5)', "'number'", g_game.sendRequestTrackerQuestLog, 5)
  end, {} },
  { '256 entries arrive whole and are refused with their log', function()
    local quests = {}
    for id = 0, 255 do quests[id] = 'q' end
    local lines = logsOf(g_game.sendRequestTrackerQuestLog, quests)
    T.ok('256 entries log their count', loggedOnce(lines, '256 entries given'), table.concat(lines, '|'))
  end, {} },
})

steps:session(1409, BLOCKS)
rows({
  { 'no names at 1409', function() g_game.sendRequestTrackerQuestLog(QUESTS) end,
    { m(0xD0):u8(3):u16(2):u16(5):u16(9) } },
})

steps:session(1410, BLOCKS)
rows({
  { 'names in ascending keys above 1409', function() g_game.sendRequestTrackerQuestLog(QUESTS) end,
    { m(0xD0):u8(3):u16(2):str('b'):u16(5):str('e'):u16(9):str('i') } },
})

steps:session(909, {})
check(function() T.group('below 910 and at or below 1000') end)
rows({
  { 'sharing appends a zero byte', function() g_game.partyShareExperience(true) end, { m(0xA8):u8(1):u8(0) } },
  { 'a bug report is its text alone', function() g_game.reportBug('oops') end, { m(0xE6):str('oops') } },
  { 'talk says in mode 1', function() g_game.talk('hi') end, { say('hi') } },
})

-- Without a protocol the debug report has nothing to send with.
check(function()
  g_game.forceLogout()
  T.eq('no protocol left', g_game.getProtocolGame(), nil)
  T.ok('the debug report without a protocol is no error', pcall(g_game.debugReport, 'a', 'b', 'c', 'd'))
end)

return steps
