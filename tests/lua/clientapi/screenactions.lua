-- The store, market and feature screen actions of g_game from scripts, against the loopback game
-- server: the script values each call converts and where they land in the message it sends. Run
-- by the script screen actions test of tests/gameserver, which gives, besides the hosts of
-- serversteps.lua, hostClassifyItem(id, classification): the item type's classification, which
-- decides whether a tier is sent.
dofile('/logs.lua')
local S = dofile('/serversteps.lua')
local steps = S.new()
local msg = S.msg

local PLAIN, CLASSIFIED = 100, 101
local CAST_STRING = "attempt to cast a 'string' lua value to"
-- The cast error of a text where a value of the named type is wanted.
local function castOfText(typeName) return CAST_STRING .. " '" .. typeName .. "'" end

-- Each row: a name, a call and the messages it sends ({} for none).
local function rows(list)
  for _, row in ipairs(list) do steps:sent(row[1], row[2], row[3], row[4]) end
end

-- A call that must fail converting its arguments, and so send nothing.
local function refused(name, text, f, ...)
  local args, n = { ... }, select('#', ...)
  return { name, function() T.raises(name, text, f, unpack(args, 1, n)) end, {} }
end

local function session(version, features)
  steps:session(version, features)
  steps:step(function() T.ok('the type 101 is classified', hostClassifyItem(CLASSIFIED, 2)) end)
end

session(1098, {})

steps:step(function() T.group('the store requests share 0xFB') end)
rows({
  { 'home', function() g_game.sendRequestStoreHome() end, { msg(0xFB):u8(0) } },
  { 'premium boost', function() g_game.sendRequestStorePremiumBoost() end, { msg(0xFB):u8(1):u8(1) } },
  { 'offers', function() g_game.requestStoreOffers('Mounts', 'Fast', 1, 2) end,
    { msg(0xFB):u8(2):str('Mounts'):str('Fast'):u8(1):u8(2) } },
  { 'useful things', function() g_game.sendRequestUsefulThings(7) end, { msg(0xFB):u8(3):u8(7) } },
  { 'offer by id', function() g_game.sendRequestStoreOfferById(70000, 1, 2) end,
    { msg(0xFB):u8(4):u32(70000):u8(1):u8(2) } },
  { 'search', function() g_game.sendRequestStoreSearch('horse', 1, 2) end,
    { msg(0xFB):u8(5):str('horse'):u8(1):u8(2) } },
  -- The values as scripts may give them: texts of numbers, nil, numbers beyond the width.
  { 'offer by id from texts and nil', function() g_game.sendRequestStoreOfferById('70000', '1') end,
    { msg(0xFB):u8(4):u32(70000):u8(1):u8(0) } },
  { 'useful things 263 is 7', function() g_game.sendRequestUsefulThings(263) end, { msg(0xFB):u8(3):u8(7) } },
  { 'search for a number', function() g_game.sendRequestStoreSearch(12, 1, 2) end,
    { msg(0xFB):u8(5):str('12'):u8(1):u8(2) } },
  { 'offers without texts', function() g_game.requestStoreOffers(nil, nil, 1, 2) end,
    { msg(0xFB):u8(2):str(''):str(''):u8(1):u8(2) } },
  refused('a search text longer than a message', 'string length > 65536', g_game.sendRequestStoreSearch,
    string.rep('x', 70000), 1, 2),
  refused('a sort order that is no number', CAST_STRING, g_game.sendRequestStoreSearch, 'horse', 'first', 2),
})

