-- g_http against the cpp-httplib server of the suite's host, through the program's HTTP
-- thread: get, post, download and cancel with their events, in that order.

return function(done)
  T.group('g_http')
  local port = tonumber(os.getenv('QLN_TEST_HTTP_PORT') or '')
  if not port then
    print('note: QLN_TEST_HTTP_PORT is not set (the netsuite test sets it); this group is skipped')
    return done()
  end
  local base = 'http://127.0.0.1:' .. port
  local silentPort = tonumber(os.getenv('QLN_TEST_SILENT_PORT') or '')

  T.eq('an empty post is refused', g_http.post(base .. '/echo', '', 5, false, true), -1)

  local steps
  local function nextStep()
    local step = table.remove(steps, 1)
    if step then step() else done() end
  end

  steps = {
    function()
      local id = g_http.get(base .. '/hello', 5)
      g_http.onGet = function(gotId, url, err, response)
        T.eq('get: its id', gotId, id)
        T.eq('get: the url', url, base .. '/hello')
        T.eq('get: no error', err, '')
        T.eq('get: the body', response, 'hello world')
        nextStep()
      end
    end,
    function()
      g_http.addCustomHeader('X-Suite: ', 'net')
      local id = g_http.post(base .. '/echo', '{"a":1}', 5, true, true)
      g_http.onPost = function(gotId, url, err, response)
        T.eq('post: its id', gotId, id)
        T.eq('post: no error', err, '')
        T.eq('post: the JSON body and its type came back', response, 'application/json|{"a":1}')
        nextStep()
      end
    end,
    function()
      local id = g_http.download(base .. '/bytes/200000', '/suite/data.bin', 5)
      local progress = {}
      g_http.onDownloadProgress = function(gotId, url, percent, speed)
        progress[#progress + 1] = percent
      end
      g_http.onDownload = function(gotId, url, err, path, crc, sha)
        T.eq('download: its id', gotId, id)
        T.eq('download: no error', err, '')
        T.eq('download: the path as passed', path, '/suite/data.bin')
        local body = g_resources.readFileContents('/downloads/suite/data.bin')
        T.eq('download: read back under /downloads', #body, 200000)
        T.eq('download: its SHA-256', sha, g_crypt.sha256Hex(body))
        T.ok('download: a CRC-32 text', crc:match('^%x+$') ~= nil, crc)
        for i = 2, #progress do
          T.ok('download: progress never goes back', progress[i] >= progress[i - 1])
        end
        nextStep()
      end
    end,
    function()
      if not silentPort then
        print('note: QLN_TEST_SILENT_PORT is not set; the cancel step is skipped')
        return nextStep()
      end
      local url = 'http://127.0.0.1:' .. silentPort .. '/never'
      local id = g_http.get(url, 30)
      g_http.onGet = function(gotId, gotUrl, err, response)
        T.eq('cancel: its id', gotId, id)
        T.ok('cancel: reported as aborted', err:find('HttpSession unable to on_read ' .. url .. ': ', 1, true) == 1, err)
        T.eq('cancel: no body', response, '')
        nextStep()
      end
      T.eq('cancel answers true', g_http.cancel(id), true)
    end,
  }
  nextStep()
end
