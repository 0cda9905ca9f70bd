#pragma once

#include <chrono>
#include <memory>

namespace asio {
class io_context;
}

// The network threads the application starts and stops: the I/O thread that the HTTP manager
// (net/http.h) runs on and the proxy manager's I/O thread. (The connections' event loop is
// Connection's, polled by the logic pass.)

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
    // Releases the keep-alive hold, lets pending work finish for up to the grace time, stops
    // the loop and joins the thread.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // The loop; work posted before start runs once the thread runs.
    asio::io_context& context();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
