#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "net/netservices.h"

class Proxy;
class ProxySession;

// The relay proxies a game connection may travel over (g_proxy in scripts). Scripts give the
// list of proxies; every proxy keeps a TCP link open and measures its ping, and each game
// connection opened through the proxies is a session carried by the best-ranked links at
// once. All link and session work runs on the manager's own I/O thread; the functions below
// belong to the logic thread and reach that thread by posting.
class ProxyManager
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using RecvCallback = std::function<void(Packet)>;
    using DisconnectCallback = std::function<void(std::error_code)>;

    ProxyManager();
    ~ProxyManager();
    ProxyManager(const ProxyManager&) = delete;
    ProxyManager& operator=(const ProxyManager&) = delete;

    bool isRunning() const { return m_thread.isRunning(); }
    // Starts the I/O thread once; false when it could not be started.
    bool start();
    // Ends every session and proxy, lets their close frames leave, stops and joins the thread.
    void terminate();

    void addProxy(const std::string& host, uint16_t port, int priority);
    void removeProxy(const std::string& host, uint16_t port);
    // Ends every session (end of file), then every proxy.
    void clear();
    void setMaxActiveProxies(int count);
    int maxActiveProxies() const { return m_maxActiveProxies; }
    // "host:port" to the link's ping in milliseconds.
    std::map<std::string, uint32_t> getProxies();
    // "host:port" to one line of the link's figures.
    std::map<std::string, std::string> getProxiesDebugInfo();
    // The smallest ping above 0 of the proxies, or 0.
    int getPing();
    // Whether scripts configured any proxy.
    bool isActive() const { return !m_proxies.empty(); }

    // A session to the target port; the callbacks run on the I/O thread.
    uint32_t addSession(uint16_t port, RecvCallback recv, DisconnectCallback disconnect);
    void removeSession(uint32_t id);
    // One framed game message for the session; dropped when there is no such session.
    void send(uint32_t id, Packet packet);

    // The proxies as the logic thread holds them (tests).
    std::vector<std::shared_ptr<Proxy>> proxies();

private:
    IoThread m_thread;
    int m_maxActiveProxies = 2;
    std::vector<std::weak_ptr<Proxy>> m_proxies;
    std::vector<std::weak_ptr<ProxySession>> m_sessions;
};

extern ProxyManager g_proxy;
