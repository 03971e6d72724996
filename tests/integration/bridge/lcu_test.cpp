// lcu against a fake League client over real HTTPS, found through the real
// discovery of a process that carries the client's command line (among the
// processes this test started, so clients of other test runs on the machine
// do not count).

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "bridge_fixture.hpp"

namespace tarvo::testing {
namespace {

using nlohmann::json;

// The gameflow-phase path the fixture answers with "ChampSelect". Most tests use it as their plain
// GET target.
constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";

// Each test starts with three things. A fake client answers the phase path. A process's command
// line carries the fake's port and token. A bridge's discovery is counted and sees only processes
// this test started.
class Lcu : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake is built before the process, which is given the fake's port and token.
        fake = std::make_unique<FakeLeagueClient>();
        fake->answer("GET", kPhase, Answer{200, "\"ChampSelect\"", {}, 0});
        process.emplace(fake->port(), fake->token());
        bridge = test_bridge();
        ASSERT_TRUE(bridge);
        // Every discovery the bridge runs goes through this counter. Tests compare the count to
        // tell a reused cache from a refreshed one. Capturing this is sound because the fixture
        // owns the bridge that stores the lambda.
        bridge->discover = [this] {
            ++discoveries;
            return discover_own_clients();
        };
    }

    // Reads the bridge's cached credentials under the bridge's own mutex. A nullopt result means
    // the cache is empty.
    std::optional<LeagueCredentials> cached() {
        std::lock_guard lock(bridge->credentials.mutex);
        return bridge->credentials.value;
    }

    std::unique_ptr<FakeLeagueClient> fake;
    std::optional<LeagueClientProcess> process;
    std::unique_ptr<Bridge> bridge;
    std::atomic<int> discoveries{0};
};

TEST_F(Lcu, FirstCallDiscoversOnceAndLaterCallsReuseTheCacheAndTheConnection) {
    for (int i = 0; i < 3; ++i) {
        const Outcome got = call_lcu(*bridge, "GET", kPhase);
        ASSERT_TRUE(got.ok()) << describe(got);
        EXPECT_EQ(got.value(), "ChampSelect");
    }
    // Of the three calls, only the first finds the cache empty and discovers.
    EXPECT_EQ(discoveries, 1);
    // The cache holds the port as a decimal string together with the token.
    EXPECT_EQ(cached(), (LeagueCredentials{std::to_string(fake->port()), fake->token()}));

    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.authorized);
        EXPECT_EQ(request.header("authorization"), fake->authorization());
        EXPECT_EQ(request.target, kPhase);
        // The token travels only in the authorization header and never in the request target.
        EXPECT_EQ(request.target.find(fake->token()), std::string::npos);
        // Every request shares the first one's connection, so all three calls went over one
        // kept-open connection.
        EXPECT_EQ(request.connection, requests.front().connection) << "connection reused";
    }
}

// The fake matches methods by their exact text. A lowercase "get" is answered only because it is
// scripted here, so the bridge must send it unchanged.
TEST_F(Lcu, MethodGoesOutAsGiven) {
    // The fake matches the method as sent: only "get" is scripted for it.
    fake->answer("get", kPhase, Answer{200, "\"ChampSelect\"", {}, 0});
    const Outcome got = call_lcu(*bridge, "get", kPhase);
    EXPECT_EQ(describe(got), "value \"ChampSelect\"");
    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "get");
}

