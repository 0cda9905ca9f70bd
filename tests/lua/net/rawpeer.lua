-- A protocol against the raw peer of the suite's host: the peer sends one framed message
-- (checksum on, sizes below 1405) and expects the reply, then closes the connection.

return function(done)
  T.group('Protocol against a raw peer')
  local port = tonumber(os.getenv('QLN_TEST_RAW_PORT') or '')
  if not port then
    print('note: QLN_TEST_RAW_PORT is not set (the netsuite test sets it); this group is skipped')
    return done()
  end

  local protocol = Protocol.create()
  protocol:enableChecksum()
  protocol.onConnect = function(self)
    self:recv()
  end
  protocol.onRecv = function(self, msg)
    T.eq('the peer text', msg:getString(), 'peer says hello')
    local reply = OutputMessage.create()
    reply:addString('script says hello')
    self:send(reply)
    self:recv()
  end
  protocol.onError = function(self, message, value)
    T.eq('the peer closed the connection', message, 'End of file')
    done()
  end
  protocol:connect('127.0.0.1', port)
end