steps:step(function() T.group('the other store actions') end)
rows({
  { 'openStore without feature 75 is bare', function() g_game.openStore(2, 'Mounts') end, { msg(0xFA) } },
  refused('openStore converts what it drops', CAST_STRING, g_game.openStore, 'mounts', 'Mounts'),
  { 'transferCoins widens to four bytes', function() g_game.transferCoins('Bob', 300) end,
    { msg(0xEF):str('Bob'):u32(300) } },
  { 'transferCoins 70000 is 4464', function() g_game.transferCoins('Bob', 70000) end,
    { msg(0xEF):str('Bob'):u32(4464) } },
  { 'transferCoins -1 is 65535', function() g_game.transferCoins('Bob', -1) end, { msg(0xEF):str('Bob'):u32(65535) } },
  { 'transferCoins from a text', function() g_game.transferCoins('Bob', '0x12C') end,
    { msg(0xEF):str('Bob'):u32(300) } },
  { 'buyStoreOffer kind 261 is 5', function() g_game.buyStoreOffer(70000, 261, 'n', 9, 'l') end,
    { msg(0xFC):u32(70000):u8(5):str('n'):u8(9):str('l') } },
  { 'buyStoreOffer kind 6 sends id and kind', function() g_game.buyStoreOffer(70000, 6, 'n', 9, 'l') end,
    { msg(0xFC):u32(70000):u8(6) } },
  { 'buyStoreOffer id -1', function() g_game.buyStoreOffer(-1, 0) end, { msg(0xFC):u32(4294967295):u8(0) } },
  { 'history above 1096', function() g_game.requestTransactionHistory(3, 20) end, { msg(0xFE):u32(3):u8(20) } },
})

steps:step(function() T.group('prey, forge and imbuing') end)
rows({
  { 'preyRequest', function() g_game.preyRequest() end, { msg(0xED) } },
  { 'openPortableForgeRequest sends the same', function() g_game.openPortableForgeRequest() end, { msg(0xED) } },
  { 'preyAction 4 with 70000 sends 4464', function() g_game.preyAction(1, 4, 70000) end,
    { msg(0xEB):u8(1):u8(4):u16(4464) } },
  { 'preyAction 260 is action 4', function() g_game.preyAction(1, 260, 300) end, { msg(0xEB):u8(1):u8(4):u16(300) } },
  { 'preyAction 2 sends one byte of the index', function() g_game.preyAction(1, 2, 300) end,
    { msg(0xEB):u8(1):u8(2):u8(44) } },
  { 'preyAction 3 sends two values', function() g_game.preyAction(1, 3, 300) end, { msg(0xEB):u8(1):u8(3) } },
  { 'forge history page 300 sends 44', function() g_game.sendForgeBrowseHistoryRequest(300) end, { msg(0xC0):u8(44) } },
  { 'forge history page "300"', function() g_game.sendForgeBrowseHistoryRequest('300') end, { msg(0xC0):u8(44) } },
  { 'forge history page 65836 is 300', function() g_game.sendForgeBrowseHistoryRequest(65836) end,
    { msg(0xC0):u8(44) } },
  -- The action is an enumeration: a text of a number is that number, other text is refused.
  { 'forge action "1"', function() g_game.forgeRequest('1', 1, '100', 2, 101, nil, 'yes') end,
    { msg(0xBF):u8(1):u8(1):u16(100):u8(2):u16(101):u8(0):u8(1) } },
  { 'forge action nil is 0', function() g_game.forgeRequest() end,
    { msg(0xBF):u8(0):u8(0):u16(0):u8(0):u16(0):u8(0):u8(0) } },
  { 'forge action 258 is 2, which sends the action only', function() g_game.forgeRequest(258, true, 100) end,
    { msg(0xBF):u8(2) } },
  refused('forge action as a word', castOfText('Qln::ForgeAction_t'), g_game.forgeRequest, 'fusion', true, 100, 2,
    101, true, true),
  -- Flags read as scripts read them: only nil and false are false.
  { 'imbue with true', function() g_game.applyImbuement(1, 70000, true) end, { msg(0xD5):u8(1):u32(70000):u8(1) } },
  { 'imbue with nil', function() g_game.applyImbuement(1, 70000) end, { msg(0xD5):u8(1):u32(70000):u8(0) } },
  { 'imbue with 0, which is true', function() g_game.applyImbuement(1, 70000, 0) end,
    { msg(0xD5):u8(1):u32(70000):u8(1) } },
  { 'imbue id -1', function() g_game.applyImbuement(1, -1, false) end, { msg(0xD5):u8(1):u32(4294967295):u8(0) } },
  { 'imbue id 2^32 is 0', function() g_game.applyImbuement(1, 2 ^ 32, false) end, { msg(0xD5):u8(1):u32(0):u8(0) } },
})

