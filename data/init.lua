-- Entry script of the default data directory.
g_logger.info("init.lua: data directory loaded")
