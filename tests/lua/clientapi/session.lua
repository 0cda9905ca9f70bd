T.group('game session')

T.eq('the defaults before login', {
  ping = g_game.getPing(), beat = g_game.getServerBeat(), walkMaxSteps = g_game.getWalkMaxSteps(),
  protocol = g_game.getProtocolVersion(), client = g_game.getClientVersion(),
  localPlayer = g_game.getLocalPlayer(), protocolGame = g_game.getProtocolGame(),
  attacking = g_game.getAttackingCreature(), following = g_game.getFollowingCreature(),
  online = g_game.isOnline(), isAttacking = g_game.isAttacking(), isFollowing = g_game.isFollowing(),
  protobuf = g_game.isUsingProtobuf(), tileCallback = g_game.isTileThingLuaCallbackEnabled(),
  containers = g_game.getContainers(), container = g_game.getContainer(3),
  fight = g_game.getFightMode(), chase = g_game.getChaseMode(), pvp = g_game.getPVPMode(),
  safeFight = g_game.isSafeFight(), unjustified = g_game.getUnjustifiedPoints(),
  pvpSituations = g_game.getOpenPvpSituations(), reportBugs = g_game.canReportBugs(),
  logging = g_game.isLogging(), dead = g_game.isDead(), connectionOk = g_game.isConnectionOk(),
  packets = g_game.getRecivedPacketsCount(), packetBytes = g_game.getRecivedPacketsSize(),
  vips = g_game.getVips(), gm = g_game.isGM(), gmActions = g_game.getGMActions(),
  character = g_game.getCharacterName(), world = g_game.getWorldName(), os = g_game.getOs(),
}, {
  ping = -1, beat = 50, walkMaxSteps = 1, protocol = 0, client = 0, online = false, isAttacking = false,
  isFollowing = false, protobuf = false, tileCallback = false, containers = {},
  fight = 2, chase = 0, pvp = 0, safeFight = true, pvpSituations = 0, reportBugs = false,
  unjustified = { killsDay = 0, killsDayRemaining = 0, killsWeek = 0, killsWeekRemaining = 0, killsMonth = 0,
                  killsMonthRemaining = 0, skullTime = 0 },
  logging = false, dead = false, connectionOk = false, packets = 0, packetBytes = 0, vips = {}, gm = false,
  gmActions = {}, character = '', world = '', os = 10,
})
T.ok('the received packets keep their misspelt names', g_game.getRecivedPacketsCount ~= nil
  and g_game.getReceivedPacketsCount == nil)

-- The ways into a session refuse without a protocol version and change nothing; the ways out do
-- nothing without one.
local login = { '123456', 'secret', 'Testland', '127.0.0.1', 7172, 'Knight', 'token', 'session-key', '' }
T.raises('loginWorld at version 0', 'Must set a valid game protocol version before logging.', g_game.loginWorld,
  unpack(login))
T.raises('playRecord at version 0', 'Must set a valid game protocol version before logging.', g_game.playRecord,
  'session.rec')
for _, f in ipairs({ 'cancelLogin', 'forceLogout', 'safeLogout' }) do
  T.ok(f .. ' without a session', pcall(g_game[f]))
end
-- The fight modes and the map range are actions: without a session they change nothing.
g_game.setFightMode(1)
g_game.setChaseMode(1)
g_game.setPVPMode(3)
g_game.setSafeFight(false)
g_game.changeMapAwareRange(20, 20)
T.eq('modes without a session', { g_game.getFightMode(), g_game.getChaseMode(), g_game.getPVPMode(),
  g_game.isSafeFight() }, { 2, 0, 0, true })
T.eq('still no session', { g_game.isLogging(), g_game.getLocalPlayer(), g_game.getProtocolGame(),
  g_game.getCharacterName() }, { false, nil, nil, '' })

-- The operating system the login announces: the platform's until a custom one is set.
g_game.setCustomOs(20)
T.eq('a custom operating system', g_game.getOs(), 20)
g_game.setCustomOs(0)
T.eq('0 brings the platform back', g_game.getOs(), 10)

-- Protocol versions: accepted and refused values with their errors.
local versions = {
  { 0, nil }, { 739, 'Protocol version 739 not supported' }, { 740, nil }, { 1511, nil },
  { 1512, 'Protocol version 1512 not supported' },
}
for _, case in ipairs(versions) do
  if case[2] then
    T.raises('protocol version ' .. case[1], case[2], g_game.setProtocolVersion, case[1])
  else
    T.ok('protocol version ' .. case[1], pcall(g_game.setProtocolVersion, case[1]))
    T.eq('protocol version ' .. case[1] .. ' kept', g_game.getProtocolVersion(), case[1])
  end
end
local raised = 0
g_game.onProtocolVersionChange = function() raised = raised + 1 end
g_game.setProtocolVersion(1511)
T.ok('a repeated version raises nothing', pcall(g_game.setProtocolVersion, 1511) and raised == 0)
g_game.onProtocolVersionChange = nil
T.raises('client version 1512', 'Client version 1512 not supported', g_game.setClientVersion, 1512)
T.ok('protobuf from 1281', g_game.isUsingProtobuf())
g_game.enableFeature(100)
T.ok('feature 100 turns protobuf off', not g_game.isUsingProtobuf())

-- A newly accepted client version clears the features; the same version keeps them.
g_game.setClientVersion(1100)
g_game.enableFeature(5)
g_game.setClientVersion(1100)
T.ok('the same client version keeps the features', g_game.getFeature(5))
g_game.setClientVersion(1200)
T.ok('another client version clears the features', not g_game.getFeature(5) and not g_game.getFeature(100))

for _, feature in ipairs({ 0, 130 }) do
  g_game.setFeature(feature, true)
  T.ok('feature ' .. feature .. ' on', g_game.getFeature(feature))
  g_game.disableFeature(feature)
  T.ok('feature ' .. feature .. ' off', not g_game.getFeature(feature))
end
for _, f in ipairs({ 'getFeature', 'enableFeature', 'disableFeature', 'setFeature' }) do
  T.raises(f .. '(131)', 'invalid bitset position', g_game[f], 131, true)
end

g_game.setPingDelay(70000)
T.ok('ping without a protocol sends nothing', pcall(g_game.ping) and g_game.getPing() == -1)
g_game.setClientVersion(0)
g_game.setProtocolVersion(0)
