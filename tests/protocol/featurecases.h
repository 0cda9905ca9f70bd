#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/protocoltest.h"

// The table form of the feature-screen message tests: each case is one message under a client
// version and features, with the length of its body (so that a layout slip in the builder
// cannot hide), fed with the sentinel, and the events it must raise, exactly and in order,
// without a warning or an error.
struct MessageCase
{
    std::string name;
    uint16_t version;
    std::vector<Qln::GameFeature> features;
    uint8_t opcode;
    std::string body;
    size_t length;
    std::vector<std::string> events;
};

class FeatureMessages : public ProtocolTest
{
protected:
    static constexpr uint16_t FIRST_BYTE_SKIPPED_VERSION = 1405;

    // The fields the cases' events are recorded from.
    void runCases(const std::vector<MessageCase>& cases, std::initializer_list<std::string> fields)
    {
        for (const MessageCase& c : cases) {
            SCOPED_TRACE(c.name);
            useClient(c.version, {});
            for (const Qln::GameFeature feature : c.features)
                enable(feature);
            newProtocol();
            g_game.clearVips();
            // From 1405 the first body of a connection starts with a byte that is skipped.
            if (c.version >= FIRST_BYTE_SKIPPED_VERSION)
                feed(std::string(1, '\0'));
            record(fields);
            clearEvents();
            EXPECT_EQ(c.body.size(), c.length);
            LogExpectation log;
            feedWithSentinel(std::string(1, char(c.opcode)) + c.body);
            std::vector<std::string> raised = events();
            if (!raised.empty())
                raised.pop_back();
            EXPECT_EQ(raised, c.events);
        }
    }
};