TEST_F(Lcu, BodiesNullMeansNoBodyAndEveryOtherValueIsJson) {
    // A wildcard 204 with an empty body answers any method and path, so every case below reads
    // back as "value null".
    fake->answer("*", "*", Answer{204, "", {}, 0});
    struct Case {
        std::string method, path;
        json body;
        std::optional<std::string> sent;  // nullopt: no body, no content type
    } cases[] = {
        {"POST", "/lol-matchmaking/v1/ready-check/accept", nullptr, std::nullopt},
        {"PATCH", "/lol-game-settings/v1/game-settings", nullptr, std::nullopt},
        {"POST", "/lol-perks/v1/pages", false, "false"},
        {"POST", "/lol-perks/v1/pages", 0, "0"},
        {"POST", "/lol-perks/v1/pages", "", "\"\""},
        {"PATCH", "/lol-champ-select/v1/session/my-selection",
         json::parse(R"({"spell2Id":4,"spell1Id":14,"x":{"b":1,"a":"é"}})"),
         R"({"spell1Id":14,"spell2Id":4,"x":{"a":"é","b":1}})"},
    };
    // The cases show four rules. A null json is no body at all. false, 0 and "" are still sent as
    // JSON text. Object keys are sent sorted at every depth, so spell1Id comes before spell2Id and
    // "a" before "b". Non-ASCII text is kept as it is.
    for (const auto& c : cases) {
        // Cleared each time so requests() holds only this case's request.
        fake->clear();
        const Outcome got = call_lcu(*bridge, c.method, c.path, c.body);
        EXPECT_EQ(describe(got), "value null") << c.body;
        const auto requests = fake->requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, c.method);
        // No Expect header goes out with the request, with a body or without one.
        EXPECT_EQ(request.header("expect"), "");
        if (c.sent) {
            EXPECT_EQ(request.body, *c.sent);
            EXPECT_EQ(request.header("content-type"), "application/json");
        } else {
            EXPECT_EQ(request.body, "") << c.method;
            EXPECT_EQ(request.header("content-type"), "") << c.method;
            // Having no content-length header at all counts the same as "0".
            EXPECT_EQ(
                request.headers.count("content-length") ? request.header("content-length") : "0",
                "0");
        }
    }
}

// After the restart the fake listens on a new port with a new token, and a new process carries
// them. The second call fails with the cached pair, discovers again and ends up caching the new
// pair.
TEST_F(Lcu, ClientRestartedOnANewPortAndTokenIsFoundAgain) {
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    fake->restart();
    // The old process ends before the new one starts, so discovery can only find the new command
    // line.
    process.reset();
    process.emplace(fake->port(), fake->token());

    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "value \"ChampSelect\"");
    EXPECT_EQ(discoveries, 2);
    EXPECT_EQ(cached(), (LeagueCredentials{std::to_string(fake->port()), fake->token()}));
}

// The call fails on the stale pair and discovers again. Nothing is found, so the call ends with
// the closed-client error and the cache is left empty.
TEST_F(Lcu, ClientClosedEmptiesTheCache) {
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    fake->stop();
    process.reset();
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), std::string("error ") + kLeagueClientClosed);
    EXPECT_EQ(discoveries, 2);
    EXPECT_FALSE(cached());
}

// The first attempt gets a 401 and the fake then answers normally. The bridge discovers again and
// retries, for two requests and two discoveries in all.
TEST_F(Lcu, OneUnauthorizedAnswerIsRetriedAfterADiscovery) {
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    fake->clear();
    fake->fault("GET", kPhase, Fault::unauthorized_once);
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "value \"ChampSelect\"");
    EXPECT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(discoveries, 2);
}

TEST_F(Lcu, UnauthorizedOnBothAttemptsGivesTheReaderText) {
    // With a count of 2, both attempts get a 401. The error reports the status, then the text read
    // from the answer's body.
    fake->fault("GET", kPhase, Fault::unauthorized_once, {}, 2);
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "error 401: \"Unauthorized\"");
    EXPECT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(discoveries, 2) << "the second attempt discovered, and found the same pair";
    EXPECT_EQ(cached(), (LeagueCredentials{std::to_string(fake->port()), fake->token()}));
}

// A 404 with a message gives the quoted message. A 500 without a message gives its error member as
// JSON. An empty 503 gives null. Each case goes out once and triggers no discovery.
TEST_F(Lcu, OtherStatusesAreNotRetried) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {404, R"({"errorCode":"RESOURCE_NOT_FOUND","message":"No active delegate"})",
         "404: \"No active delegate\""},
        {500, R"({"error":{"code":7}})", "500: {\"code\":7}"},
        {503, "", "503: null"},
    };
    for (const auto& c : cases) {
        fake->clear();
        fake->fault("GET", kPhase, Fault::status_and_body, Answer{c.status, c.body, {}, 0});
        const Outcome got = call_lcu(*bridge, "GET", kPhase);
        EXPECT_EQ(describe(got), "error " + c.error);
        EXPECT_EQ(fake->requests().size(), 1u) << c.status;
    }
    EXPECT_EQ(discoveries, 1);
}

