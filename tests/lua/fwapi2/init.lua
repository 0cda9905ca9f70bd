-- Script suite of the window, input and graphics tables and of the shader and particle classes.
-- The script tests run it on a thread of their own, as the logic task runs scripts, with the
-- window on the main thread. They set QLN_SUITE_HOST and give it three helpers: QLN_PASS()
-- (one pass of the main thread: the window dispatcher, then the window's poll; then the logic
-- dispatcher), QLN_EVENT(kind, a, b) (queues a window or input event as the system would) and
-- QLN_INSPECT(what, name) (reads state that no script name shows). Without them only the
-- groups that need no host run.

dofile('/harness.lua')

T.run('/window.lua')
T.run('/mouse.lua')
T.run('/graphics.lua')
T.run('/textures.lua')
T.run('/fonts.lua')
T.run('/particles.lua')
T.run('/shaders.lua')

T.finish()