steps:step(function() T.group('the market') end)
rows({
  { 'leaveMarket sends, then raises its event', function() g_game.leaveMarket() end, { msg(0xF4) },
    { 'onMarketLeave()' } },
  { 'browse below 1251 sends the item id only', function() g_game.browseMarket(3, CLASSIFIED, 2) end,
    { msg(0xF5):u16(CLASSIFIED) } },
  { 'browse from texts', function() g_game.browseMarket('3', '0x64', '2') end, { msg(0xF5):u16(PLAIN) } },
  { 'an offer of a classified type sends the tier', function()
    g_game.createMarketOffer(1, CLASSIFIED, 2, 300, 2 ^ 32, 1)
  end, { msg(0xF6):u8(1):u16(CLASSIFIED):u8(2):u16(300):u64(2 ^ 32):u8(1) } },
  { 'an offer of a plain type does not', function() g_game.createMarketOffer(1, PLAIN, 2, 300, 2 ^ 32, 1) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(300):u64(2 ^ 32):u8(1) } },
  { 'the classified type named by a text, tier 258', function() g_game.createMarketOffer(0, '101', 258, 1, 5, 0) end,
    { msg(0xF6):u8(0):u16(CLASSIFIED):u8(2):u16(1):u64(5):u8(0) } },
  -- The price is a uint64 read as a number.
  { 'price 2^53', function() g_game.createMarketOffer(1, PLAIN, 0, 1, 2 ^ 53, 0) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(2 ^ 53):u8(0) } },
  { 'price 2^63', function() g_game.createMarketOffer(1, PLAIN, 0, 1, 2 ^ 63, 0) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(2 ^ 63):u8(0) } },
  { 'price -1 is the largest', function() g_game.createMarketOffer(1, PLAIN, 0, 1, -1, 0) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(-1):u8(0) } },
  { 'price 9.99 is 9', function() g_game.createMarketOffer(1, PLAIN, 0, 1, 9.99, 0) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(9):u8(0) } },
  { 'price from a text', function() g_game.createMarketOffer(1, PLAIN, 0, 1, '4294967301', 0) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(2 ^ 32 + 5):u8(0) } },
  { 'no price is 0', function() g_game.createMarketOffer(1, PLAIN, 0, 1) end,
    { msg(0xF6):u8(1):u16(PLAIN):u16(1):u64(0):u8(0) } },
  refused('price as a word', castOfText('unsigned long'), g_game.createMarketOffer, 1, PLAIN, 0, 1, 'a lot', 0),
  { 'cancel', function() g_game.cancelMarketOffer(-1, 70000) end, { msg(0xF7):u32(4294967295):u16(4464) } },
  { 'accept', function() g_game.acceptMarketOffer('70000', '300', nil) end, { msg(0xF8):u32(70000):u16(300):u16(0) } },
})