TEST_F(Lcu, AnswersReachTheReaderAsTheyCame) {
    // Brackets nested 128 deep. The expected result comes back as a string rather than parsed
    // JSON.
    const std::string nested = std::string(128, '[') + std::string(128, ']');
    struct Case {
        int status;
        std::string body;
        std::string result;
    } cases[] = {
        {204, "", "value null"},
        {200, "null", "value null"},
        {200, " \r\n ", "value \" \\r\\n \""},
        {200, "{\"b\":1,\"a\":2,\"b\":3}", "value {\"a\":2,\"b\":3}"},
        {200, "\xEF\xBB\xBF{}", "value \"\xEF\xBB\xBF{}\""},
        {200, "[\"a\xFFz\"]", "value [\"a\xEF\xBF\xBDz\"]"},
        {200, nested, "value \"" + nested + "\""},
        {299, "", "value null"},
        {300, "", "error 300: null"},
        {403, R"({"message":null,"error":"x"})", "error 403: null"},
        {400, R"({"z":1,"a":2})", "error 400: {\"a\":2,\"z\":1}"},
        {502, "<html>\n</html>", "error 502: \"<html>\\n</html>\""},
        {404, R"({"message":"Sesión no válida"})", "error 404: \"Sesión no válida\""},
    };
    // This first call fills the cache, so each case below checks answer reading only.
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    for (const auto& c : cases) {
        fake->fault("GET", kPhase, Fault::status_and_body, Answer{c.status, c.body, {}, 0});
        EXPECT_EQ(describe(call_lcu(*bridge, "GET", kPhase)), c.result)
            << c.status << " " << c.body;
    }
}

// The head says 500, but the connection drops partway through the body. The error is the HTTP
// library's own text, with no retry and no new discovery.
TEST_F(Lcu, ABodyCutOffIsTheClientTextAloneWithoutARetry) {
    fake->fault("GET", kPhase, Fault::drop_mid_body,
                Answer{500, R"({"message":")" + std::string(4000, 'x') + R"("})", {}, 0});
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().starts_with("error reading response body")) << got.error();
    EXPECT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(discoveries, 1);
}

// The first attempt gets no answer head and times out. That leads to a discovery and a second
// attempt, which succeeds.
TEST_F(Lcu, NoAnswerHeadOnTheFirstAttemptLeadsToASecond) {
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    fake->clear();
    fake->fault("GET", kPhase, Fault::hang_before_head);
    const auto started = std::chrono::steady_clock::now();
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "value \"ChampSelect\"");
    // The first attempt waited for the client's whole 3-second time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
    EXPECT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(discoveries, 2);
}

// A request whose answer did not come in time may still have reached the
// client. Only a method that does no more sent twice than once goes again;
// a POST or a PATCH (any case) ends with the time-out's error, and the
// client saw it once.
TEST_F(Lcu, ARequestThatTimedOutAfterItWentOutGoesAgainOnlyWhenThatDoesNoHarm) {
    // This call fills the cache, so each case's time-out is the only failure.
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    struct Case {
        std::string method, path;
        json body;
        std::size_t sent;
    } cases[] = {
        {"POST", "/lol-perks/v1/pages", {{"name", "Tarvo"}}, 1},
        {"patch", "/lol-champ-select/v1/session/my-selection", {{"spell1Id", 4}}, 1},
        {"PUT", "/lol-item-sets/v1/item-sets/7/sets", {{"itemSets", json::array()}}, 2},
    };
    for (const auto& c : cases) {
        fake->clear();
        // Answered, but after the client's 3-second limit.
        fake->answer(c.method, c.path, Answer{200, "{}", {}, 4000});
        const Outcome got = call_lcu(*bridge, c.method, c.path, c.body);
        EXPECT_EQ(describe(got), "error error sending request for url (https://127.0.0.1:" +
                                     std::to_string(fake->port()) + c.path + ")")
            << c.method;
        // Filtering by path leaves out the GET that filled the cache.
        EXPECT_EQ(fake->requests(c.path).size(), c.sent) << c.method;
    }
}

