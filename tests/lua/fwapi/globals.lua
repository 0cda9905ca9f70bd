T.group('text to value')
local rectCases = {
  { '10 20 30 40', { x = 10, y = 20, width = 30, height = 40 } },
  { '  1 2 3 4', { x = 1, y = 2, width = 3, height = 4 } },
  { '-5 -6 7 8', { x = -5, y = -6, width = 7, height = 8 } },
  { '10 20 30', { x = 0, y = 0, width = 0, height = 0 } },
  { '10 20 30 40 ', { x = 0, y = 0, width = 0, height = 0 } },
  { '10 20 30 40 50', { x = 0, y = 0, width = 0, height = 0 } },
  { '', { x = 0, y = 0, width = 0, height = 0 } },
  { nil, { x = 0, y = 0, width = 0, height = 0 } },
}
for _, case in ipairs(rectCases) do
  T.eq('torect ' .. tostring(case[1]), torect(case[1]), case[2])
end
T.eq('torect of a table reads as empty text', torect({}), { x = 0, y = 0, width = 0, height = 0 })

T.eq('topoint -5 7', topoint('-5 7'), { x = -5, y = 7 })
T.eq('topoint 1', topoint('1'), { x = 0, y = 0 })
T.eq('topoint empty', topoint(''), { x = 0, y = 0 })
T.eq('tosize 3 4', tosize('3 4'), { width = 3, height = 4 })
T.eq('tosize abc', tosize('abc'), { width = -1, height = -1 })
T.eq('tosize nil', tosize(nil), { width = -1, height = -1 })

T.eq('tocolor #ff000080', tocolor('#ff000080'), { r = 255, g = 0, b = 0, a = 128 })
T.eq('tocolor rgb()', tocolor('rgb(255, 0, 0)'), { r = 255, g = 0, b = 0, a = 255 })
T.eq('tocolor unknown word', tocolor('notacolourname'), { r = 255, g = 255, b = 255, a = 255 })
T.eq('tocolor empty', tocolor(''), { r = 255, g = 255, b = 255, a = 255 })
T.eq('tocolor bad hex digit', tocolor('#zz0000'), { r = 255, g = 255, b = 255, a = 255 })

T.group('value to text')
T.eq('recttostring', recttostring({ x = 1, y = 2, width = 3, height = 4 }), '1 2 3 4')
T.eq('recttostring of torect', recttostring(torect('10 20 30 40')), '10 20 30 40')
T.eq('pointtostring', pointtostring({ x = -5, y = 7 }), '-5 7')
T.eq('sizetostring', sizetostring({ width = 640, height = 480 }), '640 480')
T.eq('colortostring white', colortostring({ r = 255, g = 255, b = 255, a = 255 }), '#ffffffff')
T.eq('colortostring orange', colortostring({ r = 255, g = 128, b = 0, a = 255 }), '#ff8000ff')
T.eq('colortostring of a colour text', colortostring('#0a0b0c0d'), '#0a0b0c0d')
T.raises('recttostring of a boolean', nil, recttostring, true)

T.group('addresses')
T.eq('iptostring loopback', iptostring(16777343), '127.0.0.1')
T.eq('iptostring 192.168.1.1', iptostring(0x0101A8C0), '192.168.1.1')
T.eq('iptostring 0', iptostring(0), '0.0.0.0')
T.eq('iptostring all ones', iptostring(0xffffffff), '255.255.255.255')
T.eq('stringtoip loopback', stringtoip('127.0.0.1'), 16777343)
T.eq('stringtoip 192.168.1.1', stringtoip('192.168.1.1'), 0x0101A8C0)
T.eq('stringtoip high octet stays positive', stringtoip('1.2.3.200'), 200 * 2 ^ 24 + 3 * 2 ^ 16 + 2 * 2 ^ 8 + 1)
for _, text in ipairs({ '300.1.1.1', '1.2.3', 'localhost', '', '1.2.3.4.5' }) do
  T.raises('stringtoip ' .. text, nil, stringtoip, text)
end

local function octets(list)
  local out = {}
  for i, address in ipairs(list) do out[i] = iptostring(address) end
  return out
end

local lan = stringtoip('192.168.1.77')
local hosts = listSubnetAddresses(lan, 24)
T.eq('/24 count', #hosts, 254)
T.eq('/24 first', iptostring(hosts[1]), '192.168.1.1')
T.eq('/24 last', iptostring(hosts[254]), '192.168.1.254')
local ascending = true
for i = 2, #hosts do
  if stringtoip(iptostring(hosts[i])) ~= hosts[i] or
     tonumber(iptostring(hosts[i]):match('%d+$')) ~= i then ascending = false end
end
T.ok('/24 ascending', ascending)
T.eq('/30', octets(listSubnetAddresses(stringtoip('192.168.1.0'), 30)), { '192.168.1.1', '192.168.1.2' })
T.eq('/31 has two hosts', octets(listSubnetAddresses(stringtoip('10.0.0.4'), 31)), { '10.0.0.4', '10.0.0.5' })
T.eq('/32 is the address', listSubnetAddresses(stringtoip('192.168.1.0'), 32), { stringtoip('192.168.1.0') })
T.eq('/40 is the address', listSubnetAddresses(lan, 40), { lan })
local wide = listSubnetAddresses(stringtoip('172.16.9.9'), 16)
T.eq('/16 count', #wide, 65534)
T.eq('/16 first', iptostring(wide[1]), '172.16.0.1')
T.eq('/16 keeps inner .255', iptostring(wide[255]), '172.16.0.255')
T.eq('/16 last', iptostring(wide[65534]), '172.16.255.254')
T.raises('/15 refused', 'prefix', listSubnetAddresses, lan, 15)
T.raises('/0 refused', 'prefix', listSubnetAddresses, lan, 0)
T.raises('address must be a number', nil, listSubnetAddresses, {}, 24)

T.group('ucwords')
local ucCases = {
  { 'hello  big\tworld', 'Hello  Big\tWorld' },
  { 'hELLO wORLD', 'HELLO WORLD' },
  { '', '' },
  { '  lead\n\vtail', '  Lead\n\vTail' },
  { '1abc 2def x', '1abc 2def X' },
  { '\195\169t\195\169 ok', '\195\169t\195\169 Ok' },
  { 'a\0b c', 'A\0b C' },
}
for _, case in ipairs(ucCases) do
  T.eq('ucwords ' .. string.format('%q', case[1]), ucwords(case[1]), case[2])
end

T.group('regexMatch')
T.eq('groups', regexMatch('a1b22c333', '[a-z](\\d+)'), { { 'a1', '1' }, { 'b22', '22' }, { 'c333', '333' } })
T.eq('bad pattern', regexMatch('abc', '('), {})
T.eq('empty text', regexMatch('', 'a'), {})
T.eq('empty pattern', regexMatch('abc', ''), {})
T.eq('anchor on every remainder', #regexMatch('aaa', '^a'), 3)
T.eq('unmatched group is empty', regexMatch('b', '(a)|(b)'), { { 'b', '', 'b' } })
local empties = regexMatch('abc', 'x*')
T.eq('empty matches stop at the limit', #empties, 10000)
T.eq('empty match entry', empties[10000], { '' })
T.eq('oversized text is refused', regexMatch(string.rep('a', 100000), 'a+'), {})
