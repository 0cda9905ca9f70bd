-- A server on a free loopback port hands the connection it accepts to a protocol of its own,
-- which exchanges framed messages with checksum and XTEA with a client protocol.

return function(done)
  T.group('Server and Protocol')

  local idle = Protocol.create()
  T.eq('a new protocol is not connected', idle:isConnected(), false)
  T.eq('nor connecting', idle:isConnecting(), false)
  T.eq('and has no connection', idle:getConnection(), nil)
  T.eq('its key is zero', idle:getXteaKey(), { 0, 0, 0, 0 })
  idle:recv()
  idle:send(OutputMessage.create())
  idle:generateXteaKey()
  local key = idle:getXteaKey()
  T.ok('a generated key', key[1] + key[2] + key[3] + key[4] > 0)

  local server, port
  math.randomseed(os.time())
  for _ = 1, 50 do
    port = math.random(20000, 60000)
    server = Server.create(port)
    if server then break end
  end
  T.ok('a server on a free port', server ~= nil)
  if not server then return done() end
  T.eq('it is open', server:isOpen(), true)

  local KEY = { 0x01020304, 0xFFFFFFFF, 7, 0x80000000 }
  local function framed(protocol)
    protocol:enableChecksum()
    protocol:enableXteaEncryption()
    protocol:setXteaKey(KEY[1], KEY[2], KEY[3], KEY[4])
    return protocol
  end
  local client = framed(Protocol.create())
  local host = framed(Protocol.create())
  T.eq('getXteaKey', client:getXteaKey(), KEY)

  local accepts = 0
  server.onAccept = function(self, connection, message, value)
    accepts = accepts + 1
    T.eq('accepted without error', value, 0)
    T.eq('the success text', message, 'Success')
    T.eq('the client address', connection:getIp(), 16777343)
    host:setConnection(connection)
    T.eq('the host protocol holds the connection', host:isConnected(), true)
    host:recv()
  end
  server:acceptNext()

  local connects = 0
  client.onConnect = function(self)
    connects = connects + 1
    T.eq('connected', self:isConnected(), true)
    local msg = OutputMessage.create()
    msg:addU8(0x0A)
    msg:addString('hello over XTEA')
    msg:addU32(0xDEADBEEF)
    self:send(msg)
    T.eq('send leaves the message empty', msg:getMessageSize(), 0)
    self:recv()
  end

  host.onRecv = function(self, msg)
    T.eq('opcode', msg:getU8(), 0x0A)
    T.eq('text', msg:getString(), 'hello over XTEA')
    T.eq('number', msg:getU32(), 0xDEADBEEF)
    T.eq('nothing more', msg:eof(), true)
    local reply = OutputMessage.create()
    reply:addString(string.rep('r', 3000))
    self:send(reply)
    self:recv()
  end

  client.onRecv = function(self, msg)
    T.eq('the reply', msg:getString(), string.rep('r', 3000))
    T.eq('one accept', accepts, 1)
    T.eq('one connect', connects, 1)
    -- The client leaves: the host hears of it as an error and disconnects.
    self:disconnect()
    T.eq('disconnected', self:isConnected(), false)
  end

  host.onError = function(self, message, value)
    T.ok('the host sees the client leave', value ~= 0 and type(message) == 'string' and #message > 0,
      tostring(message) .. ' ' .. tostring(value))
    server:close()
    T.eq('the server is closed', server:isOpen(), false)
    -- onError is followed by the disconnect.
    g_dispatcher.addEvent(function()
      T.eq('the host is disconnected', host:isConnected(), false)
      done()
    end)
  end

  client.onError = function(self, message, value)
    T.ok('no client error', false, message)
    done()
  end

  client:connect('127.0.0.1', port)
  T.eq('connecting', client:isConnecting(), true)
end
