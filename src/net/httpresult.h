#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HttpSession;

// The record of one HTTP or WebSocket operation. The session fills it on the HTTP manager's
// I/O thread; the events posted to scripts carry copies of the values they report, and a
// finished download is read (never written) by other threads through the download store.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    int32_t size = 0;     // expected body length from Content-Length, 0 when unknown
    int32_t progress = 0; // percent of size, or KiB received (at most 100) without it
    int32_t speed = 0;    // bytes per millisecond over the last progress interval
    bool finished = false;
    bool canceled = false; // closed by cancel or by the manager's terminate
    std::string postData;  // non-empty only for post; selects the POST method
    std::string response;
    // Of the response, when the session digested it as it arrived (downloads that succeeded):
    // the CRC-32 and the SHA-256 as Crypt::crc32 and Crypt::sha256Hex give them.
    std::string responseCrc32;
    std::string responseSha256;
    std::string error; // empty on success
    std::weak_ptr<HttpSession> session;
};

using HttpResultPtr = std::shared_ptr<HttpResult>;
