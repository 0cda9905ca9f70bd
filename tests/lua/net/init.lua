-- Script suite of networking: g_crypt and the message classes.

dofile('/harness.lua')

T.run('/crypt.lua')
T.run('/messages.lua')

T.finish()
