#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "looprun.h"
#include "net/httpmessage.h"
#include "net/httpsession.h"
#include "net/netclock.h"
#include "net/tls.h"
#include "support/logexpect.h"

namespace httptest {

// Every session logs this as an error when it closes, whatever ended it.
inline constexpr const char* CLOSE_TRACE = "HttpSession close";

// One session on an event loop that the test thread runs, with every report copied as it
// came (the network clock's time beside it).
struct SessionRun : nettest::LoopRun
{
    struct Report
    {
        HttpResult result;
        NetClock::time_point at;
        int32_t progress = 0;
    };

    HttpResultPtr result = std::make_shared<HttpResult>();
    HttpSessionPtr session;
    std::vector<Report> progress;
    std::vector<HttpResult> finalReports;

    ~SessionRun()
    {
        // Lets what closing left pending finish, so the session is released.
        if (session)
            session->close();
        settle();
    }

    void start(const std::string& url, HttpSession::Options options, std::string postData = {})
    {
        result->url = url;
        result->postData = std::move(postData);
        session = HttpSession::create(context, url, std::move(options), result, [this](const HttpResultPtr& r) {
            if (r->finished)
                finalReports.push_back(*r);
            else
                progress.push_back({*r, NetClock::now(), r->progress});
        });
        result->session = session;
        session->start();
    }

    int finals() const { return int(finalReports.size()); }
    const HttpResult& finalReport() const { return finalReports.back(); }

    bool waitFinished(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitUntil([this] { return !finalReports.empty(); }, timeout);
    }
};

// Every HTTP test starts with an empty log and TLS on port 443, and leaves them so.
class HttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_logger.clearHistory();
        allowLog(Fw::LogError, CLOSE_TRACE);
    }
    void TearDown() override
    {
        setTlsPortText("443");
        tls::resetClientContext();
    }
};

} // namespace httptest
