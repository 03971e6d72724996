// panel against a fake panel server over real HTTP and HTTPS.

#include <gtest/gtest.h>

#include <string>

#include "bridge_fixture.hpp"

namespace tarvo::testing {
namespace {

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
    const Outcome got = call_panel(*bridge, server.base(), "/api/profile?riotId=Ana%23LAN&x=a%2Fb");
    EXPECT_EQ(describe(got), R"(value {"puuid":"p"})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "riotId=Ana%23LAN&x=a%2Fb");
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
    EXPECT_EQ(describe(call_panel(*bridge, base, "/api/static")),
              "error No se pudo llegar al panel en " + base + ": error sending request for url (" +
                  server.base() + "/api/static)");
    EXPECT_EQ(describe(call_panel(*bridge, "http://localhost:99999", "/api/static")),
              "error No se pudo llegar al panel en http://localhost:99999: builder error");
}

TEST_F(Panel, ASelfSignedPanelIsRefused) {
    FakePanel self_signed(true);
    self_signed.answer("/api/static", Answer{200, "{}", {}, 0});
    const Outcome got = call_panel(*bridge, self_signed.base(), "/api/static");
    EXPECT_EQ(describe(got), "error No se pudo llegar al panel en " + self_signed.base() +
                                 ": error sending request for url (" + self_signed.base() +
                                 "/api/static)");
    EXPECT_TRUE(self_signed.requests().empty());
    EXPECT_GE(self_signed.failed_handshakes(), 1);
}

}  // namespace
}  // namespace tarvo::testing
