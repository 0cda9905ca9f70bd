#include "protocol/protocolgame.h"

namespace {
uint16_t g_messageModesVersion = 0;
}

void ProtocolGame::buildMessageModesMap(uint16_t protocolVersion) { g_messageModesVersion = protocolVersion; }

uint16_t ProtocolGame::getMessageModesVersion() { return g_messageModesVersion; }
