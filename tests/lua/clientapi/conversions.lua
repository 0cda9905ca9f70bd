T.group('conversions')

-- Integer arguments through a uint8 setter whose getter shows what arrived.
local integers = {
  { 'nil', nil, 0 }, { 'numeric text', '12', 12 }, { 'hexadecimal text', '0x10', 16 },
  { 'fraction', 3.9, 3 }, { 'negative fraction', -3.9, 253 }, { 'beyond 8 bits', 300, 44 },
}
for _, case in ipairs(integers) do
  g_game.setWalkMaxSteps(case[2])
  T.eq('uint8 from ' .. case[1], g_game.getWalkMaxSteps(), case[3])
end
g_game.setWalkMaxSteps(1)
T.raises('a boolean is no integer', "'boolean'", g_game.setWalkMaxSteps, true)
T.raises('a table is no integer', "'table'", g_game.setWalkMaxSteps, {})
T.eq('a refused value changes nothing', g_game.getWalkMaxSteps(), 1)

-- uint16 wraps: -1 arrives as 65535, which the version check names.
T.raises('uint16 -1 is 65535', 'Protocol version 65535 not supported', g_game.setProtocolVersion, -1)
-- An 8-bit enumeration keeps the low byte: 999 arrives as category 231.
T.raises('8-bit enumeration 999 is 231', 'invalid thing type category 231', g_things.getThingTypes, 999)

-- Positions: missing keys read as 0; nil is refused although an invalid position pushes nil.
T.eq('{x, y} is (x, y, 0)', getAngleFromPos({ x = 100, y = 200 }, { x = 101, y = 200, z = 9 }), 0)
T.eq('{} is (0, 0, 0)', getDirectionFromPos({}, { x = 0, y = -1 }), 0)
T.raises('a nil position names nil', "'nil'", getDirectionFromPos, nil, {})
T.raises('a number is no position', "'number'", getAngleFromPos, {}, 5)
-- Arguments convert from the last: of two bad ones the error names the later.
T.raises('the later of two bad arguments', "'number'", getDirectionFromPos, true, 5)
T.raises('the later of two bad arguments, reversed', "'boolean'", getDirectionFromPos, 5, true)

-- An object of another class where a ProtocolGame is expected arrives empty.
local lines, ok = logsOf(ProtocolGame.sendExtendedOpcode, Creature.create(), 1, 'x')
T.ok('another class is no error', ok)
T.ok('another class skips the call with the warning', loggedOnce(lines, NIL_OBJECT_WARNING), table.concat(lines, '|'))
lines, ok = logsOf(ProtocolGame.sendExtendedOpcode, nil, 1, 'x')
T.ok('a nil object skips the call with the warning', ok and loggedOnce(lines, NIL_OBJECT_WARNING))
T.raises('a number is no object', "'number'", ProtocolGame.sendExtendedOpcode, 5, 1, 'x')
