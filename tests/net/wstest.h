/*
 * Runs one websocket session on a test-driven event loop and keeps each callback it makes as a
 * Report of kind and text, in arrival order. A test calls start, then waitReports or waitClosed to
 * drive the loop until enough reports exist, then inspects them with count or messages. OPENED and
 * CLOSED are the reports a plain open and a normal close are expected to produce.
 */
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "looprun.h"
#include "net/websocketsession.h"

namespace wstest {

using namespace std::chrono_literals;
using Kind = WebsocketCallbackType;

struct Report
{
    Kind kind;
    std::string text;
    bool operator==(const Report&) const = default;
};

inline const Report OPENED{Kind::Open, "code::websocket_open"};
inline const Report CLOSED{Kind::Close, "close_code::normal"};

// Used by gtest when a Report appears in a failure message; only the first 200 characters of the
// text are printed.
inline void PrintTo(const Report& r, std::ostream* os) { *os << int(r.kind) << ":" << r.text.substr(0, 200); }

// One session on an event loop that the test thread runs, with every report it made.
struct WsRun : nettest::LoopRun
{
    WebsocketSessionPtr session;
    std::vector<Report> reports;

    ~WsRun()
    {
        // The callback writes into this object's reports, so a started session is closed before
        // the loop settles and the object goes away.
        if (session)
            session->close();
        settle();
    }

    void start(const std::string& url, WebsocketSession::Options options = {})
    {
        auto result = std::make_shared<HttpResult>();
        result->url = url;
        session = WebsocketSession::create(context, url, std::move(options), result,
                                           [this](Kind kind, std::string_view text, const WebsocketBytes&) {
                                               // Only the kind and text are kept; the bytes
                                               // argument is ignored.
                                               reports.push_back({kind, std::string(text)});
                                           });
        session->start();
    }

    bool waitReports(size_t count)
    {
        return waitUntil([&] { return reports.size() >= count; });
    }
    bool waitClosed()
    {
        // True only while the latest report is a Close, so any report arriving after a Close makes
        // this false again.
        return waitUntil([&] { return !reports.empty() && reports.back().kind == Kind::Close; });
    }
    int count(Kind kind) const
    {
        int n = 0;
        for (const Report& r : reports)
            n += r.kind == kind;
        return n;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const Report& r : reports)
            if (r.kind == Kind::Message)
                out.push_back(r.text);
        return out;
    }
};

} // namespace wstest
