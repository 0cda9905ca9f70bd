Hello = {}

function Hello.init()
  g_logger.info("hello: module loaded")
end

function Hello.terminate()
  g_logger.info("hello: module unloaded")
end
