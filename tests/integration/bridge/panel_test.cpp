// panel against a fake panel server over real HTTP and HTTPS.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bridge/allowlist.hpp"
#include "raw_server.hpp"

#include "bridge_fixture.hpp"

namespace tarvo::testing {
namespace {

// Every test's panel server answers /api/static with a small JSON object.
class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        bridge = test_bridge();
        ASSERT_TRUE(bridge);
        server.answer("/api/static", Answer{200, R"({"version":"14.1.1","champions":{}})", {}, 0});
    }
    FakePanel server;
    std::unique_ptr<Bridge> bridge;
};

TEST_F(Panel, TrailingSlashesOfTheBaseGiveTheSameUrl) {
    // A base with none, one or three trailing slashes gives the same request target. The request
    // is a GET with no authorization header. Keys in the value come back sorted.
    for (const char* slashes : {"", "/", "///"}) {
        server.clear();
        const Outcome got = call_panel(*bridge, server.base() + slashes, "/api/static");
        EXPECT_EQ(describe(got), R"(value {"champions":{},"version":"14.1.1"})");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/api/static");
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].header("authorization"), "");
    }
}

TEST_F(Panel, LocalhostNamesTheSameServer) {
    const Outcome got =
        call_panel(*bridge, "http://localhost:" + std::to_string(server.port()), "/api/static");
    EXPECT_EQ(describe(got), R"(value {"champions":{},"version":"14.1.1"})");
}

