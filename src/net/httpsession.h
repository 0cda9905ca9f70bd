#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/httpmessage.h"
#include "net/httpresult.h"

namespace asio {
class io_context;
}

// One HTTP or HTTPS request for the HTTP manager: resolves the host, connects (TLS when the
// port is the TLS port text), writes an HTTP/1.0 request and reads the answer until the server
// closes the connection, filling the result as it goes. Everything runs on the I/O context's
// thread: start, close and every completion.
//
// The callback gets the result after each progress update (at most one per 100 ms) and exactly
// once with `finished` set, on success or failure; after that the session reports nothing.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    using Callback = std::function<void(const HttpResultPtr&)>;

    struct Options
    {
        std::string userAgent;
        bool enableTimeOutOnReadWrite = false; // keep the timeout running while the body is read
        HttpHeaders customHeaders;
        int timeout = 2; // seconds
        bool json = false;
        bool checkContentLength = true; // over plain TCP an answer without Content-Length fails
        uint64_t maxBody = uint64_t(512) << 20;
        bool digest = false; // digest the body as it arrives, into the result's digest fields
    };

    static std::shared_ptr<HttpSession> create(asio::io_context& context, std::string url, Options options,
                                               HttpResultPtr result, Callback callback);
    virtual ~HttpSession() = default;

    // Begins the request; called once, right after create.
    virtual void start() = 0;
    // Ends the operation at once: marks the result canceled, closes the connection and reports
    // "HttpSession unable to on_read <url>: " with the operation-aborted text (unless the
    // operation has already reported its end).
    virtual void close() = 0;
};

using HttpSessionPtr = std::shared_ptr<HttpSession>;
