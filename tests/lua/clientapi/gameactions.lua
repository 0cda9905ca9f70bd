-- Every player action of g_game called from a script on an online session against the loopback
-- game server (run by the script action test of tests/gameserver): one row per name, with
-- arguments that a wrong conversion or a wrong member would change on the wire, and the client
-- messages the server must get. The same rows run first with the game offline, where nothing
-- may be sent or raised, walk answers false and open -1.
local S = dofile('/serversteps.lua')
local steps = S.new()
local m = S.msg

local PLAIN, STACKABLE, FLUID = 100, 101, 102
local ON_MAP = { x = 100, y = 100, z = 7 }
local CREATURE_AT = { x = 101, y = 100, z = 7 }
local ELSEWHERE = { x = 102, y = 100, z = 7 }
local INVENTORY = { x = 0xFFFF, y = 0, z = 0 }
local CREATURE = 0x40000001
local PLAYER = 0x10000002

-- The things the rows act on, made in the first step of each session.
local item, other, creature
local function stack(count)
  local i = Item.create(STACKABLE)
  i:setCount(count)
  return i
end
local function thing(message, pos, id, stackPos) return message:pos(pos):u16(id):u8(stackPos) end
local function inContainer(id, slot) return g_game.getContainer(id):getItem(slot) end

local function placeThings()
  g_map.clean()
  item = Item.create(PLAIN)
  g_map.addThing(item, ON_MAP)
  other = Item.create(STACKABLE)
  g_map.addThing(other, ELSEWHERE)
  creature = hostAddMonster(CREATURE, CREATURE_AT.x, CREATURE_AT.y, CREATURE_AT.z)
  g_map.addThing(g_game.getLocalPlayer(), { x = 100, y = 101, z = 7 })
  hostOpenContainer(0, 'bag', false, { PLAIN })
  hostOpenContainer(1, 'box', true, { PLAIN, STACKABLE })
  hostAddVip(7, 'Bob')
  hostAddVip(8, 'Ann')
end