local manyIds = {}
for i = 1, 40000 do manyIds[i] = i end
steps:step(function() T.group('bestiary, cyclopedia and house auctions') end)
rows({
  { 'overview by ids sends them and not the text', function()
    g_game.requestBestiaryOverview('Rats', true, { 300, 2 })
  end, { msg(0xE2):u8(1):u16(2):u16(300):u16(2) } },
  { 'overview by text sends only the text', function() g_game.requestBestiaryOverview('Rats', false, { 300 }) end,
    { msg(0xE2):u8(0):str('Rats') } },
  { 'a nil flag is the text', function() g_game.requestBestiaryOverview('Rats', nil, {}) end,
    { msg(0xE2):u8(0):str('Rats') } },
  { 'the flag 1 is the ids', function() g_game.requestBestiaryOverview('Rats', 1, {}) end, { msg(0xE2):u8(1):u16(0) } },
  { 'ids that are no numbers are skipped, others cut to 16 bits', function()
    g_game.requestBestiaryOverview('', true, { 300, 'x', 70000, '7' })
  end, { msg(0xE2):u8(1):u16(3):u16(300):u16(4464):u16(7) } },
  { 'a table without a sequence gives its values', function()
    g_game.requestBestiaryOverview('', true, { first = 9 })
  end, { msg(0xE2):u8(1):u16(1):u16(9) } },
  refused('more ids than a message holds', 'OutputMessage max buffer size reached', g_game.requestBestiaryOverview, '',
    true, manyIds),
  refused('no id list', "attempt to cast a 'nil' lua value to", g_game.requestBestiaryOverview, 'Rats', false),
  { 'search', function() g_game.requestBestiarySearch('300') end, { msg(0xE3):u16(300) } },
  { 'tracking with a text flag', function() g_game.sendStatusTrackerBestiary(300, 'no') end,
    { msg(0x2A):u16(300):u8(1) } },
  -- The info type is an enumeration; the page fields follow only types 3 and 4.
  { 'character info type "3"', function() g_game.requestCharacterInfo(7, '3', 10, 3) end,
    { msg(0xE5):u32(7):u8(3):u16(10):u16(3) } },
  { 'character info type 4 without paging', function() g_game.requestCharacterInfo(7, 4) end,
    { msg(0xE5):u32(7):u8(4):u16(0):u16(0) } },
  { 'character info type 259 is 3', function() g_game.requestCharacterInfo(7, 259, 1, 2) end,
    { msg(0xE5):u32(7):u8(3):u16(1):u16(2) } },
  { 'character info type 2', function() g_game.requestCharacterInfo(-1, 2, 10, 3) end,
    { msg(0xE5):u32(4294967295):u8(2) } },
  refused('character info type as a word', castOfText('Qln::CyclopediaCharacterInfoType_t'),
    g_game.requestCharacterInfo, 7, 'store'),
  -- The auction kind is an enumeration, the bid a uint64.
  { 'auction kind "3"', function() g_game.sendCyclopediaHouseAuction('3', 1, 2, 2 ^ 40 + 5, 'n') end,
    { msg(0xAD):u8(3):u32(1):u32(2):str('n'):u64(2 ^ 40 + 5) } },
  { 'auction bid -1', function() g_game.sendCyclopediaHouseAuction(1, 7, 0, -1, '') end,
    { msg(0xAD):u8(1):u32(7):u64(-1) } },
  { 'auction kind 264 is 8, which sends the kind only', function()
    g_game.sendCyclopediaHouseAuction(264, 1, 2, 3, 'n')
  end, { msg(0xAD):u8(8) } },
  refused('auction kind as a word', castOfText('Qln::CyclopediaHouseAuctionType_t'),
    g_game.sendCyclopediaHouseAuction, 'bid', 1, 2, 3, 'n'),
  { 'boss slot', function() g_game.requestBossSlotAction(257, '70000') end, { msg(0xB0):u8(1):u32(70000) } },
  { 'highscore', function() g_game.requestHighscore(1, 2, -1, 'Antica', 4, 5, 70000, 7) end,
    { msg(0xB1):u8(1):u8(2):u32(4294967295):str('Antica'):u8(4):u8(5):u16(4464):u8(7) } },
})

local full, fullMessage = {}, msg(0xDA):u8(1):u8(255)
for i = 1, 255 do
  full[i] = 1
  fullMessage:u16(i):u8(1)
