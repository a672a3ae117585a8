// The panel's server over real sockets, with a hand-made client so that a test can send
// exactly what a hostile one would: no key, a wrong one, a foreign origin, paths out of
// the folder, oversized requests and messages, a flood of connections.
#if TARVEX_PANEL_SERVER
#include "tools/panel/PanelServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// This is the 32-hex-digit key the fixture gives the server. The bad cases derive their wrong keys
// from it: a prefix, a changed last digit, or the reversed order.
const std::string kKey = "00112233445566778899aabbccddeeff";

// A blocking IPv4 client for loopback. got_ collects every received byte across calls, so bytes
// that arrive with one reply stay buffered for the next reader.
class Client {
  public:
    explicit Client(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only the result of connect is recorded; the constructor never throws.
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    bool connected() const { return connected_; }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a socket the server has closed into an error return
            // instead of SIGPIPE, which would end the test process.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            // On an error or zero-byte send the rest is dropped silently. Tests then see the
            // outcome through what they receive.
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }
    // Whatever arrives until `enough` says so, the peer closes, or 3 s pass.
    template <typename Enough> std::string receive(Enough enough, int waitMs = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // `enough` sees the whole buffer, not just the new bytes. A predicate may also consume
        // from it, as nextText does.
        while (!enough(got_) && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms poll bounds how long the deadline can go unchecked.
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // Zero means the peer closed in order, and a negative value is an error. Both count as
            // closed and stop reading.
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got_.append(buffer, std::size_t(n));
        }
        return got_;
    }
    bool closedByPeer(int waitMs = 3000) {
        // The predicate is never satisfied, so this reads until close or timeout. Any bytes read
        // stay in got_.
        receive([](const std::string&) { return false; }, waitMs);
        return closed_;
    }
    // One HTTP response: its status line and headers, and the body when it has a length.
    std::string response() {
        // The reply is complete at the blank line, or, with a Content-Length, once that many body
        // bytes follow it. For example, headers ending at offset 96 with length 15 need 96 + 4 +
        // 15 = 115 bytes. stoul stops at the "\r" after the digits.
        return receive([](const std::string& s) {
            const std::size_t end = s.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            const std::size_t length = s.find("Content-Length: ");
            return length == std::string::npos ||
                   s.size() >= end + 4 + std::stoul(s.substr(length + 16));
        });
    }
    // The WebSocket handshake; true when the server switched protocols.
    bool upgrade(const std::string& query, const std::string& origin) {
        // The nonce is fixed. When origin is empty the Origin header is left out entirely, so that
        // case tests a missing header rather than an empty one.
        send("GET /ws" + query +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             "Sec-WebSocket-Version: 13\r\n" +
             (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n");
        const std::string answer =
            receive([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
        // rfind with position 0 matches only at the start, so this is a prefix test.
        const bool switched = answer.rfind("HTTP/1.1 101", 0) == 0;
        // Only the handshake is removed from the buffer. Any frame bytes that came in the same
        // read stay for nextText.
        if (switched) got_.erase(0, answer.find("\r\n\r\n") + 4);
        return switched;
    }
    void sendText(const std::string& text) {
        // 0x81 is FIN plus the text opcode. Client frames must be masked, so the length byte
        // carries 0x80. Up to 125 bytes the length fits in that byte; otherwise 126 is followed by
        // a 16-bit big-endian length, e.g. 2000 spaces give 0xFE 0x07 0xD0.
        std::string frame = "\x81";
        const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
        if (text.size() < 126) {
            frame += char(0x80 | text.size());
        } else {
            frame += char(0x80 | 126);
            frame += char(text.size() >> 8);
            frame += char(text.size() & 0xFF);
        }
        frame.append(reinterpret_cast<const char*>(mask), 4);
        // Payload byte i is XORed with mask byte i % 4.
        for (std::size_t i = 0; i < text.size(); ++i)
            frame += char(text[i] ^ mask[i % 4]);
        send(frame);
    }
    // The next text message from the server.
    std::string nextText() {
        std::string message;
        // Server frames are unmasked, so the header is 2 bytes, or 4 with a 16-bit length. The
        // opcode and FIN bit are not examined. The frame is erased from the buffer so the next
        // call sees the following one; on timeout the result is empty.
        receive([&](std::string& s) {
            if (s.size() < 2) return false;
            std::size_t length = std::uint8_t(s[1]) & 0x7F, header = 2;
            if (length == 126) {
                if (s.size() < 4) return false;
                length = (std::size_t(std::uint8_t(s[2])) << 8) | std::uint8_t(s[3]);
                header = 4;
            }
            if (s.size() < header + length) return false;
            message = s.substr(header, length);
            s.erase(0, header + length);
            return true;
        });
        return message;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string got_;
};

std::string get(std::uint16_t port, const std::string& target, const std::string& extra = "") {
    // Each get uses a fresh connection, which closes when the Client goes out of scope.
    Client client(port);
    client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n");
    return client.response();
}

// The fixture server has a knob at index 0 and a light at index 1, programs 0 and 1, only
// index.html, the shared key, and room for 4 connections.
class PanelServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        using Kind = panel::ControlInfo::Kind;
        panel::PanelModel model;
        model.controls = {{"Cutoff", "%", Kind::Knob, {}, {}},
                          {"Accent Light", "", Kind::Light, {}, {}}};
        model.programs = {"Init", "Acid"};
        // The display reads link at call time and rounds to a percent. For example, 0.25 gives 25
        // + 0.5 = 25.5, truncated to "25%".
        model.display = [this](std::int32_t i) {
            return std::to_string(int(link.values[i].load() * 100.0f + 0.5f)) + "%";
        };
        panel::StaticFiles files;
        files.add("index.html", "<p>the page</p>");
        panel::PanelConfig config;
        config.key = kKey;
        config.limits.maxConnections = 4;
        // This is set before the server starts, so the first values sent to a page carry 0.25.
        link.values[0] = 0.25f;
        server = std::make_unique<panel::PanelServer>(config, model, std::move(files), link);
        server->start();
        port = server->port();
    }

    panel::PanelLink link;
    std::unique_ptr<panel::PanelServer> server;
    std::uint16_t port = 0;
};

TEST_F(PanelServerTest, FilesOnlyWithTheKeyAndOnlyFromTheFolder) {
    // A missing, short, wrong or wrongly named key, or a wrong cookie, gets 403. Paths outside the
    // folder get 404, even with the key. A 10000-byte header gets 431.
    struct Case {
        std::string target, extra, status;
    } cases[] = {
        {"/", "", "403"},
        {"/?key=0011223344556677", "", "403"},
        {"/?key=" + kKey.substr(0, 31) + "0", "", "403"},
        {"/?KEY=" + kKey, "", "403"},
        {"/", "Cookie: tarvex_panel_key=ffeeddccbbaa99887766554433221100\r\n", "403"},
        {"/?key=" + kKey, "", "200"},
        {"/index.html?x=1&key=" + kKey, "", "200"},
        {"/", "Cookie: a=b; tarvex_panel_key=" + kKey + "\r\n", "200"},
        {"/../../etc/passwd?key=" + kKey, "", "404"},
        {"/%2e%2e/%2e%2e/etc/passwd?key=" + kKey, "", "404"},
        {"/etc/passwd?key=" + kKey, "", "404"},
        {"http://elsewhere/etc/passwd?key=" + kKey, "", "404"},
        {"/?key=" + kKey, "X-Big: " + std::string(10000, 'x') + "\r\n", "431"},
    };
    for (const Case& c : cases) {
        const std::string answer = get(port, c.target, c.extra);
        // For the oversized header, a connection closed with no reply also passes.
        const bool refusedOutright = answer.empty() && c.status == "431";
        EXPECT_TRUE(answer.rfind("HTTP/1.1 " + c.status, 0) == 0 || refusedOutright)
            << c.target << " -> " << answer.substr(0, 60);
        if (c.status == "200") {
            EXPECT_NE(answer.find("<p>the page</p>"), std::string::npos);
        } else {
            EXPECT_EQ(answer.find("<p>the page</p>"), std::string::npos) << c.target;
        }
    }
    const std::string keyed = get(port, "/?key=" + kKey);
    EXPECT_NE(
        keyed.find("Set-Cookie: tarvex_panel_key=" + kKey + "; Path=/; HttpOnly; SameSite=Strict"),
        std::string::npos);
    EXPECT_NE(keyed.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
    // Nine cases expect 403 or 404 (five and four). The 431 case may or may not be counted, hence
    // at least 9.
    EXPECT_GE(server->counts().refused.load(), 9u);
}

TEST_F(PanelServerTest, LiveConnectionsNeedTheKeyAndThePanelsOrigin) {
    struct Case {
        std::string query, origin;
        bool accepted;
    } cases[] = {
        {"?key=" + kKey, "http://127.0.0.1", true},
        {"", "http://127.0.0.1", false},
        {"?key=ffeeddccbbaa99887766554433221100", "http://127.0.0.1", false},
        {"?key=" + kKey, "http://evil.example", false},
        {"?key=" + kKey, "http://127.0.0.1.evil.example", false},
        {"?key=" + kKey, "https://127.0.0.1", false},
        {"?key=" + kKey, "null", false},
        {"?key=" + kKey, "", false},
    };
    for (const Case& c : cases) {
        Client client(port);
        EXPECT_EQ(client.upgrade(c.query, c.origin), c.accepted) << c.query << " " << c.origin;
    }
}

TEST_F(PanelServerTest, RequestsReachTheAudioSideAndBadOnesChangeNothing) {
    Client page(port);
    ASSERT_TRUE(page.upgrade("?key=" + kKey, "http://127.0.0.1"));
    // After the handshake the server sends a hello message, then the current values as [index,
    // value, display] triples.
    EXPECT_NE(page.nextText().find(R"("type":"hello")"), std::string::npos);
    EXPECT_NE(page.nextText().find(R"([0,0.25,"25%"])"), std::string::npos);

    // 127 is expected to arrive on the audio side as 1.0.
    page.sendText(R"({"set":0,"to":127})");
    page.sendText(R"({"program":1})");
    for (const char* bad :
         {R"({"set":1,"to":5})", R"({"set":0,"to":300})", "}{", R"({"program":7})"}) {
        page.sendText(bad);
        EXPECT_NE(page.nextText().find(R"("type":"error")"), std::string::npos) << bad;
    }
    panel::PanelChange change;
    // Only the two good requests are queued, in the order they were sent.
    ASSERT_TRUE(link.changes.pop(change));
    EXPECT_EQ(change.kind, panel::PanelChange::Kind::Parameter);
    EXPECT_EQ(change.index, 0);
    EXPECT_EQ(change.value, 1.0f);
    ASSERT_TRUE(link.changes.pop(change));
    EXPECT_EQ(change.kind, panel::PanelChange::Kind::Program);
    EXPECT_EQ(change.index, 1);
    EXPECT_FALSE(link.changes.pop(change)) << "the refused requests queued nothing";

    // What the audio side publishes reaches the page.
    link.values[1] = 1.0f;
    // These are written straight to link, as the audio side would. The next message the page
    // receives must carry them.
    link.program = 1;
    const std::string update = page.nextText();
    EXPECT_NE(update.find(R"("program":1)"), std::string::npos) << update;
    EXPECT_NE(update.find(R"([1,1,"100%"])"), std::string::npos) << update;
}

TEST_F(PanelServerTest, OversizedMessagesAndFloodsAreCutOff) {
    {
        Client page(port);
        ASSERT_TRUE(page.upgrade("?key=" + kKey, "http://127.0.0.1"));
        // 2000 bytes goes out with the 16-bit length form.
        page.sendText(std::string(2000, ' '));
        EXPECT_TRUE(page.closedByPeer()) << "a message over the limit ends the connection";
    }
    {
        Client page(port);
        ASSERT_TRUE(page.upgrade("?key=" + kKey, "http://127.0.0.1"));
        // 400 requests are sent back to back without waiting for replies.
        for (int i = 0; i < 400; ++i)
            page.sendText(R"({"set":0,"to":1})");
        int applied = 0;
        panel::PanelChange change;
        // The wait gives the server time to handle what it received before the queue is drained.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (link.changes.pop(change))
            ++applied;
        // At most 200 of the 400 may reach the queue. The rest must show up as rejected.
        EXPECT_LE(applied, 200) << "the rate limit let through " << applied;
        EXPECT_GT(server->counts().rejected.load(), 0u);
    }
    // Connections past the limit are closed at once; the server serves again after.
    std::vector<std::unique_ptr<Client>> flood;
    // With the limit at 4, 12 connections leave 8 that the server closes at once.
    for (int i = 0; i < 12; ++i)
        flood.push_back(std::make_unique<Client>(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int cut = 0;
    for (auto& client : flood)
        cut += client->closedByPeer(10) ? 1 : 0;
    EXPECT_EQ(cut, 8) << "4 connections are held, no more";
    EXPECT_EQ(server->counts().dropped.load(), 8u);
    // Closing every socket frees the held slots, so the following request must be served.
    flood.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(get(port, "/?key=" + kKey).rfind("HTTP/1.1 200", 0), 0u);
}

} // namespace
#endif
