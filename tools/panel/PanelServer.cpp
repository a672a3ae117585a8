// The server, on Boost.Beast over one Asio io_context run by one thread: every handler
// runs on that thread, so the sessions, the connection count and the producer side of
// the change queue need no locks.
#include "tools/panel/PanelServer.h"

#include "tools/panel/AccessKey.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace panel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The cookie is set on the response to a request that carried the key in its query. Later requests
// from the page then carry it in their Cookie header.
constexpr std::string_view kCookieName = "tarvex_panel_key";

// Truncates toward zero: 0.0255 s becomes 25 ms.
std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000.0));
}

// The value of `name` in "a=1&name=value&..." or in a Cookie header "a=1; name=value".
std::string_view findValue(std::string_view text, std::string_view name, char separator) {
    // Leading spaces are skipped for the "; " of cookies. The name must be followed directly by
    // '=', so "keyring=x" does not match "key". The first match wins. An absent name gives an
    // empty view, which sameKey then refuses because its length differs from the key's.
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        std::string_view item = text.substr(0, end);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        if (item.size() > name.size() && item.substr(0, name.size()) == name &&
            item[name.size()] == '=')
            return item.substr(name.size() + 1);
        // The min covers the last item, where find gives npos.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return {};
}

} // namespace

struct PanelServer::Impl {
    class HttpSession;
    class PageSession;

    Impl(PanelConfig c, PanelModel m, StaticFiles f, PanelLink& l)
        : config(std::move(c)), model(std::move(m)), files(std::move(f)), link(l),
          hello(helloMessage(model)) {}

    void accept();
    void tick();
    std::shared_ptr<const std::string> fullState();
    std::vector<std::shared_ptr<const std::string>> sequencerState();
    std::vector<int> filledSlots() const;
    void broadcast(const std::shared_ptr<const std::string>& message);

    PanelConfig config;
    PanelModel model;
    StaticFiles files;
    PanelLink& link;
    const std::string hello;
    PanelCounts counts;
    // Counts live HTTP and page sessions together. accept() compares it with maxConnections.
    std::size_t connections = 0;
    // Weak pointers, so this list never keeps a closed session alive. broadcast() drops the
    // expired ones.
    std::vector<std::weak_ptr<PageSession>> pages;
    std::vector<float> sentValues;
    std::int32_t sentProgram = -1;
    // The starting values are ones the link never reports: step -2 differs even from a stopped
    // sequencer's -1. So the first tick always sends the play message and the row.
    std::int32_t sentPattern = -1, sentStep = -2, sentPatterns = -1;
    std::uint64_t sentRevision = 0;
    std::vector<int> sentSlots;
    std::uint16_t boundPort = 0;
    bool stopped = false;
    // Declared last: destroyed first, taking the sessions its handlers hold with it while
    // everything they touch is still there.
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    net::steady_timer timer{io};
    std::thread thread;
};

// One page's live connection.
class PanelServer::Impl::PageSession : public std::enable_shared_from_this<PageSession> {
  public:
    PageSession(Impl& server, beast::tcp_stream&& stream)
        : server_(server), ws_(std::move(stream)) {
        // Each page session counts itself here and stops counting in its destructor.
        ++server_.connections;
    }
    ~PageSession() { --server_.connections; }

