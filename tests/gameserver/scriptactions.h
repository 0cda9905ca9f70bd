#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actiontable.h"
#include "core/resourcemanager.h"
#include "game/container.h"
#include "game/creature.h"
#include "game/item.h"

// Script suites of player actions against the loopback game server. A suite file of the client
// API suite folder returns its steps (see serversteps.lua there): each may name the session it
// needs ({version, {features}}), which the host logs in when it differs from the last one; the
// host runs the step and then moves the network on until the step's `done` answers true.
//
// The script sees, besides the client API and the harness:
//   serverMessages(opcode)  the client messages with that opcode the server had since the login
//   serverMessageCount()    all client messages the server had, the login included
//   serverMessage(i)        the i-th of them (1 is the login) as upper-case hex, "F5 2C 01"
//   markServer()            sends a ping, the marker after which a call sent no more
//   hostSetOnline(on)       the game's online flag, the protocol kept (the offline guard)
//   hostAddMonster(id, x, y, z)                  a monster on the map, returned
//   hostOpenContainer(id, name, hasParent, ids)  a container the server opened, one item per id
//   hostAddVip(id, name)    a VIP record as the server's list gives it
//   events                  the list of g_game events raised (ActionTable's recorder)
class ScriptActionTest : public ActionTable
{
protected:
    void SetUp() override
    {
        ActionTable::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(suiteFolder(), true));
        bindServerMessages();
        g_lua.bindGlobalFn("serverMessageCount",
                           [this] { return m_server ? int(m_server->clientMessages().size()) : 0; });
        g_lua.bindGlobalFn("serverMessage", [this](int i) {
            const auto messages = m_server ? m_server->clientMessages() : std::vector<std::string>{};
            if (i < 1 || size_t(i) > messages.size())
                return std::string();
            std::string line = hex({messages[size_t(i) - 1]}).front();
            if (!line.empty())
                line.pop_back();
            return line;
        });
        g_lua.bindGlobalFn("markServer", [] {
            const auto protocol = g_game.getProtocolGame();
            if (protocol)
                protocol->sendPing();
            return protocol != nullptr;
        });
        g_lua.bindGlobalFn("hostSetOnline", [](bool on) { g_game.setOnline(on); });
        g_lua.bindGlobalFn("hostAddMonster", [](uint32_t id, uint16_t x, uint16_t y, uint8_t z) {
            const auto monster = std::make_shared<Monster>();
            monster->setId(id);
            monster->setHealthPercent(100);
            g_map.addThing(monster, Position(x, y, z));
            return CreaturePtr(monster);
        });
        g_lua.bindGlobalFn("hostOpenContainer",
                           [](int id, const std::string& name, bool hasParent, const std::vector<uint16_t>& itemIds) {
                               std::vector<ItemPtr> items;
                               for (const uint16_t itemId : itemIds)
                                   items.push_back(Item::create(itemId));
                               g_game.processOpenContainer(id, Item::create(CONTAINER), name, 8, hasParent, items, true,
                                                           false, static_cast<int>(items.size()), 0);
                           });
        g_lua.bindGlobalFn("hostAddVip",
                           [](uint32_t id, const std::string& name) { g_game.addVip(id, Game::Vip{name}); });
        run("QLN_SUITE_HOST = true dofile('/harness.lua')");
    }

    void TearDown() override
    {
        g_map.clean();
        g_resources.removeSearchPath(suiteFolder());
        ActionTable::TearDown();
    }

    static std::string suiteFolder() { return QLN_SOURCE_DIR "/tests/lua/clientapi"; }

    // Runs the steps the file returns, each in the session it names.
    void runSteps(const std::string& file)
    {
        runScriptSteps(file, [this](const std::string& step) {
            if (!eval<bool>(step + ".session ~= nil"))
                return;
            const int version = eval<int>(step + ".session[1]");
            const auto features = eval<std::vector<Qln::GameFeature>>(step + ".session[2] or {}");
            ASSERT_TRUE(session(static_cast<uint16_t>(version), features)) << step;
        });
    }
};
