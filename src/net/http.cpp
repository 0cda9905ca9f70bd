#include "net/http.h"

#include <charconv>
#include <future>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "core/configmanager.h"
#include "core/downloadstore.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "net/crypt.h"
#include "net/httpsession.h"
#include "net/netservices.h"
#include "net/websocketsession.h"
#include "script/luabinder.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"

Http g_http;

namespace {

// The download store: finished downloads by key (the path with one leading "/" removed).
// Written by the logic task, read by the resource manager, the texture manager and the updater
// from other threads, hence the lock. A stored result is finished and never changes again.
class HttpDownloadStore final : public DownloadStore
{
public:
    std::shared_ptr<const std::string> getFile(std::string_view path) const override
    {
        const HttpResultPtr result = find(path);
        return result ? std::shared_ptr<const std::string>(result, &result->response) : nullptr;
    }

    HttpResultPtr find(std::string_view path) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(keyOf(path));
        return it == m_files.end() ? nullptr : it->second;
    }

    void store(std::string_view path, HttpResultPtr result)
    {
        std::lock_guard lock(m_mutex);
        m_files[keyOf(path)] = std::move(result);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, HttpResultPtr> m_files;
};

// A positive byte count of config.ini's "[net]" section, or the default.
uint64_t sizeSetting(const char* key, uint64_t fallback)
{
    const std::string text = g_configs.getIniValue(Http::SECTION, key);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0)
        return fallback;
    return value;
}

const char* wsEventName(WebsocketCallbackType kind)
{
    switch (kind) {
    case WebsocketCallbackType::Open: return "onWsOpen";
    case WebsocketCallbackType::Message: return "onWsMessage";
    case WebsocketCallbackType::Error: return "onWsError";
    case WebsocketCallbackType::Close: return "onWsClose";
    }
    return nullptr;
}

} // namespace

struct Http::Impl
{
    IoThread thread;
    std::shared_ptr<HttpDownloadStore> downloads = std::make_shared<HttpDownloadStore>();

    // Script thread.
    bool working = false;
    int operationId = 1;
    std::string userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/120.0.0.0 Safari/537.36";
    bool enableTimeOutOnReadWrite = false;
    HttpHeaders customHeaders;

    // I/O thread: every started operation until it reports its end, and the WebSocket
    // sessions until their close report.
    std::unordered_map<int, HttpResultPtr> operations;
    std::unordered_map<int, WebsocketSessionPtr> websockets;

    // Script thread: the settings as they are now, copied into the start task.
    HttpSession::Options options(int timeout, bool json, bool checkContentLength) const
    {
        return {userAgent,
                enableTimeOutOnReadWrite,
                customHeaders,
                timeout,
                json,
                checkContentLength,
                sizeSetting(MAX_BODY_KEY, DEFAULT_MAX_BODY)};
    }

    WebsocketSession::Options wsOptions(int timeout) const
    {
        return {userAgent, enableTimeOutOnReadWrite, timeout, sizeSetting(MAX_FRAME_KEY, DEFAULT_MAX_FRAME)};
    }

    int nextId() { return operationId++; }

    // Posts the start of an operation to the I/O thread; makeCallback builds the session's
    // callback from the operation's id.
    template<typename MakeCallback>
    void start(int id, std::string url, std::string postData, HttpSession::Options options, MakeCallback makeCallback)
    {
        asio::post(thread.context(), [this, id, url = std::move(url), postData = std::move(postData),
                                      options = std::move(options), makeCallback = std::move(makeCallback)]() mutable {
            auto result = std::make_shared<HttpResult>();
            result->url = url;
            result->operationId = id;
            result->postData = std::move(postData);
            operations[id] = result;
            auto session =
                HttpSession::create(thread.context(), std::move(url), std::move(options), result, makeCallback(id));
            result->session = session;
            session->start();
        });
    }

    // The callback of get and post: progress events, then the final one; on the I/O thread.
    HttpSession::Callback requestCallback(int id, const char* done, const char* progress)
    {
        return [this, id, done, progress](const HttpResultPtr& result) {
            if (result->finished) {
                g_dispatcher.addEvent(
                    [id, done, url = result->url, error = result->error, response = std::move(result->response)] {
                        g_lua.callGlobalField("g_http", done, id, url, error, response);
                    });
                operations.erase(id);
            } else {
                g_dispatcher.addEvent([id, progress, url = result->url, percent = result->progress] {
                    g_lua.callGlobalField("g_http", progress, id, url, percent);
                });
            }
        };
    }

    HttpSession::Callback downloadCallback(int id, std::string path)
    {
        return [this, id, path = std::move(path)](const HttpResultPtr& result) {
            if (!result->finished) {
                g_dispatcher.addEvent([id, url = result->url, percent = result->progress, speed = result->speed] {
                    g_lua.callGlobalField("g_http", "onDownloadProgress", id, url, percent, speed);
                });
                return;
            }
            // Digested as it arrived, unless the download failed.
            const bool digested = !result->responseSha256.empty();
            g_dispatcher.addEvent([this, id, path, result, error = result->error,
                                   crc = digested ? result->responseCrc32 : Crypt::crc32(result->response),
                                   sha = digested ? result->responseSha256 : Crypt::sha256Hex(result->response)] {
                // A failed, cut or cancelled download never replaces a stored one.
                if (error.empty())
                    downloads->store(path, result);
                g_lua.callGlobalField("g_http", "onDownload", id, result->url, error, path, crc, sha);
            });
            operations.erase(id);
        };
    }