    void run(http::request<http::empty_body> request) {
        // The HTTP request timeout is lifted, and the websocket stream's own suggested server
        // timeouts take over.
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A message above the limit ends the read with an error, and read() then closes the
        // session.
        ws_.read_message_max(server_.config.limits.maxMessageBytes);
        // A page is registered for broadcasts only once the handshake succeeds. It is then sent,
        // in order, the hello, the full state and the sequencer state before its first read. The
        // token bucket starts full.
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->server_.pages.push_back(self);
            self->send(std::make_shared<const std::string>(self->server_.hello));
            self->send(self->server_.fullState());
            for (auto& message : self->server_.sequencerState())
                self->send(std::move(message));
            self->tokens_ = self->server_.config.limits.messageBurst;
            self->lastRefill_ = std::chrono::steady_clock::now();
            self->read();
        });
    }

    // Only one async_write may be outstanding on a websocket. A queue that has just become one
    // long has no write running, so this starts one. A page that falls maxPendingSends messages
    // behind is closed rather than letting the queue grow.
    void send(std::shared_ptr<const std::string> message) {
        if (closing_) return;
        if (outgoing_.size() >= server_.config.limits.maxPendingSends) {
            close();
            return;
        }
        outgoing_.push_back(std::move(message));
        if (outgoing_.size() == 1) writeNext();
    }

    void close() {
        if (closing_) return;
        closing_ = true;
        beast::error_code ignored;
        // Closing the socket makes the pending read and write finish with errors. Their handlers
        // drop the last shared pointers and the session is destroyed.
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

  private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->close();
                return;
            }
            self->take();
            // The buffer is emptied after each message, so the next read starts clean.
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    // A page's request: queued for the audio thread, or refused with the reason.
    void take() {
        const auto now = std::chrono::steady_clock::now();
        const PanelLimits& limits = server_.config.limits;
        // Token bucket: the refill is elapsed seconds times messagesPerSecond, capped at
        // messageBurst, and each message costs one token. Example: with 10 per second, after 0.25
        // s at 0 tokens there are 2.5, so the message passes and 1.5 remain. Binary messages spend
        // a token too.
        tokens_ = std::min(limits.messageBurst,
                           tokens_ + std::chrono::duration<double>(now - lastRefill_).count() *
                                         limits.messagesPerSecond);
        lastRefill_ = now;
        if (tokens_ < 1.0) return refuse("too many messages: slow down");
        tokens_ -= 1.0;
        if (!ws_.got_text()) return refuse("binary messages are not understood");
        const std::string text = beast::buffers_to_string(buffer_.data());
        const ParsedRequest parsed = parseRequest(text, server_.model);
        if (!parsed.ok) return refuse(parsed.error);
        using Kind = PanelRequest::Kind;
        const PanelRequest& request = parsed.request;
        PanelChange change;
        change.index = request.index;
        switch (request.kind) {
        case Kind::SetParameter:
            change.kind = PanelChange::Kind::Parameter;
            // As a MIDI controller's value reaches the plug-in.
            change.value = static_cast<float>(request.position) / 127.0f;
            break;
        case Kind::Program:
            change.kind = PanelChange::Kind::Program;
            break;
        case Kind::StoreSound:
            change.kind = PanelChange::Kind::StoreSound;
            break;
        case Kind::Transport:
            change.kind = PanelChange::Kind::Transport;
            // Transport carries start or stop in position, not index.
            change.index = request.position;
            break;
        case Kind::Pattern:
            change.kind = PanelChange::Kind::Pattern;
            break;
        default: {
            // The step editor's: files and patterns are made here, off the audio thread.
            const EditOutcome outcome = server_.model.edit(request);
            if (!outcome.ok) return refuse(outcome.error);
            server_.counts.applied.fetch_add(1, std::memory_order_relaxed);
            if (!outcome.message.empty())
                server_.broadcast(std::make_shared<const std::string>(outcome.message));
            return;
        }
        }
        // A full queue refuses the request, and the page may send it again. A change is counted as
        // applied only once it is queued.
        if (!server_.link.changes.push(change)) return refuse("busy: try again");
        server_.counts.applied.fetch_add(1, std::memory_order_relaxed);
    }

    void refuse(const std::string& reason) {
        server_.counts.rejected.fetch_add(1, std::memory_order_relaxed);
        // The refusal goes to the asking page only.
        send(std::make_shared<const std::string>(errorMessage(reason)));
    }

    void writeNext() {
        ws_.text(true);
        ws_.async_write(net::buffer(*outgoing_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->close();
                                return;
                            }
                            // The front is popped only after its write completes, because the
                            // buffer points into that string.
                            self->outgoing_.pop_front();
                            if (!self->outgoing_.empty()) self->writeNext();
                        });
    }

    Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> outgoing_;
    double tokens_ = 0.0;
    std::chrono::steady_clock::time_point lastRefill_;
    bool closing_ = false;
};