-- Name, call, the messages sent online, and where a row has them: `returns` (online, offline),
-- `events` (online), `offline` (what is sent offline when the action does not need the game).
local rows = {
  -- actions on the world
  { 'walk', function() return g_game.walk(1) end, { '66' }, returns = { true, false },
    events = { 'onWalk(1)', 'onForceWalk(1)' } },
  { 'autoWalk', function() g_game.autoWalk({ 0, 5, 3 }, { x = 5, y = 5, z = 7 }) end,
    { m(0x64):u8(3):u8(3):u8(8):u8(5) }, events = { 'onAutoWalk(object, {1=0, 2=5, 3=3})' } },
  { 'forceWalk', function() g_game.forceWalk(2) end, { '67' }, events = { 'onForceWalk(2)' } },
  { 'turn', function() g_game.turn(3) end, { '72' } },
  { 'stop', function() g_game.stop() end, { '69' } },
  { 'look', function() g_game.look(item) end, { thing(m(0x8C), ON_MAP, PLAIN, 0) } },
  { 'move', function() g_game.move(item, ELSEWHERE, 2) end,
    { thing(m(0x78), ON_MAP, PLAIN, 0):pos(ELSEWHERE):u8(2) } },
  { 'moveToParentContainer', function() g_game.moveToParentContainer(inContainer(0, 0), 3) end,
    { thing(m(0x78), { x = 0xFFFF, y = 0x40, z = 0 }, PLAIN, 0):pos({ x = 0xFFFF, y = 0x40, z = 254 }):u8(3) } },
  { 'rotate', function() g_game.rotate(item) end, { thing(m(0x85), ON_MAP, PLAIN, 0) } },
  { 'wrap', function() g_game.wrap(item) end, { thing(m(0x8B), ON_MAP, PLAIN, 0) } },
  { 'use', function() g_game.use(item) end, { thing(m(0x82), ON_MAP, PLAIN, 0):u8(2) },
    events = { 'onUse({x=100, y=100, z=7}, 100, 0, 0)' } },
  { 'useWith', function() g_game.useWith(item, creature) end,
    { thing(m(0x84), ON_MAP, PLAIN, 0):u32(CREATURE) } },
  { 'useInventoryItem', function() g_game.useInventoryItem(PLAIN) end, { thing(m(0x82), INVENTORY, PLAIN, 0):u8(0) } },
  { 'useInventoryItemWith', function() g_game.useInventoryItemWith(STACKABLE, other) end,
    { thing(thing(m(0x83), INVENTORY, STACKABLE, 0), ELSEWHERE, STACKABLE, 0) } },
  { 'findItemInContainers', function() return g_game.findItemInContainers(STACKABLE, -1, 0) == inContainer(1, 1) end,
    {}, returns = { true, true } },
  { 'open', function() return g_game.open(item, nil) end, { thing(m(0x82), ON_MAP, PLAIN, 0):u8(2) }, returns = { 2, -1 } },
  { 'openParent', function() g_game.openParent(g_game.getContainer(1)) end, { '88 01' } },
  { 'close', function() g_game.close(g_game.getContainer(1)) end, { '87 01' } },
  { 'refreshContainer', function() g_game.refreshContainer(g_game.getContainer(0)) end, { 'CA 00' } },
  { 'attack', function() g_game.attack(creature) end, { m(0xA1):u32(CREATURE) } },
  { 'cancelAttack', function() g_game.cancelAttack() end, { m(0xA1):u32(0) } },
  { 'attackNearestTarget', function() g_game.attackNearestTarget() end, { m(0xA1):u32(CREATURE) } },
  { 'follow', function() g_game.follow(creature) end, { m(0xA1):u32(0), m(0xA2):u32(CREATURE) } },
  { 'cancelFollow', function() g_game.cancelFollow() end, { m(0xA2):u32(0) } },
  { 'cancelAttackAndFollow', function() g_game.cancelAttackAndFollow() end, { 'BE' },
    events = { 'onCancelAttackAndFollow()' } },
  -- talk and party
  { 'talk', function() g_game.talk('hi') end, { m(0x96):u8(1):str('hi') } },
  { 'talkChannel', function() g_game.talkChannel(7, 260, 'hi') end, { m(0x96):u8(7):u16(260):str('hi') } },
  { 'talkPrivate', function() g_game.talkPrivate(5, 'Bob', 'hi') end, { m(0x96):u8(5):str('Bob'):str('hi') } },
  { 'openPrivateChannel', function() g_game.openPrivateChannel('Bob') end, { m(0x9A):str('Bob') } },
  { 'requestChannels', function() g_game.requestChannels() end, { '97' } },
  { 'joinChannel', function() g_game.joinChannel(260) end, { m(0x98):u16(260) } },
  { 'leaveChannel', function() g_game.leaveChannel(260) end, { m(0x99):u16(260) } },
  { 'closeNpcChannel', function() g_game.closeNpcChannel() end, { '9E' } },
  { 'openOwnChannel', function() g_game.openOwnChannel() end, { 'AA' } },
  { 'inviteToOwnChannel', function() g_game.inviteToOwnChannel('Bob') end, { m(0xAB):str('Bob') } },
  { 'excludeFromOwnChannel', function() g_game.excludeFromOwnChannel('Bob') end, { m(0xAC):str('Bob') } },
  { 'partyInvite', function() g_game.partyInvite(PLAYER) end, { m(0xA3):u32(PLAYER) } },
  { 'partyJoin', function() g_game.partyJoin(PLAYER) end, { m(0xA4):u32(PLAYER) } },
  { 'partyRevokeInvitation', function() g_game.partyRevokeInvitation(PLAYER) end, { m(0xA5):u32(PLAYER) } },
  { 'partyPassLeadership', function() g_game.partyPassLeadership(PLAYER) end, { m(0xA6):u32(PLAYER) } },
  { 'partyLeave', function() g_game.partyLeave() end, { 'A7' } },
  { 'partyShareExperience', function() g_game.partyShareExperience(true) end, { 'A8 01' } },
  { 'sendPartyAnalyzerReset', function() g_game.sendPartyAnalyzerReset() end, { '2B 00' } },
  { 'sendPartyAnalyzerPriceType', function() g_game.sendPartyAnalyzerPriceType() end, { '2B 01' } },
  { 'sendPartyAnalyzerPriceValue', function() g_game.sendPartyAnalyzerPriceValue() end, { '2B 02' } },
  { 'requestOutfit', function() g_game.requestOutfit() end, { 'D2' } },
  { 'changeOutfit', function() g_game.changeOutfit({ type = 2, head = 1, body = 2, legs = 3, feet = 4 }) end,
    { 'D3 02 01 02 03 04' } },
  -- the VIP list
  { 'addVip', function() g_game.addVip('Carl') end, { m(0xDC):str('Carl') } },
  { 'removeVip', function() g_game.removeVip(7) end, { m(0xDD):u32(7) } },
  { 'editVipGroups', function() g_game.editVipGroups(2, 5, 'foes') end, { m(0xDF):u8(2):u8(5):str('foes') } },
  -- trade, reports and quests
  { 'inspectNpcTrade', function() g_game.inspectNpcTrade(stack(5)) end, { m(0x79):u16(STACKABLE):u8(5) } },
  { 'buyItem', function() g_game.buyItem(stack(7), 260, true, false) end,
    { m(0x7A):u16(STACKABLE):u8(7):u8(4):u8(1):u8(0) } },
  { 'sellItem', function() g_game.sellItem(Item.create(PLAIN), 3, true) end, { m(0x7B):u16(PLAIN):u8(0):u8(3):u8(1) } },
  { 'closeNpcTrade', function() g_game.closeNpcTrade() end, { '7C' } },
  { 'requestTrade', function() g_game.requestTrade(item, creature) end,
    { thing(m(0x7D), ON_MAP, PLAIN, 0):u32(CREATURE) } },
  { 'inspectTrade', function() g_game.inspectTrade(true, 2) end, { '7E 01 02' } },
  { 'acceptTrade', function() g_game.acceptTrade() end, { '7F' } },
  { 'rejectTrade', function() g_game.rejectTrade() end, { '80' } },
  { 'openRuleViolation', function() g_game.openRuleViolation('Bob') end, { m(0x9B):str('Bob') } },
  { 'closeRuleViolation', function() g_game.closeRuleViolation('Bob') end, { m(0x9C):str('Bob') } },
  { 'cancelRuleViolation', function() g_game.cancelRuleViolation() end, { '9D' } },
  { 'reportBug', function() g_game.reportBug('oops') end, { m(0xE6):u8(3):str('oops') } },
  { 'reportRuleViolation', function() g_game.reportRuleViolation('Bob', 1, 2, 'c', 's', 300, true) end,
    { m(0xE7):str('Bob'):u8(1):u8(2):str('c'):str('s'):u16(300):u8(1) } },
  -- Needs only a protocol: sent offline as well.
  { 'debugReport', function() g_game.debugReport('a', 'b', 'c', 'd') end,
    { m(0xE8):str('a'):str('b'):str('c'):str('d') }, offline = { m(0xE8):str('a'):str('b'):str('c'):str('d') } },
  { 'editText', function() g_game.editText(70000, 'abc') end, { m(0x89):u32(70000):str('abc') } },
  { 'editList', function() g_game.editList(70000, 2, 'abc') end, { m(0x8A):u8(2):u32(70000):str('abc') } },
  { 'requestQuestLog', function() g_game.requestQuestLog() end, { 'F0' } },
  { 'requestQuestLine', function() g_game.requestQuestLine(300) end, { m(0xF1):u16(300) } },
  { 'equipItem', function() g_game.equipItem(stack(5)) end, { m(0x77):u16(STACKABLE):u8(5) } },
  { 'equipItemId', function() g_game.equipItemId(PLAIN, 3) end, { m(0x77):u16(PLAIN):u8(3) } },
  { 'requestItemInfo', function() g_game.requestItemInfo(Item.create(PLAIN), 2) end, { m(0xF3):u8(0):u16(PLAIN):u8(2) } },
  { 'answerModalDialog', function() g_game.answerModalDialog(70000, 1, 2) end, { m(0xF9):u32(70000):u8(1):u8(2) } },
  -- store, market, prey, forge and imbuement screens
  { 'buyStoreOffer', function() g_game.buyStoreOffer(70000, 3, 'n', 9, 'l') end,
    { m(0xFC):u32(70000):u8(3):str('n'):u8(9) } },
  { 'sendRequestStoreSearch', function() g_game.sendRequestStoreSearch('horse', 1, 2) end,
    { m(0xFB):u8(5):str('horse'):u8(1):u8(2) } },
  { 'sendRequestStoreOfferById', function() g_game.sendRequestStoreOfferById(70000, 1, 2) end,
    { m(0xFB):u8(4):u32(70000):u8(1):u8(2) } },
  { 'sendRequestStorePremiumBoost', function() g_game.sendRequestStorePremiumBoost() end, { 'FB 01 01' } },
  { 'sendRequestUsefulThings', function() g_game.sendRequestUsefulThings(7) end, { 'FB 03 07' } },
  { 'sendRequestStoreHome', function() g_game.sendRequestStoreHome() end, { 'FB 00' } },
  { 'requestTransactionHistory', function() g_game.requestTransactionHistory(3, 20) end, { m(0xFE):u32(3):u8(20) } },
  { 'requestStoreOffers', function() g_game.requestStoreOffers('Mounts', 'Fast', 1, 2) end,
    { m(0xFB):u8(2):str('Mounts'):str('Fast'):u8(1):u8(2) } },
  { 'transferCoins', function() g_game.transferCoins('Bob', 300) end, { m(0xEF):str('Bob'):u32(300) } },
  { 'openTransactionHistory', function() g_game.openTransactionHistory(20) end, { 'FD 14' } },
  { 'leaveMarket', function() g_game.leaveMarket() end, { 'F4' }, events = { 'onMarketLeave()' } },
  { 'browseMarket', function() g_game.browseMarket(3, PLAIN, 2) end, { m(0xF5):u16(PLAIN) } },
  { 'createMarketOffer', function() g_game.createMarketOffer(1, PLAIN, 2, 300, 0x100000001, 1) end,
    { m(0xF6):u8(1):u16(PLAIN):u16(300):u64(0x100000001):u8(1) } },
  { 'cancelMarketOffer', function() g_game.cancelMarketOffer(70000, 300) end, { m(0xF7):u32(70000):u16(300) } },
  { 'acceptMarketOffer', function() g_game.acceptMarketOffer(70000, 300, 2) end,
    { m(0xF8):u32(70000):u16(300):u16(2) } },
  { 'preyAction', function() g_game.preyAction(1, 4, 300) end, { m(0xEB):u8(1):u8(4):u16(300) } },
  { 'preyRequest', function() g_game.preyRequest() end, { 'ED' } },
  { 'openPortableForgeRequest', function() g_game.openPortableForgeRequest() end, { 'ED' } },
  { 'forgeRequest', function() g_game.forgeRequest(1, false, PLAIN, 2, STACKABLE, true, false) end,
    { m(0xBF):u8(1):u8(0):u16(PLAIN):u8(2):u16(STACKABLE):u8(1):u8(0) } },
  { 'sendForgeBrowseHistoryRequest', function() g_game.sendForgeBrowseHistoryRequest(260) end, { 'C0 04' } },
  { 'applyImbuement', function() g_game.applyImbuement(1, 70000, true) end, { m(0xD5):u8(1):u32(70000):u8(1) } },
  { 'clearImbuement', function() g_game.clearImbuement(1) end, { 'D6 01' } },
  { 'closeImbuingWindow', function() g_game.closeImbuingWindow() end, { 'D7' } },
  -- stash, highscores, blessings, quick loot, inspection and teleport
  { 'stashWithdraw', function() g_game.stashWithdraw(PLAIN, 70000, 2) end, { m(0x28):u8(3):u16(PLAIN):u32(70000):u8(2) } },
  { 'stashStowItem', function() g_game.stashStowItem(ON_MAP, PLAIN, 5, 1, 0) end,
    { m(0x28):u8(0):pos(ON_MAP):u16(PLAIN):u8(1):u32(5) } },
  { 'requestHighscore', function() g_game.requestHighscore(1, 2, 70000, 'Antica', 4, 5, 300, 7) end,
    { m(0xB1):u8(1):u8(2):u32(70000):str('Antica'):u8(4):u8(5):u16(300):u8(7) } },
  { 'imbuementDurations', function() g_game.imbuementDurations(true) end, { '60 01' } },
  { 'requestBless', function() g_game.requestBless() end, { 'CF' } },
  { 'sendQuickLoot', function() g_game.sendQuickLoot(1, nil) end, { m(0x8F):pos({ x = 0, y = 0, z = 0 }):u16(0):u8(0) } },
  { 'requestQuickLootBlackWhiteList', function() g_game.requestQuickLootBlackWhiteList(1, 5, { PLAIN, 300 }) end,
    { m(0x91):u8(1):u16(5):u16(PLAIN):u16(300) } },
  { 'openContainerQuickLoot', function() g_game.openContainerQuickLoot(0, 5, ON_MAP, PLAIN, 2, true) end,
    { m(0x90):u8(0):u8(5):pos(ON_MAP):u16(PLAIN):u8(2) } },
  { 'sendGmTeleport', function() g_game.sendGmTeleport(ELSEWHERE) end, { m(0x73):pos(ELSEWHERE) } },
  { 'inspectionNormalObject', function() g_game.inspectionNormalObject(ON_MAP) end, { m(0xCD):u8(0):pos(ON_MAP) } },
  { 'inspectionObject', function() g_game.inspectionObject(3, PLAIN, 3) end, { m(0xCD):u8(3):u16(PLAIN):u8(3) } },
  -- bestiary, cyclopedia and bosstiary screens
  { 'requestBestiary', function() g_game.requestBestiary() end, { 'E1' } },
  { 'requestBestiaryOverview', function() g_game.requestBestiaryOverview('Rats', true, { 300, 2 }) end,
    { m(0xE2):u8(1):u16(2):u16(300):u16(2) } },
  { 'requestBestiarySearch', function() g_game.requestBestiarySearch(300) end, { m(0xE3):u16(300) } },
  { 'BuyCharmRune', function() g_game.BuyCharmRune(1, 2, 300) end, { m(0xE4):u8(1):u8(2):u16(300) } },
  { 'requestCharacterInfo', function() g_game.requestCharacterInfo(70000, 3, 10, 300) end,
    { m(0xE5):u32(70000):u8(3):u16(10):u16(300) } },
  { 'requestBosstiaryInfo', function() g_game.requestBosstiaryInfo() end, { 'AE' } },
  { 'requestBossSlootInfo', function() g_game.requestBossSlootInfo() end, { 'AF' } },
  { 'requestBossSlotAction', function() g_game.requestBossSlotAction(1, 70000) end, { m(0xB0):u8(1):u32(70000) } },
  { 'sendStatusTrackerBestiary', function() g_game.sendStatusTrackerBestiary(300, true) end, { m(0x2A):u16(300):u8(1) } },
  { 'sendCyclopediaHouseAuction', function() g_game.sendCyclopediaHouseAuction(3, 1, 2, 0x100000003, 'n') end,
    { m(0xAD):u8(3):u32(1):u32(2):str('n'):u64(0x100000003) } },
  -- reward screens and the quest tracker
  { 'sendOpenRewardWall', function() g_game.sendOpenRewardWall() end, { 'D8' } },
  { 'requestOpenRewardHistory', function() g_game.requestOpenRewardHistory() end, { 'D9' } },
  { 'requestGetRewardDaily', function() g_game.requestGetRewardDaily(1, { [300] = 2, [100] = 1 }) end,
    { m(0xDA):u8(1):u8(2):u16(100):u8(1):u16(300):u8(2) } },
  { 'sendRequestTrackerQuestLog', function() g_game.sendRequestTrackerQuestLog({ [2] = 'b', [1] = 'a' }) end,
    { m(0xD0):u8(2):u16(1):u16(2) } },
}