end
local over = {}
for i = 1, 256 do over[i] = 1 end
steps:step(function() T.group('the daily reward') end)
rows({
  { 'the entries in ascending keys', function()
    g_game.requestGetRewardDaily(1, { [300] = 2, [100] = 1, [5] = 9 })
  end, { msg(0xDA):u8(1):u8(3):u16(5):u8(9):u16(100):u8(1):u16(300):u8(2) } },
  { 'keys cut to 16 bits', function() g_game.requestGetRewardDaily(0, { [1] = 2, [70000] = 3 }) end,
    { msg(0xDA):u8(0):u8(2):u16(1):u8(2):u16(4464):u8(3) } },
  { 'pairs that are no numbers are skipped', function()
    g_game.requestGetRewardDaily(2, { x = 1, [7] = 'y', ['8'] = 300 })
  end, { msg(0xDA):u8(2):u8(1):u16(8):u8(44) } },
  { 'an empty map', function() g_game.requestGetRewardDaily(1, {}) end, { msg(0xDA):u8(1):u8(0) } },
  refused('no map', "attempt to cast a 'nil' lua value to", g_game.requestGetRewardDaily, 1),
  { '255 entries', function() g_game.requestGetRewardDaily(1, full) end, { fullMessage } },
  { '256 entries send nothing and say so', function()
    local lines, ok = logsOf(g_game.requestGetRewardDaily, 1, over)
    T.ok('256 entries are no error', ok)
    T.ok('256 entries are logged', loggedOnce(lines, '256 entries given, at most 255 can be sent'),
      table.concat(lines, '|'))
  end, {} },
  { 'wall', function() g_game.sendOpenRewardWall() end, { msg(0xD8) } },
  { 'history', function() g_game.requestOpenRewardHistory() end, { msg(0xD9) } },
})

session(1098, { 75 })
steps:step(function() T.group('openStore with feature 75') end)
rows({
  { 'kind and category', function() g_game.openStore(2, 'Mounts') end, { msg(0xFA):u8(2):str('Mounts') } },
  { 'kind 258 and a number for the category', function() g_game.openStore(258, 7) end, { msg(0xFA):u8(2):str('7') } },
  { 'nil for both', function() g_game.openStore() end, { msg(0xFA):u8(0):str('') } },
})

session(1096, {})
steps:step(function() T.group('the transaction history at 1096') end)
rows({
  { 'page in two bytes, entries in four', function() g_game.requestTransactionHistory(3, 20) end,
    { msg(0xFE):u16(3):u32(20) } },
  { 'page 70000 cut to 16 bits', function() g_game.requestTransactionHistory(70000, '20') end,
    { msg(0xFE):u16(4464):u32(20) } },
})

session(1251, {})
steps:step(function() T.group('the market from 1251') end)
rows({
  { 'browse a plain type', function() g_game.browseMarket(3, PLAIN, 2) end, { msg(0xF5):u8(3):u16(PLAIN) } },
  { 'browse a classified type with its tier', function() g_game.browseMarket(3, CLASSIFIED, 258) end,
    { msg(0xF5):u8(3):u16(CLASSIFIED):u8(2) } },
  { 'browse without an item', function() g_game.browseMarket(1, 0, 2) end, { msg(0xF5):u8(1) } },
  { 'browse without arguments', function() g_game.browseMarket() end, { msg(0xF5):u8(0) } },
})

-- A session from 1405 on, framed as servers of those versions frame it.
session(1510, { 1, 3, 62, 63, 64, 69, 90 })
steps:step(function() T.group('imbuing from 1510') end)
rows({
  { 'no flag byte', function() g_game.applyImbuement(1, 70000, true) end, { msg(0xD5):u8(1):u32(70000) } },
  { 'the flag converts and is dropped', function() g_game.applyImbuement('2', 5, 'yes') end,
    { msg(0xD5):u8(2):u32(5) } },
})

return steps