// A plain connection: requests for the page's files, or the upgrade to a page session.
class PanelServer::Impl::HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(Impl& server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {
        ++server_.connections;
    }
    ~HttpSession() {
        // counted_ is cleared when the connection is handed to a page session. That session has
        // then taken over the count.
        if (counted_) --server_.connections;
    }

    void read() {
        // A parser handles one message, so each request gets a fresh one. A body limit of 0 turns
        // any request body into a read error.
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.config.limits.maxHeaderBytes));
        parser_->body_limit(0);
        // A client that does not finish its request within the timeout is dropped.
        stream_.expires_after(millis(server_.config.limits.requestTimeoutSec));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 // Clean closes and timeouts are ordinary ends. Any other read
                                 // error, such as an oversized header or a body, counts as
                                 // refused.
                                 if (ec != http::error::end_of_stream &&
                                     ec != beast::error::timeout && ec != net::error::eof)
                                     self->server_.counts.refused.fetch_add(1);
                                 self->shut();
                                 return;
                             }
                             self->answer();
                         });
    }

  private:
    void answer() {
        http::request<http::empty_body> request = parser_->release();
        const std::string_view target(request.target().data(), request.target().size());
        // With no '?', substr(0, npos) keeps the whole target as the path and the query stays
        // empty.
        const std::size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

        const std::string_view queryKey = findValue(query, "key", '&');
        const auto cookie = request.find(http::field::cookie);
        const std::string_view cookieKey =
            cookie == request.end()
                ? std::string_view()
                : findValue({cookie->value().data(), cookie->value().size()}, kCookieName, ';');
        const std::string& key = server_.config.key;
        // The key is accepted from the query or the cookie. The query result is kept, so that only
        // such a response sets the cookie.
        const bool keyInQuery = sameKey(queryKey, key);
        if (!keyInQuery && !sameKey(cookieKey, key))
            return refuse(request, http::status::forbidden, "the panel's key is missing or wrong");

        if (websocket::is_upgrade(request)) {
            if (path != "/ws") return refuse(request, http::status::not_found, "no such page");
            // Only the page this server gave out may talk to it: a page from anywhere
            // else that learnt the key still cannot drive the box from a victim's browser.
            const auto origin = request.find(http::field::origin);
            const auto host = request.find(http::field::host);
            if (origin == request.end() || host == request.end() ||
                origin->value() != "http://" + std::string(host->value()))
                return refuse(request, http::status::forbidden, "foreign origin");
            counted_ = false;
            // The PageSession constructor adds one, so the total stays the same. This session's
            // destructor will no longer subtract.
            --server_.connections; // the page session counts itself
            std::make_shared<PageSession>(server_, std::move(stream_))->run(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return refuse(request, http::status::method_not_allowed, "only GET");
        const StaticFile* file = server_.files.find(path);
        if (file == nullptr) return refuse(request, http::status::not_found, "no such file");

        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok,
                                                                            request.version());
        secure(*response);
        response->set(http::field::content_type, file->contentType);
        // The cookie lets the page's later requests, its files and the /ws upgrade, pass without
        // the key in the URL. HttpOnly keeps page scripts from reading it, and SameSite=Strict
        // keeps it off requests started from other sites.
        if (keyInQuery)
            response->set(http::field::set_cookie, std::string(kCookieName) + "=" + key +
                                                       "; Path=/; HttpOnly; SameSite=Strict");
        if (request.method() == http::verb::get) response->body() = file->bytes;
        response->prepare_payload();
        // HEAD sends no body. prepare_payload counted the empty body, so the length is set to the
        // file's size afterwards.
        if (request.method() == http::verb::head) response->content_length(file->bytes.size());
        response->keep_alive(request.keep_alive());
        write(response);
    }

    // Every response gets these headers, refusals included. Nothing is cached, framing is refused,
    // and the content policy limits the page to its own origin.
    static void secure(http::response<http::string_body>& response) {
        response.set(http::field::server, "tarvex-jack");
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("X-Frame-Options", "DENY");
        response.set("Referrer-Policy", "no-referrer");
        response.set("Content-Security-Policy",
                     "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    }

    void refuse(const http::request<http::empty_body>& request, http::status status,
                const char* why) {
        server_.counts.refused.fetch_add(1, std::memory_order_relaxed);
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        secure(*response);
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->body() = std::string(why) + "\n";
        response->prepare_payload();
        // A refusal closes the connection after it is written.
        response->keep_alive(false);
        write(response);
    }

    void write(const std::shared_ptr<http::response<http::string_body>>& response) {
        stream_.expires_after(millis(server_.config.limits.requestTimeoutSec));
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) {
                                  self->shut();
                                  return;
                              }
                              // A kept-alive connection goes on to read its next request.
                              self->read();
                          });
    }

    void shut() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{8192};
    std::optional<http::request_parser<http::empty_body>> parser_;
    bool counted_ = true;
};