-- The rows whose actions need a feature: mount 12, seek 40, VIP edit 52, browse field 58,
-- the store's service type 75.
local featureRows = {
  { 'editVip', function() g_game.editVip(8, 'note', 3, true, { 1, 4 }) end, { m(0xDE):u32(8):str('note'):u32(3):u8(1) } },
  { 'mount', function() g_game.mount(true) end, { 'D4 01' } },
  { 'browseField', function() g_game.browseField(ON_MAP) end, { m(0xCB):pos(ON_MAP) } },
  { 'seekInContainer', function() g_game.seekInContainer(1, 300) end, { m(0xCC):u8(1):u16(300) } },
  { 'openStore', function() g_game.openStore(2, 'Mounts') end, { m(0xFA):u8(2):str('Mounts') } },
}

local function offlineRow(row)
  local returned
  steps:sent(row[1] .. ' offline', function()
    hostSetOnline(false)
    local ok, result = pcall(row[2])
    hostSetOnline(true)
    assert(ok, result)
    returned = result
  end, function(messages, raised)
    local expected = {}
    for i, msg in ipairs(row.offline or {}) do expected[i] = msg:hex() end
    T.eq(row[1] .. ' offline sends', messages, expected)
    T.eq(row[1] .. ' offline raises', raised, {})
    if row.returns then T.eq(row[1] .. ' offline returns', returned, row.returns[2]) end
  end)