    // The reports of ws reach the logic task in order through the queue, as the onWs events.
    std::shared_ptr<WebsocketReportQueue> wsQueue(int id)
    {
        return WebsocketReportQueue::create(thread.context(),
                                            [id](WebsocketCallbackType kind, std::string_view message) {
                                                if (const char* name = wsEventName(kind))
                                                    g_lua.callGlobalField("g_http", name, id, message);
                                            });
    }

    // The callback of ws, on the I/O thread, for the reports that do not go into the queue
    // directly; the close report, always the last, drops the session and its result.
    WebsocketSession::Callback wsCallback(int id, std::shared_ptr<WebsocketReportQueue> queue)
    {
        return [this, id, queue = std::move(queue)](WebsocketCallbackType kind, std::string_view message,
                                                    const WebsocketBytes& bytes) {
            queue->push(kind, message, bytes);
            if (kind == WebsocketCallbackType::Close) {
                websockets.erase(id);
                operations.erase(id);
            }
        };
    }

    // I/O thread: closes the WebSocket of that id, if there is one.
    void closeWebsocket(int id)
    {
        const auto it = websockets.find(id);
        if (it == websockets.end())
            return;
        // Its close report erases it from the table.
        const WebsocketSessionPtr session = it->second;
        session->close();
    }

    // I/O thread: closes every open request and WebSocket; each reports its end.
    void closeAll()
    {
        std::vector<int> sockets;
        for (const auto& entry : websockets)
            sockets.push_back(entry.first);
        for (const int id : sockets)
            closeWebsocket(id);
        // close() reports at once, and the report erases the operation: walk a copy.
        const auto open = operations;
        for (const auto& [id, result] : open)
            if (auto session = result->session.lock(); session && !result->canceled)
                session->close();
    }
};

Http::Http() : m_impl(std::make_unique<Impl>()) { }

Http::~Http() = default;

bool Http::init()
{
    if (!m_impl->thread.start())
        return false;
    m_impl->working = true;
    g_resources.setDownloadStore(m_impl->downloads);
    return true;
}

void Http::terminate()
{
    if (!m_impl->working)
        return;
    m_impl->working = false;
    if (m_impl->thread.isRunning()) {
        // The closes run on the I/O thread, where the sessions live; the loop stops after them,
        // so what they leave pending never runs.
        std::promise<void> closed;
        asio::post(m_impl->thread.context(), [this, &closed] {
            m_impl->closeAll();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    m_impl->thread.stop();
    m_impl->operations.clear();
    m_impl->websockets.clear();
}

bool Http::isRunning() const { return m_impl->thread.isRunning(); }

void Http::setUserAgent(const std::string& agent) { m_impl->userAgent = agent; }

void Http::setEnableTimeOutOnReadWrite(bool enable) { m_impl->enableTimeOutOnReadWrite = enable; }

void Http::addCustomHeader(const std::string& name, const std::string& value) { m_impl->customHeaders[name] = value; }

int Http::get(const std::string& url, int timeout)
{
    const int id = m_impl->nextId();
    m_impl->start(id, url, {}, m_impl->options(timeout == 0 ? 2 : timeout, false, true),
                  [impl = m_impl.get()](int op) { return impl->requestCallback(op, "onGet", "onGetProgress"); });
    return id;
}

int Http::post(const std::string& url, const std::string& data, int timeout, bool json, bool checkContentLength)
{
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", url);
        return -1;
    }
    const int id = m_impl->nextId();
    m_impl->start(id, url, data, m_impl->options(timeout == 0 ? 2 : timeout, json, checkContentLength),
                  [impl = m_impl.get()](int op) { return impl->requestCallback(op, "onPost", "onPostProgress"); });
    return id;
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    const int id = m_impl->nextId();
    HttpSession::Options options = m_impl->options(timeout == 0 ? 2 : timeout, false, true);
    options.digest = true;
    m_impl->start(id, url, {}, std::move(options),
                  [impl = m_impl.get(), path](int op) { return impl->downloadCallback(op, path); });
    return id;
}

int Http::ws(const std::string& url, int timeout)
{
    const int id = m_impl->nextId();
    asio::post(m_impl->thread.context(),
               [impl = m_impl.get(), id, url, options = m_impl->wsOptions(timeout == 0 ? 2 : timeout)]() mutable {
                   auto result = std::make_shared<HttpResult>();
                   result->url = url;
                   result->operationId = id;
                   impl->operations[id] = result;
                   auto queue = impl->wsQueue(id);
                   auto session = WebsocketSession::create(impl->thread.context(), url, std::move(options), result,
                                                           impl->wsCallback(id, queue), queue);
                   impl->websockets[id] = session;
                   session->start();
               });
    return id;
}

bool Http::wsSend(int id, const std::string& message)
{
    asio::post(m_impl->thread.context(), [impl = m_impl.get(), id, message]() mutable {
        if (const auto it = impl->websockets.find(id); it != impl->websockets.end())
            it->second->send(std::move(message), 0);
    });
    return true;
}

bool Http::cancel(int id)
{
    asio::post(m_impl->thread.context(), [impl = m_impl.get(), id] {
        impl->closeWebsocket(id);
        const auto it = impl->operations.find(id);
        if (it == impl->operations.end() || it->second->canceled)
            return;
        if (auto session = it->second->session.lock())
            session->close();
    });
    return true;
}

std::pair<size_t, size_t> Http::tableSizes()
{
    if (!m_impl->thread.isRunning())
        return {m_impl->operations.size(), m_impl->websockets.size()};
    std::promise<std::pair<size_t, size_t>> sizes;
    asio::post(m_impl->thread.context(), [impl = m_impl.get(), &sizes] {
        sizes.set_value({impl->operations.size(), impl->websockets.size()});
    });
    return sizes.get_future().get();
}

HttpResultPtr Http::getFile(std::string_view path) const { return m_impl->downloads->find(path); }