TEST_F(Panel, QueryEscapesTravelUnchanged) {
    server.answer("/api/profile", Answer{200, R"({"puuid":"p"})", {}, 0});
    // The percent escapes in the query are neither decoded nor encoded again.
    const Outcome got = call_panel(*bridge, server.base(), "/api/profile?riotId=Ana%23LAN&x=a%2Fb");
    EXPECT_EQ(describe(got), R"(value {"puuid":"p"})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "riotId=Ana%23LAN&x=a%2Fb");
}

TEST_F(Panel, CharactersAWebUrlParserEscapesArriveEscaped) {
    server.answer("/api/a%22%3C%3E%60%7B%7D|", Answer{200, "1", {}, 0});
    const Outcome got = call_panel(*bridge, server.base(), "/api/a\"<>`{}|?q=\"<>'`{}");
    EXPECT_EQ(describe(got), "value 1");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // In the path, the characters ", <, >, backtick, { and } are escaped and | is kept. In the
    // query, ", <, > and ' are escaped, while backtick, { and } are kept. These sets match the URL
    // standard's path and special-query encode sets.
    EXPECT_EQ(requests[0].target, "/api/a%22%3C%3E%60%7B%7D|?q=%22%3C%3E%27`{}");
}

TEST_F(Panel, RefusedRequestsNeverReachTheNetwork) {
    struct Case {
        std::string base, path;
    } cases[] = {
        {server.base() + "/", "/api/../static"},
        {server.base(), "/api/%2e%2e/static"},
        {"https://example.com", "/api/static"},
        {"http://127.0.0.2:" + std::to_string(server.port()), "/api/static"},
        {server.base(), "/static"},
    };
    for (const auto& c : cases) {
        const Outcome got = call_panel(*bridge, c.base, c.path);
        // The error quotes the base and path exactly as they were passed in.
        EXPECT_EQ(describe(got), "error Petición no permitida al panel: " + c.base + c.path);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Panel, AnswersGoThroughTheReader) {
    server.answer("/api/missing", Answer{404, R"({"message":"Campeón desconocido"})", {}, 0});
    server.answer("/api/empty", Answer{200, "", {}, 0});
    EXPECT_EQ(describe(call_panel(*bridge, server.base(), "/api/missing")),
              "error 404: \"Campeón desconocido\"");
    EXPECT_EQ(describe(call_panel(*bridge, server.base(), "/api/empty")), "value null");
}

TEST_F(Panel, UnreachableServersNameTheBaseAsReceived) {
    const std::string base = server.base() + "/";
    server.refuse();
    // The error names the base as it was received, trailing slash included. The library's text
    // that follows names the URL that was actually built.
    EXPECT_EQ(describe(call_panel(*bridge, base, "/api/static")),
              "error No se pudo llegar al panel en " + base + ": error sending request for url (" +
                  server.base() + "/api/static)");
    // Port 99999 is out of range, so no URL can be built and the error is the library's builder
    // error.
    EXPECT_EQ(describe(call_panel(*bridge, "http://localhost:99999", "/api/static")),
              "error No se pudo llegar al panel en http://localhost:99999: builder error");
}

TEST_F(Panel, NoAnswerHeadWithinFifteenSecondsIsNoAnswer) {
    // The server never sends a head. The 40000 ms delay lies far past the 15-second limit.
    server.fault("GET", "/api/slow", Fault::hang_before_head, Answer{200, "{}", {}, 40000});
    const auto started = std::chrono::steady_clock::now();
    const Outcome got = call_panel(*bridge, server.base(), "/api/slow");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(describe(got), "error No se pudo llegar al panel en " + server.base() +
                                 ": error sending request for url (" + server.base() +
                                 "/api/slow)");
    EXPECT_GE(took, std::chrono::milliseconds(14900));
    // The lower bound shows the full 15 s was waited. The upper bound shows the call did not wait
    // much past it.
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(Panel, ASelfSignedPanelIsRefused) {
    FakePanel self_signed(true);
    self_signed.answer("/api/static", Answer{200, "{}", {}, 0});
    const Outcome got = call_panel(*bridge, self_signed.base(), "/api/static");
    EXPECT_EQ(describe(got), "error No se pudo llegar al panel en " + self_signed.base() +
                                 ": error sending request for url (" + self_signed.base() +
                                 "/api/static)");
    // The self-signed certificate fails the handshake, so no request is recorded.
    EXPECT_TRUE(self_signed.requests().empty());
    EXPECT_GE(self_signed.failed_handshakes(), 1);
}

// The environment of these tests points every proxy variable at a closed
// port; this points them at another proxy for one test.
class ProxyVariables {
  public:
    // Saves each variable's old value, or records that it was unset, before pointing it at the
    // given proxy.
    explicit ProxyVariables(const std::string& url) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, url.c_str(), 1);
        }
    }
    // Puts every variable back as it was. A variable that had no value before is unset again.
    ~ProxyVariables() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                setenv(name.c_str(), old->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    // Each entry pairs a variable's name with its earlier value, or nullopt if it had none.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Panel, AProxyThatRefusesOrDropsTheTunnelIsNoAnswerOfThePanel) {
    const std::string base(kHostedPanelUrl);
    const std::string expected = "error No se pudo llegar al panel en " + base +
                                 ": error sending request for url (" + base + "/api/static)";
    // The first reply refuses the tunnel with a 403. The second accepts it, and then the server
    // closes the connection, because it is not holding it.
    for (const char* reply : {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
                              "HTTP/1.1 200 Connection established\r\n\r\n"}) {
        RawServer proxy(reply);
        ProxyVariables variables(proxy.url());
        EXPECT_EQ(describe(call_panel(*bridge, base, "/api/static")), expected) << reply;
        const auto lines = proxy.request_lines();
        // Exactly one request reached the proxy: a CONNECT to the hosted panel's host on port 443.
        // There was no retry.
        ASSERT_EQ(lines.size(), 1u) << reply;
        EXPECT_TRUE(lines[0].starts_with("CONNECT tarvo.oskvarin.com:443 ")) << lines[0];
    }
    // A panel on this computer never goes through the proxy.
    RawServer proxy("HTTP/1.1 403 Forbidden\r\n\r\n");
    // With the proxy variables pointing at a refusing proxy, the loopback panel is still reached
    // directly.
    ProxyVariables variables(proxy.url());
    EXPECT_EQ(describe(call_panel(*bridge, server.base(), "/api/static")),
              R"(value {"champions":{},"version":"14.1.1"})");
    EXPECT_TRUE(proxy.request_lines().empty());
}

}  // namespace
}  // namespace tarvo::testing