void PanelServer::Impl::accept() {
    // The accept re-arms itself after each connection, failed ones included, until stop sets
    // stopped. Over the limit, the socket is closed at once and counted as dropped.
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopped) return;
        if (!ec) {
            if (connections >= config.limits.maxConnections) {
                counts.dropped.fetch_add(1, std::memory_order_relaxed);
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<HttpSession>(*this, std::move(socket))->read();
            }
        }
        accept();
    });
}

std::shared_ptr<const std::string> PanelServer::Impl::fullState() {
    std::vector<ValueUpdate> updates;
    // Built from the values last broadcast rather than the link, so a new page starts from what
    // the other pages were sent. The next tick brings it up to date with them.
    for (std::size_t i = 0; i < sentValues.size(); ++i)
        updates.push_back({std::int32_t(i), sentValues[i], model.display(std::int32_t(i))});
    return std::make_shared<const std::string>(stateMessage(updates, sentProgram));
}

std::vector<int> PanelServer::Impl::filledSlots() const {
    std::vector<int> filled;
    for (int slot = 1; slot <= model.soundSlots; ++slot)
        if (model.slotFilled && model.slotFilled(slot)) filled.push_back(slot);
    return filled;
}

// What a page that just connected needs beside the sound: the sound slots, the pattern
// playing and its row.
std::vector<std::shared_ptr<const std::string>> PanelServer::Impl::sequencerState() {
    std::vector<std::shared_ptr<const std::string>> out;
    if (model.soundSlots > 0)
        out.push_back(std::make_shared<const std::string>(slotsMessage(sentSlots)));
    // Nothing of the sequencer is sent until a tick has seen at least one pattern.
    if (model.edit && sentPatterns > 0) {
        out.push_back(
            std::make_shared<const std::string>(playMessage(sentPattern, sentStep, sentPatterns)));
        out.push_back(std::make_shared<const std::string>(model.describePattern(sentPattern)));
    }
    return out;
}

void PanelServer::Impl::broadcast(const std::shared_ptr<const std::string>& message) {
    std::vector<std::weak_ptr<PageSession>> live;
    for (const auto& weak : pages)
        if (auto page = weak.lock()) {
            // A null message sends nothing and only prunes the closed pages.
            if (message) page->send(message);
            live.push_back(weak);
        }
    pages.swap(live);
}

