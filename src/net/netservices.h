#pragma once

#include <memory>

// The network threads the application starts and stops: the HTTP manager's I/O thread and the
// proxy manager's I/O thread. (The connections' event loop is Connection's, polled by the
// logic pass.)

// An I/O event loop on its own thread, kept alive until stopped.
class IoThread
{
public:
    IoThread();
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    bool isRunning() const;
    // Starts the thread once; false when it could not be started.
    bool start();
    // Releases the keep-alive hold, stops the loop and joins the thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The HTTP manager's I/O thread.
class Http
{
public:
    bool init() { return m_thread.start(); }
    void terminate() { m_thread.stop(); }
    bool isRunning() const { return m_thread.isRunning(); }

private:
    IoThread m_thread;
};

// The proxy manager's I/O thread.
class ProxyManager
{
public:
    bool isRunning() const { return m_thread.isRunning(); }
    bool start() { return m_thread.start(); }
    // Removes the proxies, then stops and joins the thread.
    void terminate() { m_thread.stop(); }

private:
    IoThread m_thread;
};

extern Http g_http;
extern ProxyManager g_proxy;