// A POST that never reached the client (its connection was refused) or
// that the client refused (401) still gets its second attempt.
TEST_F(Lcu, APostThatWasNotTakenGoesAgain) {
    const std::string pages = "/lol-perks/v1/pages";
    fake->answer("POST", pages, Answer{200, R"({"id":9})", {}, 0});
    ASSERT_TRUE(call_lcu(*bridge, "GET", kPhase).ok());
    // The first half of the test shows that a 401 answer is retried, even for a POST.
    fake->fault("POST", pages, Fault::unauthorized_once);
    EXPECT_EQ(describe(call_lcu(*bridge, "POST", pages, {{"name", "a"}})), "value {\"id\":9}");
    EXPECT_EQ(fake->requests(pages).size(), 2u);

    fake->clear();
    // The second half sends the POST to the stale cached port, where the connection is refused. It
    // goes again after a discovery and reaches the fake once. The three discoveries are the first
    // call, the one after the 401 and the one after the refusal.
    fake->restart();
    process.reset();
    process.emplace(fake->port(), fake->token());
    EXPECT_EQ(describe(call_lcu(*bridge, "POST", pages, {{"name", "b"}})), "value {\"id\":9}");
    EXPECT_EQ(fake->requests(pages).size(), 1u);
    EXPECT_EQ(discoveries, 3);
}

TEST_F(Lcu, APortThatIsNoNumberNeverFormsAUrl) {
    process.reset();
    // The port argument carries text after the digits, so no URL can be built from it.
    auto odd = LeagueClientProcess::with_arguments(
        {"LeagueClientUx.exe", "--app-port=1@127.0.0.1:" + std::to_string(fake->port()),
         "--remoting-auth-token=" + fake->token()});
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "error builder error");
    EXPECT_TRUE(fake->requests().empty());
    // The one call discovers twice, once per attempt, and sends nothing.
    EXPECT_EQ(discoveries, 2);
}

TEST_F(Lcu, TwoClientProcessesGivePortAndTokenFromOneCommandLine) {
    process.reset();
    // Started first, so listed first: a port but no token.
    auto half = LeagueClientProcess::with_arguments({"LeagueClientUx.exe", "--app-port=1"});
    // Carries both values among extra arguments, one of which contains a space, and uses the
    // alternative argv[0] constant.
    LeagueClientProcess whole(fake->port(), fake->token(),
                              {"--locale=es_MX", "--dir=C:/Riot Games"},
                              LeagueClientProcess::kWineArgv0);
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "value \"ChampSelect\"");
    EXPECT_EQ(cached(), (LeagueCredentials{std::to_string(fake->port()), fake->token()}));
}

// With no matching process, nothing is sent and the call reports the client as closed.
TEST_F(Lcu, NoClientProcessMeansTheClientIsNotOpen) {
    process.reset();
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), std::string("error ") + kLeagueClientClosed);
    EXPECT_TRUE(fake->requests().empty());
}

// The TLS handshake with a server signed by another authority fails. No request gets through, and
// the call gives the library's sending error for that URL.
TEST_F(Lcu, AServerSignedByAnotherAuthorityIsRefused) {
    FakeLeagueClient stranger(TestCertificates::other_authority());
    process.reset();
    LeagueClientProcess other(stranger.port(), stranger.token());
    const Outcome got = call_lcu(*bridge, "GET", kPhase);
    EXPECT_EQ(describe(got), "error error sending request for url (https://127.0.0.1:" +
                                 std::to_string(stranger.port()) + kPhase + ")");
    EXPECT_TRUE(stranger.requests().empty());
    EXPECT_GE(stranger.failed_handshakes(), 1);
}

}  // namespace
}  // namespace tarvo::testing