// What changed since the last tick, to every page.
void PanelServer::Impl::tick() {
    std::vector<ValueUpdate> updates;
    for (std::size_t i = 0; i < sentValues.size(); ++i) {
        const float value = link.values[i].load(std::memory_order_relaxed);
        // Values are compared exactly, so only a real change is sent.
        if (value == sentValues[i]) continue;
        sentValues[i] = value;
        updates.push_back({std::int32_t(i), value, model.display(std::int32_t(i))});
    }
    const std::int32_t program = link.program.load(std::memory_order_relaxed);
    // One state message carries every changed value and the program.
    if (!updates.empty() || program != sentProgram) {
        sentProgram = program;
        broadcast(std::make_shared<const std::string>(stateMessage(updates, program)));
    } else {
        broadcast(nullptr); // only forgets the closed pages
    }
    if (model.soundSlots > 0) {
        std::vector<int> filled = filledSlots();
        if (filled != sentSlots) {
            sentSlots = std::move(filled);
            broadcast(std::make_shared<const std::string>(slotsMessage(sentSlots)));
        }
    }
    if (model.edit) {
        const std::int32_t pattern = link.pattern.load(std::memory_order_relaxed);
        const std::int32_t step = link.step.load(std::memory_order_relaxed);
        const std::int32_t patterns = model.patternCount();
        if (pattern != sentPattern || step != sentStep || patterns != sentPatterns)
            broadcast(std::make_shared<const std::string>(playMessage(pattern, step, patterns)));
        // The row follows the pattern that plays, and what changes it outside the page.
        const std::uint64_t revision = model.patternRevision ? model.patternRevision() : 0;
        if (pattern != sentPattern || revision != sentRevision)
            broadcast(std::make_shared<const std::string>(model.describePattern(pattern)));
        // The sent values are updated only after both comparisons above, so each one compares with
        // the previous tick.
        sentPattern = pattern;
        sentStep = step;
        sentPatterns = patterns;
        sentRevision = revision;
    }
    // stop() cancels the timer; the handler then gets an error and the tick chain ends.
    timer.expires_after(millis(config.limits.updateIntervalSec));
    timer.async_wait([this](beast::error_code ec) {
        if (!ec && !stopped) tick();
    });
}

PanelServer::PanelServer(PanelConfig config, PanelModel model, StaticFiles files, PanelLink& link)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(model), std::move(files), link)) {
    // Controls beyond kMaxParameters are cut off because the link holds only that many value
    // atomics. sentValues starts at -1 for each control.
    const std::size_t count =
        std::min(impl_->model.controls.size(), std::size_t(PanelLink::kMaxParameters));
    impl_->model.controls.resize(count);
    impl_->sentValues.assign(count, -1.0f);
}

PanelServer::~PanelServer() {
    stop();
}

void PanelServer::start() {
    Impl& s = *impl_;
    beast::error_code ec;
    // Any failure to open, bind or listen ends in one error. reuse_address is set before binding.
    // Port 0 lets the system choose, and boundPort records the result.
    const auto address = net::ip::make_address(s.config.address, ec);
    if (ec) throw std::runtime_error("panel: '" + s.config.address + "' is not an IP address");
    const tcp::endpoint endpoint(address, s.config.port);
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("panel: cannot listen on " + s.config.address + ":" +
                                 std::to_string(s.config.port) + ": " + ec.message());
    s.boundPort = s.acceptor.local_endpoint().port();
    // The snapshot taken before the first tick means that tick sends only changes since start.
    for (std::size_t i = 0; i < s.sentValues.size(); ++i)
        s.sentValues[i] = s.link.values[i].load(std::memory_order_relaxed);
    s.sentProgram = s.link.program.load(std::memory_order_relaxed);
    s.accept();
    // accept() only queues an asynchronous accept. tick() runs here on the calling thread, before
    // the loop's thread exists, so the two never overlap.
    s.tick();
    s.thread = std::thread([&s] { s.io.run(); });
}

void PanelServer::stop() {
    Impl& s = *impl_;
    // Does nothing if the server never started or has already stopped, since join leaves the
    // thread unjoinable.
    if (!s.thread.joinable()) return;
    // The shutdown work is posted, so it runs on the loop's thread alongside the handlers instead
    // of racing them. The stop is posted after it, so it runs second.
    net::post(s.io, [&s] {
        s.stopped = true;
        beast::error_code ignored;
        s.acceptor.close(ignored);
        s.timer.cancel();
        for (const auto& weak : s.pages)
            if (auto page = weak.lock()) page->close();
    });
    // Whatever is still open (a request being read) ends with the loop.
    net::post(s.io, [&s] { s.io.stop(); });
    s.thread.join();
}

std::uint16_t PanelServer::port() const {
    // 0 until start() has bound the socket.
    return impl_->boundPort;
}
const std::string& PanelServer::key() const {
    return impl_->config.key;
}
const PanelCounts& PanelServer::counts() const {
    return impl_->counts;
}

} // namespace panel
