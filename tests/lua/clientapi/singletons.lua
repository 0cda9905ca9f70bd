T.group('g_gameConfig, g_client, ProtocolGame')

T.eq('configuration before loadFonts', {
  g_gameConfig.getSpriteSize(), g_gameConfig.isDrawingInformationByWidget(),
  g_gameConfig.isAdjustCreatureInformationBasedCropSize(), g_gameConfig.isUseCropSizeForUIDraw(),
  g_gameConfig.getShieldBlinkTicks(), g_gameConfig.getCreatureNameFontName(), g_gameConfig.getAnimatedTextFontName(),
  g_gameConfig.getStaticTextFontName(), g_gameConfig.getWidgetTextFontName(),
}, { 32, false, false, true, 500, 'verdana-11px-rounded', 'verdana-11px-rounded', 'verdana-11px-rounded',
     'verdana-11px-antialised' })
T.eq('loadFonts returns nothing', select('#', g_gameConfig.loadFonts()), 0)
T.eq('setEffectAlpha returns nothing', select('#', g_client.setEffectAlpha(0.5)), 0)
g_client.setEffectAlpha(1)
g_client.setMissileAlpha(1)

local a, b = ProtocolGame.create(), ProtocolGame.create()
T.ok('two protocols are unequal', a ~= b)
T.ok('a new protocol is not connected', not a:isConnected())
local lines = logsOf(a.sendExtendedOpcode, a, 7, 'payload')
T.ok('sendExtendedOpcode before enabling is refused', loggedOnce(lines,
     'Unable to send extended opcode 7, extended opcodes are not enabled'), table.concat(lines, '|'))