end

local function onlineRow(row)
  local returned
  steps:sent(row[1], function() returned = row[2]() end, function(messages, raised)
    local expected = {}
    for i, msg in ipairs(row[3]) do expected[i] = type(msg) == 'table' and msg:hex() or msg end
    T.eq(row[1] .. ' sends', messages, expected)
    if row.events then T.eq(row[1] .. ' raises', raised, row.events) end
    if row.returns then T.eq(row[1] .. ' returns', returned, row.returns[1]) end
  end)
end

local function session(version, features, list)
  steps:session(version, features)
  steps:step(function()
    T.group(string.format('g_game actions at %d', version))
    placeThings()
  end)
  for _, row in ipairs(list) do offlineRow(row) end
  for _, row in ipairs(list) do onlineRow(row) end
end

session(1098, {}, rows)
session(1098, { 12, 40, 52, 58, 75 }, featureRows)

steps:step(function()
  T.group('g_game action rows')
  local names, missing = {}, {}
  for _, list in ipairs({ rows, featureRows }) do
    for _, row in ipairs(list) do
      if names[row[1]] then missing[#missing + 1] = row[1] .. ' twice' end
      names[row[1]] = true
      if type(g_game[row[1]]) ~= 'function' then missing[#missing + 1] = row[1] end
    end
  end
  T.eq('every row names a function of g_game, once', missing, {})
  local count = 0
  for _ in pairs(names) do count = count + 1 end
  T.eq('one row per action', count, 125)
end)

return steps
