#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "net/httpresult.h"

// The HTTP manager, g_http: HTTP and HTTPS requests (get, post, download) and WebSocket
// connections (ws) for scripts on an I/O thread of its own, so the script thread never blocks.
// A script call draws an operation id and posts the work; the sessions' reports come back as
// g_dispatcher events that raise the g_http script fields (onGet, onGetProgress, onPost,
// onPostProgress, onDownload, onDownloadProgress, onWsOpen, onWsMessage, onWsError, onWsClose)
// on the logic task. Each event carries copies of the values it reports.
//
// Finished downloads stay in memory in the download store, which the resource manager reads
// as files under "/downloads" (installed with g_resources.setDownloadStore by init).
//
// Threads: the script functions and the setters run on the script thread; sessions and the
// operation table live on the I/O thread; init and terminate run on the main thread.
class Http
{
public:
    static constexpr const char* SECTION = "net";
    static constexpr const char* MAX_BODY_KEY = "http-max-body";
    static constexpr uint64_t DEFAULT_MAX_BODY = uint64_t(512) << 20;
    // The longest WebSocket frame a server may send, in bytes.
    static constexpr const char* MAX_FRAME_KEY = "ws-max-frame";
    static constexpr uint64_t DEFAULT_MAX_FRAME = uint64_t(16) << 20;

    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Starts the I/O thread and installs the download store; false when the thread could not
    // be started.
    bool init();
    // Closes the open requests, releases the loop's keep-alive hold and joins the thread.
    // The closed requests report nothing more.
    void terminate();
    bool isRunning() const;

    void setUserAgent(const std::string& agent);
    void setEnableTimeOutOnReadWrite(bool enable);
    void addCustomHeader(const std::string& name, const std::string& value);

    // Each returns the operation id (ids are shared by all kinds and start at 1). A timeout of
    // 0 seconds becomes 2; other values are used as they are.
    int get(const std::string& url, int timeout);
    // -1, with an error logged, for empty data (no id is drawn).
    int post(const std::string& url, const std::string& data, int timeout, bool json, bool checkContentLength);
    int download(const std::string& url, const std::string& path, int timeout);
    // Opens a WebSocket; its reports raise onWsOpen, onWsMessage, onWsError and, last,
    // onWsClose, after which the id is forgotten.
    int ws(const std::string& url, int timeout);
    // Sends a text message on the WebSocket of that id (unknown ids do nothing). Always true.
    bool wsSend(int id, const std::string& message);
    // Hands the cancellation of the operation to the I/O thread: a WebSocket is closed, a
    // request cancelled; an unknown or finished id does nothing. Always true.
    bool cancel(int id);

    // Tests: the entries of the operation table and of the WebSocket table, as the I/O thread
    // sees them once the work posted before has run.
    std::pair<size_t, size_t> tableSizes();

    // The finished download stored under path (one leading "/" removed), or null. Any thread.
    HttpResultPtr getFile(std::string_view path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

extern Http g_http;
