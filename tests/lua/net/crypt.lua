T.group('g_crypt')

local uuid = g_crypt.genUUID()
T.eq('uuid length', #uuid, 36)
T.ok('uuid text', uuid:match('^%x%x%x%x%x%x%x%x%-%x%x%x%x%-4%x%x%x%-[89ab]%x%x%x%-%x%x%x%x%x%x%x%x%x%x%x%x$') ~= nil, uuid)
T.ok('uuids differ', g_crypt.genUUID() ~= uuid)

-- The machine UUID keys the encryption: made first, so the values below stay readable.
local machine = g_crypt.getMachineUUID()

local text = 'value\0with zero bytes\255'
local encrypted = g_crypt.encrypt(text)
T.ok('encrypted is base64', encrypted:match('^[%w+/]+=*$') ~= nil, encrypted)
T.eq('decrypt(encrypt) keeps every byte', g_crypt.decrypt(encrypted), text)
T.eq('decrypt of the empty encryption', g_crypt.decrypt(g_crypt.encrypt('')), '')
T.eq('not base64', g_crypt.decrypt('abc'), '')
local third = encrypted:sub(3, 3) == 'A' and 'B' or 'A'
T.eq('damaged', g_crypt.decrypt(encrypted:sub(1, 2) .. third .. encrypted:sub(4)), '')

T.eq('machine uuid is kept', g_crypt.getMachineUUID(), machine)
T.eq('empty machine uuid refused', g_crypt.setMachineUUID(''), false)
T.eq('foreign machine uuid refused', g_crypt.setMachineUUID(g_crypt.encrypt(uuid)), false)
T.eq('the stored text is taken back', g_crypt.setMachineUUID(machine), true)
T.eq('values stay readable', g_crypt.decrypt(encrypted), text)

T.eq('sha256', g_crypt.sha256Hex('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
T.eq('sha256 of bytes after a zero', g_crypt.sha256Hex('\0') ~= g_crypt.sha256Hex(''), true)

-- A 512-bit key made for this suite.
local n = '9818060192065052896332957185512598204614236530456064073288436329543389423975075629094658061238977761613266194009665286273003961523017762407934244875356479'
local e = '65537'
local d = '9410878178820125393209027533099102897838804409825281734286071711942661095635713578553529013669115014978090549525745484899507488699661389684687173011888985'
local p = '109842086913949102195548465090144212738130100498711255744868120236740571539187'
local q = '89383409109447961408667937027824828863642842795731062737506972309751272406917'

T.eq('no key', g_crypt.rsaGetSize(), 0)
T.raises('encryptRsa without a key', 'rsa encryption failed', function()
  local msg = OutputMessage.create()
  msg:addU8(0)
  msg:encryptRsa()
end)
g_crypt.rsaSetPrivateKey(p, q, d)
T.eq('the private key needs the public one first', g_crypt.rsaGetSize(), 0)
g_crypt.rsaSetPublicKey(n, e)
T.eq('key size', g_crypt.rsaGetSize(), 64)
g_crypt.rsaSetPrivateKey(p, q, d)

local out = OutputMessage.create()
out:addU8(7)
out:addU8(0)
out:addString('login')
out:addPaddingBytes(64 - 1 - 7, 0)
T.raises('insufficient bytes', 'insufficient bytes in buffer to encrypt', function()
  local short = OutputMessage.create()
  short:addPaddingBytes(63, 0)
  short:encryptRsa()
end)
out:encryptRsa()
local sent = out:getBuffer()
T.eq('the byte before the block is left', sent:byte(1), 7)
T.ok('the block is encrypted', sent:sub(2) ~= '\0\5\0login' .. string.rep('\0', 56))

local function rewound(bytes)
  local msg = InputMessage.create()
  msg:setBuffer(bytes)
  msg:skipBytes(65536 - msg:getReadSize())
  return msg
end

local inp = rewound(sent)
T.eq('first byte', inp:getU8(), 7)
T.eq('decryptRsa with the key size', inp:decryptRsa(64), true)
T.eq('block fields', inp:getString(), 'login')

inp = rewound(sent)
inp:getU8()
local first = inp:peekU8()
T.eq('decryptRsa with another size decrypts nothing', inp:decryptRsa(63), first == 0)
T.eq('and consumes one byte', inp:getReadSize(), 2)
T.eq('bytes unchanged', inp:getBuffer(), sent)
T.raises('decryptRsa past the end', 'InputMessage eof reached', function() inp:decryptRsa(64) end)
