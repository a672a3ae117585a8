// The panel's HTTP and WebSocket server, on a thread of its own. It serves the page's
// files to requests that carry the access key, takes the page's requests over WebSocket
// connections from the panel's own origin, queues them for the audio thread, and sends
// every page what the audio thread last published. Boost.Beast stays inside its one
// source file.
#pragma once

#include "tools/panel/PanelLink.h"
#include "tools/panel/Protocol.h"
#include "tools/panel/StaticFiles.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace panel {

struct PanelLimits {
    std::size_t maxConnections = 16;       // HTTP and WebSocket together
    std::size_t maxHeaderBytes = 8 * 1024; // a request's line and headers
    std::size_t maxMessageBytes = 1024;    // one WebSocket message from a page
    double messagesPerSecond = 60.0;       // each page's sustained rate...
    double messageBurst = 120.0;           // ...and how far it may run ahead
    std::size_t maxPendingSends = 64;      // a page that reads slower is dropped
    double requestTimeoutSec = 5.0;        // to send a whole request
    double updateIntervalSec = 0.02;       // how often pages hear of changes
};

struct PanelConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port
    std::string key;        // see AccessKey.h
    PanelLimits limits;
};

struct PanelCounts {
    std::atomic<std::uint64_t> refused{0};  // requests and upgrades turned away
    std::atomic<std::uint64_t> rejected{0}; // messages answered with an error
    std::atomic<std::uint64_t> applied{0};  // changes queued for the audio thread
    std::atomic<std::uint64_t> dropped{0};  // connections over the limit
};

class PanelServer {
  public:
    PanelServer(PanelConfig config, PanelModel model, StaticFiles files, PanelLink& link);
    ~PanelServer();
    PanelServer(const PanelServer&) = delete;
    PanelServer& operator=(const PanelServer&) = delete;

    // Listens and starts the thread; throws std::runtime_error when it cannot listen.
    void start();
    // Closes every connection and ends the thread; safe to call twice.
    void stop();

    std::uint16_t port() const;
    const std::string& key() const;
    const PanelCounts& counts() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace panel
