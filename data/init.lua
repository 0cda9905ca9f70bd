-- Entry script of the default data directory.
g_logger.info("init.lua: data directory loaded")

-- The project's own cursors (the text fields show "text") and particle effects, before any
-- window that names them.
if g_mouse then g_mouse.loadCursors('/cursors/cursors') end
if g_particles then g_particles.importParticle('/particles/title') end

-- Modules live one folder below the "modules" folder, which is mounted at the root.
if g_modules and g_resources then
  g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
  g_modules.discoverModules()
  g_modules.autoLoadModules(9999)
end
