// The fake League client and panel server, spoken to with plain libcurl.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "http_client.hpp"
#include "peers.hpp"

namespace tarvo::testing {
namespace {

// Builds an https URL on the loopback address and the fake's current port; `target` is appended as
// given, so it brings its own leading slash and any query string.
std::string url(const FakeServer& fake, const std::string& target) {
    return "https://127.0.0.1:" + std::to_string(fake.port()) + target;
}

// Fills a Fetch that trusts the shared test authority and sends basic credentials made of the user
// "riot" and the fake's token; the method is left at Fetch's default, and callers change fields
// afterwards.
Fetch league_get(const FakeLeagueClient& league, const std::string& target) {
    Fetch f;
    f.url = url(league, target);
    f.ca_file = TestCertificates::shared().ca_file;
    // The token is read when the Fetch is built, so a Fetch made before restart() keeps the old
    // token (and the old port), which RestartMovesToANewPortAndToken relies on.
    f.user_password = "riot:" + league.token();
    return f;
}

// Each case sends one request to the same scripted path; only the exact user "riot" with the
// current token gets the scripted 200, and every other pairing is refused.
TEST(PeersLeagueClient, BasicAuthenticationIsRequired) {
    FakeLeagueClient league;
    league.answer("GET", "/lol-gameflow/v1/gameflow-phase", {200, "\"Lobby\"", {}, 0});
    struct Case {
        const char* name;
        std::string user_password;
        long status;
    };
    const Case cases[] = {
        {"right token", "riot:" + league.token(), 200},
        {"no authentication", "", 401},
        {"wrong token", "riot:not-the-token", 401},
        {"wrong user", "admin:" + league.token(), 401},
    };
    // One client serves every case, so the cases can share a kept-alive connection; the refusals
    // must not close it for the rest.
    HttpClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fetch f = league_get(league, "/lol-gameflow/v1/gameflow-phase");
        f.user_password = c.user_password;
        auto got = client.fetch(f);
        // The transfer must succeed even for a 401: a refusal is an HTTP status, not a curl error
        // code.
        ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(got.body, "\"Lobby\"");
        }
        // A refusal carries a JSON body with `httpStatus` and a non-empty WWW-Authenticate header;
        // response header names are looked up in lower case.
        if (c.status == 401) {
            EXPECT_EQ(nlohmann::json::parse(got.body).at("httpStatus"), 401);
            EXPECT_FALSE(got.headers["www-authenticate"].empty());
        }
    }
    // Refused requests are recorded too, so there are four; only the first is marked authorized,
    // and its Authorization header equals what the fake itself expects.
    auto recorded = league.requests();
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_TRUE(recorded[0].authorized);
    EXPECT_EQ(recorded[0].header("authorization"), league.authorization());
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(recorded[i].authorized) << i;
    }
}

// Scripts are keyed by method and target: method tokens match case by case, "*" matches any
// method, a script without a query answers any query on its path, and a script with a query
// answers only that exact query.
TEST(PeersLeagueClient, ScriptsAnswersAndRecordsRequestsAsSent) {
    FakeLeagueClient league;
    league.answer("PATCH", "/lol-champ-select/v1/session/my-selection",
                  {204, "", {{"X-Answer", "patched"}}, 0});
    league.answer("get", "/lol-perks/v1/pages", {200, "[{\"id\":1}]", {}, 0});
    league.answer("*", "/anything", {418, "{\"message\":\"teapot\"}", {}, 0});
    league.answer("GET", "/q?exact=1", {200, "\"exact target\"", {}, 0});

    HttpClient client;
    // The explicit length keeps the bytes after the embedded NUL, where the C-string constructor
    // would stop.
    const std::string binary_body("{\"spell1Id\":4,\0\xff}", 18);
    Fetch patch = league_get(league, "/lol-champ-select/v1/session/my-selection");
    patch.method = "PATCH";
    patch.body = binary_body;
    patch.has_body = true;
    // Mixed-case header names and a value with non-ASCII bytes; the recorded request below is
    // checked for both unchanged.
    patch.headers = {"Content-Type: application/json", "X-Mixed-Case: Keep Me",
                     "X-Raw: caf\xe9 \xc3\xa9"};
    auto patched = client.fetch(patch);
    EXPECT_EQ(patched.status, 204);
    // The scripted "X-Answer" is found under its lower-case name.
    EXPECT_EQ(patched.headers["x-answer"], "patched");

    Fetch lower = league_get(league, "/lol-perks/v1/pages");
    lower.method = "get";  // method tokens are case-sensitive: only the "get" script matches
    EXPECT_EQ(client.fetch(lower).body, "[{\"id\":1}]");
    // The default method finds no script for this path: a case-different method gets 404, not the
    // "get" script.
    EXPECT_EQ(client.fetch(league_get(league, "/lol-perks/v1/pages")).status, 404);

    // "/anything" is scripted for every method and no query, so it answers an unknown method and a
    // query with an escaped slash.
    Fetch odd = league_get(league, "/anything?x=%2F");
    odd.method = "FROB";
    auto teapot = client.fetch(odd);
    EXPECT_EQ(teapot.status, 418);
    // The script gave no headers, yet the reply is labelled JSON: the fake adds the content type
    // itself.
    EXPECT_EQ(teapot.headers["content-type"], "application/json");

    EXPECT_EQ(client.fetch(league_get(league, "/q?exact=1")).body, "\"exact target\"");
    // Only the query differs from the scripted target, and that is enough to miss it.
    EXPECT_EQ(client.fetch(league_get(league, "/q?exact=2")).status, 404);

    // Unscripted targets get a 404 whose JSON body has a `message` field.
    auto unscripted = client.fetch(league_get(league, "/lol-nothing/v1/here"));
    EXPECT_EQ(unscripted.status, 404);
    EXPECT_TRUE(nlohmann::json::parse(unscripted.body).contains("message"));

    auto recorded = league.requests();
    // Seven fetches in order: PATCH, "get", default method, FROB, the two /q targets and the
    // unscripted one; the indexes below follow that order.
    ASSERT_EQ(recorded.size(), 7u);
    EXPECT_EQ(recorded[0].method, "PATCH");
    EXPECT_EQ(recorded[0].body, binary_body);
    EXPECT_EQ(recorded[0].header("content-type"), "application/json");
    EXPECT_EQ(recorded[0].version, "HTTP/1.1");
    bool mixed_case_seen = false;
    // `header_lines` keeps names as sent, while `header()` finds them by lower-case name.
    for (const auto& [name, value] : recorded[0].header_lines) {
        if (name == "X-Mixed-Case" && value == "Keep Me") mixed_case_seen = true;
    }
    EXPECT_TRUE(mixed_case_seen);
    EXPECT_EQ(recorded[0].header("x-raw"), "caf\xe9 \xc3\xa9") << "header bytes as sent";
    EXPECT_EQ(recorded[1].method, "get");
    EXPECT_TRUE(recorded[1].body.empty());
    EXPECT_EQ(recorded[3].method, "FROB");
    // `target` stays undecoded; `path` and `query` are split at the '?' with the percent escape
    // intact.
    EXPECT_EQ(recorded[3].target, "/anything?x=%2F");
    EXPECT_EQ(recorded[3].path, "/anything");
    EXPECT_EQ(recorded[3].query, "x=%2F");

    league.clear();
    EXPECT_TRUE(league.requests().empty());
    // Still 404 as before clear(), because the default method never matched the "get" script; the
    // 200 on the next "get" fetch is what shows the script kept.
    EXPECT_EQ(client.fetch(league_get(league, "/lol-perks/v1/pages")).status, 404)
        << "clear() keeps the scripts";
    lower.method = "get";
    EXPECT_EQ(client.fetch(lower).status, 200);
    league.reset();
    EXPECT_EQ(client.fetch(lower).status, 404) << "reset() drops the scripts";
}

TEST(PeersLeagueClient, TakesLargeBodiesWhole) {
    // Clients ask for "100 Continue" before large bodies; the fake must
    // answer it, and keep every byte.
    FakeLeagueClient league;
    league.answer("PUT", "/lol-item-sets/v1/item-sets/7/sets", {201, "", {}, 0});
    // 1.5 MiB of 'x' with one byte every 997 positions set to i % 251 (at i = 997 that is 244), so
    // lost or reordered chunks change the content, not only the length.
    std::string body(1536 * 1024, 'x');
    for (std::size_t i = 0; i < body.size(); i += 997) body[i] = char(i % 251);
    Fetch put = league_get(league, "/lol-item-sets/v1/item-sets/7/sets");
    put.method = "PUT";
    put.body = body;
    put.has_body = true;
    put.headers = {"Expect: 100-continue"};
    // Without the fake's "100 Continue" the client would wait past its time-out.
    put.expect_100_timeout_ms = 60000;
    // The overall 20 s limit is shorter than the 60 s wait for "100 Continue", so a fake that
    // never answered it makes the request fail instead of just passing slowly.
    put.timeout_ms = 20000;
    auto got = HttpClient().fetch(put);
    EXPECT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 201);
    auto recorded = league.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].body.size(), body.size());
    // EXPECT_TRUE on == keeps a mismatch from printing two 1.5 MiB strings.
    EXPECT_TRUE(recorded[0].body == body);
}

// Each HttpClient keeps its own connection; the connection id the fake records for each request
// shows which one carried it.
TEST(PeersLeagueClient, RecordsWhichConnectionCarriedEachRequest) {
    FakeLeagueClient league;
    HttpClient first, second;
    first.fetch(league_get(league, "/a"));
    first.fetch(league_get(league, "/b"));
    second.fetch(league_get(league, "/c"));
    Fetch closing = league_get(league, "/d");
    closing.headers = {"Connection: close"};
    // The closing request still rides the first client's kept connection; after answering, that
    // connection is closed, so /e needs a new one.
    first.fetch(closing);
    first.fetch(league_get(league, "/e"));

    auto r = league.requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].connection, r[1].connection) << "kept alive";
    EXPECT_NE(r[0].connection, r[2].connection);
    EXPECT_EQ(r[3].connection, r[0].connection);
    EXPECT_NE(r[4].connection, r[3].connection) << "closed after Connection: close";
}

// Each case arms a fault on the scripted summoner path, checks the faulty fetch, then checks that
// the next fetch on the same client gets the scripted 200 again.
TEST(PeersLeagueClient, FaultsHitTheirRequestsThenWearOff) {
    struct Case {
        const char* name;
        Fault fault;
        Answer answer;
        CURLcode code;  // of the faulty request
        long status;
    };
    // The last Answer field is a delay in milliseconds; for hang_before_head it bounds the hang,
    // after which the connection ends with no head, hence CURLE_GOT_NOTHING and status 0, and the
    // drop case checks a 200 with a body shorter than the scripted one.
    const Case cases[] = {
        {"status and raw body",
         Fault::status_and_body,
         {503, "upstream <b>down</b>", {}, 0},
         CURLE_OK,
         503},
        {"hang before the head, ended after its bound",
         Fault::hang_before_head,
         {200, "", {}, 300},
         CURLE_GOT_NOTHING,
         0},
        {"drop in the middle of the body", Fault::drop_mid_body, {}, CURLE_PARTIAL_FILE, 200},
        {"401 once", Fault::unauthorized_once, {}, CURLE_OK, 401},
    };
    FakeLeagueClient league;
    league.answer("GET", "/lol-summoner/v1/current-summoner",
                  {200, "{\"gameName\":\"Ana\",\"tagLine\":\"EUW\"}", {}, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        league.fault("GET", "/lol-summoner/v1/current-summoner", c.fault, c.answer);
        // A new client per case, so a connection broken by one fault cannot carry into the next
        // case.
        HttpClient client;
        auto faulty = client.fetch(league_get(league, "/lol-summoner/v1/current-summoner"));
        EXPECT_EQ(faulty.code, c.code) << curl_easy_strerror(faulty.code);
        EXPECT_EQ(faulty.status, c.status);
        if (c.fault == Fault::status_and_body) {
            EXPECT_EQ(faulty.body, "upstream <b>down</b>");
        }
        if (c.fault == Fault::drop_mid_body) {
            EXPECT_FALSE(faulty.body.empty());
            EXPECT_LT(faulty.body.size(),
                      std::string("{\"gameName\":\"Ana\",\"tagLine\":\"EUW\"}").size());
        }
        auto next = client.fetch(league_get(league, "/lol-summoner/v1/current-summoner"));
        EXPECT_EQ(next.code, CURLE_OK);
        EXPECT_EQ(next.status, 200) << "a fault hits one request by default";
    }

    // A fault for several requests, only on its own method and path.
    league.fault("GET", "/lol-summoner/v1/current-summoner", Fault::status_and_body,
                 {500, "{\"message\":\"busy\"}", {}, 0}, 2);
    // The trailing 2 arms the fault for two requests; the request to another path does not use one
    // up, so the third summoner fetch is back to 200.
    HttpClient client;
    EXPECT_EQ(client.fetch(league_get(league, "/lol-other")).status, 404);
    EXPECT_EQ(client.fetch(league_get(league, "/lol-summoner/v1/current-summoner")).status, 500);
    EXPECT_EQ(client.fetch(league_get(league, "/lol-summoner/v1/current-summoner")).status, 500);
    EXPECT_EQ(client.fetch(league_get(league, "/lol-summoner/v1/current-summoner")).status, 200);
}

// The waiter's fetch may hang for up to 30 s; stop() must end it well before that, which the 15 s
// bound checks.
TEST(PeersLeagueClient, HangingRequestDoesNotBlockOthersAndEndsWhenTheFakeStops) {
    auto league = std::make_unique<FakeLeagueClient>();
    league->fault("GET", "/hang", Fault::hang_before_head, {}, 0);
    league->answer("GET", "/ok", {200, "{}", {}, 0});

    Fetched hung;
    std::thread waiter([&] {
        HttpClient client;
        Fetch f = league_get(*league, "/hang");
        f.timeout_ms = 30000;
        hung = client.fetch(f);
    });
    // The hanging request is recorded while it hangs, and others go on.
    for (int i = 0; i < 200 && league->requests().empty(); ++i) {
        // Polls up to 200 × 20 ms = 4 s until the hanging request is recorded, so stop() below
        // meets a request already in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    HttpClient other;
    // Answered while the other request still hangs, so the fake serves connections concurrently.
    EXPECT_EQ(other.fetch(league_get(*league, "/ok")).status, 200);
    auto start = std::chrono::steady_clock::now();
    league->stop();
    waiter.join();
    // Stopping ends the hung connection without a response head, which curl reports as
    // CURLE_GOT_NOTHING rather than a time-out.
    EXPECT_EQ(hung.code, CURLE_GOT_NOTHING) << curl_easy_strerror(hung.code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(PeersLeagueClient, RestartMovesToANewPortAndToken) {
    FakeLeagueClient league;
    league.answer("GET", "/riotclient/region-locale", {200, "{\"region\":\"EUW\"}", {}, 0});
    int old_port = league.port();
    std::string old_token = league.token();
    HttpClient kept;  // holds a kept-alive connection to the old port
    ASSERT_EQ(kept.fetch(league_get(league, "/riotclient/region-locale")).status, 200);
    // Built before restart(), so it keeps the old port and token.
    Fetch old_request = league_get(league, "/riotclient/region-locale");

    league.restart();
    EXPECT_NE(league.port(), old_port);
    EXPECT_NE(league.token(), old_token);
    EXPECT_EQ(kept.fetch(old_request).code, CURLE_COULDNT_CONNECT)
        << "the old port is closed, its connections too";
    EXPECT_EQ(HttpClient().fetch(league_get(league, "/riotclient/region-locale")).status, 200)
        << "scripts survive a restart";
    Fetch old_token_new_port = league_get(league, "/riotclient/region-locale");
    old_token_new_port.user_password = "riot:" + old_token;
    // The new port refuses the old token: restart() replaced it.
    EXPECT_EQ(HttpClient().fetch(old_token_new_port).status, 401);

    // With an argument, restart() takes the given token instead of a new one.
    league.restart("chosen-token");
    EXPECT_EQ(league.token(), "chosen-token");
    EXPECT_EQ(HttpClient().fetch(league_get(league, "/riotclient/region-locale")).status, 200);
}

TEST(PeersLeagueClient, OnlyTheTestAuthorityIsTrusted) {
    FakeLeagueClient league;
    Fetch f = league_get(league, "/x");
    f.ca_file = TestCertificates::other_authority().ca_file;
    // A certificate from another authority fails verification before any request is sent.
    EXPECT_EQ(HttpClient().fetch(f).code, CURLE_PEER_FAILED_VERIFICATION);
    f.ca_file = "";  // the system's authorities
    EXPECT_EQ(HttpClient().fetch(f).code, CURLE_PEER_FAILED_VERIFICATION);
    // The fake counts the handshake the client broke off on its own thread.
    for (int i = 0; i < 100 && league.failed_handshakes() < 2; ++i) {
        // Polls up to 100 × 20 ms = 2 s, because the count can rise after the client's fetch has
        // already returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(league.failed_handshakes(), 2);
    // Failed handshakes never reach the request record.
    EXPECT_TRUE(league.requests().empty());

    // The other authority's fake is trusted through that authority only.
    FakeLeagueClient other(TestCertificates::other_authority());
    Fetch g = league_get(other, "/x");
    g.ca_file = TestCertificates::other_authority().ca_file;
    // 404 shows the handshake succeeded and the unscripted path reached the fake.
    EXPECT_EQ(HttpClient().fetch(g).status, 404);
    g.ca_file = TestCertificates::shared().ca_file;
    EXPECT_EQ(HttpClient().fetch(g).code, CURLE_PEER_FAILED_VERIFICATION);
    // `ca_pem` holds the shared authority's certificate as PEM text.
    EXPECT_NE(TestCertificates::shared().ca_pem.find("BEGIN CERTIFICATE"), std::string::npos);
}

// The panel is plain http, scripted by path alone; the last Answer field delays the reply by that
// many milliseconds.
TEST(PeersPanel, AnswersPathsAndRecordsRawQueries) {
    FakePanel panel;
    EXPECT_EQ(panel.base(), "http://127.0.0.1:" + std::to_string(panel.port()));
    panel.answer("/api/profile", {200, "{\"puuid\":\"p-1\"}", {}, 0});
    panel.answer("/api/recommend", {500, "{\"error\":\"no data\"}", {}, 0});
    panel.answer("/api/static", {200, "{\"version\":\"14.1\"}", {}, 400});

    HttpClient client;
    struct Case {
        std::string target;
        long status;
        std::string body;
    };
    // Matching is by path alone, so each query form hits the /api/profile script; the fourth row
    // shows the panel's own not-found body.
    const Case cases[] = {
        {"/api/profile?riotId=Ana%23EUW&platform=euw1", 200, "{\"puuid\":\"p-1\"}"},
        {"/api/profile?riotId=a+b%20c&x=%E2%9C%93", 200, "{\"puuid\":\"p-1\"}"},
        {"/api/recommend?champion=Ahri&options=%7B%7D", 500, "{\"error\":\"no data\"}"},
        {"/api/unknown", 404, "{\"error\": \"not found\"}"},
    };
    for (const auto& c : cases) {
        Fetch f;
        f.url = panel.base() + c.target;
        auto got = client.fetch(f);
        EXPECT_EQ(got.status, c.status) << c.target;
        EXPECT_EQ(got.body, c.body) << c.target;
    }
    Fetch slow;
    slow.url = panel.base() + "/api/static";
    auto delayed = client.fetch(slow);
    EXPECT_EQ(delayed.status, 200);
    // Allows 50 ms less than the scripted 400 ms delay.
    EXPECT_GE(delayed.seconds, 0.35);

    auto recorded = panel.requests();
    // Four cases plus the delayed request.
    ASSERT_EQ(recorded.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorded[i].target, cases[i].target) << "undecoded";
        EXPECT_EQ(recorded[i].method, "GET");
    }
    // The query is kept raw: '+' and percent escapes stay as sent.
    EXPECT_EQ(recorded[1].query, "riotId=a+b%20c&x=%E2%9C%93");
}

TEST(PeersPanel, SelfSignedHttpsVariant) {
    // `true` selects https with a self-signed certificate.
    FakePanel panel(true);
    ASSERT_EQ(panel.base().rfind("https://127.0.0.1:", 0), 0u) << panel.base();
    panel.answer("/api/global/status", {200, "{\"matches\":3}", {}, 0});
    Fetch f;
    f.url = panel.base() + "/api/global/status";
    EXPECT_EQ(HttpClient().fetch(f).code, CURLE_PEER_FAILED_VERIFICATION)
        << "ordinary certificate checks reject it";
    f.ca_file = TestCertificates::self_signed().ca_file;
    auto trusted = HttpClient().fetch(f);
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "{\"matches\":3}");
}

TEST(PeersPanel, AMatchReachesThePanelOnlyAfterItsSummaryWasAskedFor) {
    FakePanel panel;
    const nlohmann::json old_match = {{"matchId", "LA1_122"},
                                      {"championId", 103},
                                      {"win", false},
                                      {"score", {{"impact", 4.2}, {"band", "weak"}}}};
    const nlohmann::json old_summary = {
        {"matchId", "LA1_122"}, {"championId", 103}, {"win", false}};
    const nlohmann::json new_summary = {{"matchId", "LA1_123"}, {"championId", 64}, {"win", true}};
    // `old_match` carries a score, so the match list shows its band and impact and /api/score
    // answers for it.
    panel.finish_match("p-1", old_match);
    // Asked for twice before it is recorded.
    panel.finish_match("p-1", new_summary, 2);

    // In order: each row's answer depends on the requests before it.
    struct Case {
        std::string target;
        long status;
        nlohmann::json body;  // null: the status alone is checked
    };
    // Trace: the first list holds only LA1_122; two asks for LA1_123 still get the old summary,
    // the third gets the new one; postgame without matchId gives the latest; LA1_123 has no score;
    // the one-entry list now starts with LA1_123; an unknown puuid gets 404.
    const Case cases[] = {
        {"/api/matches?puuid=p-1&count=5",
         200,
         {{{"matchId", "LA1_122"},
           {"me", {{"championId", 103}, {"win", false}}},
           {"band", "weak"},
           {"impact", 4.2}}}},
        {"/api/postgame?puuid=p-1&matchId=LA1_123", 200, old_summary},
        {"/api/postgame?puuid=p-1&matchId=LA1_123", 200, old_summary},
        {"/api/postgame?puuid=p-1&matchId=LA1_123", 200, new_summary},
        {"/api/postgame?puuid=p-1", 200, new_summary},
        {"/api/score?puuid=p-1&matchId=LA1_123", 404, nullptr},
        {"/api/score?puuid=p-1&matchId=LA1_122", 200, {{"impact", 4.2}, {"band", "weak"}}},
        {"/api/matches?puuid=p-1&count=1",
         200,
         {{{"matchId", "LA1_123"}, {"me", {{"championId", 64}, {"win", true}}}}}},
        {"/api/postgame?puuid=p-2", 404, nullptr},
    };
    // One client and strict order, since the rows change the panel's state as they go.
    HttpClient client;
    for (const auto& c : cases) {
        Fetch f;
        f.url = panel.base() + c.target;
        auto got = client.fetch(f);
        EXPECT_EQ(got.status, c.status) << c.target;
        if (!c.body.is_null()) {
            EXPECT_EQ(nlohmann::json::parse(got.body), c.body) << c.target;
        }
    }
}

TEST(PeersLeagueClient, TheEndOfGameBlockExistsOnlyOnceTheGameHasEnded) {
    FakeLeagueClient league;
    // Supplies the body the end-of-game endpoint returns once the phase allows it.
    league.league({{"end_of_game", {{"gameId", 123}}}});
    HttpClient client;
    for (const auto& [phase, status] :
         std::vector<std::pair<std::string, long>>{{"InProgress", 404},
                                                   {"WaitingForStats", 404},
                                                   {"PreEndOfGame", 200},
                                                   {"EndOfGame", 200},
                                                   {"Lobby", 404}}) {
        // Only PreEndOfGame and EndOfGame expose the block; the phases before and the Lobby after
        // answer 404.
        league.phase(phase);
        auto got = client.fetch(league_get(league, "/lol-end-of-game/v1/eog-stats-block"));
        EXPECT_EQ(got.status, status) << phase;
        if (status == 200) {
            EXPECT_EQ(nlohmann::json::parse(got.body), nlohmann::json({{"gameId", 123}}));
        }
    }
}

TEST(PeersFakes, FakeDiesWithTheTestThatStartedIt) {
    // A test killed outright runs no destructor; the fake must still go, or
    // it would hold its port (2999 for the live fake) for the next tests.
    int report[2];
    // The pipe carries the child's port to the parent, or -1 if constructing the panel threw.
    ASSERT_EQ(pipe(report), 0);
    pid_t test = fork();
    ASSERT_GE(test, 0);
    // Child: owns the panel, reports its port, then sleeps in pause() until it is killed.
    if (test == 0) {
        close(report[0]);
        int port = -1;
        try {
            FakePanel panel;
            port = panel.port();
            (void)!write(report[1], &port, sizeof port);
            for (;;) pause();
        } catch (...) {
            (void)!write(report[1], &port, sizeof port);
        }
        // _exit leaves without running exit handlers or the inherited gtest state in the child.
        _exit(1);
    }
    close(report[1]);
    int port = -1;
    // Blocks until the child writes; a port of -1 fails the next assertion.
    ASSERT_EQ(read(report[0], &port, sizeof port), ssize_t(sizeof port));
    close(report[0]);
    ASSERT_GT(port, 0);
    Fetch f;
    f.url = "http://127.0.0.1:" + std::to_string(port) + "/api/unknown";
    // While the child lives, its fake answers.
    EXPECT_EQ(HttpClient().fetch(f).status, 404);

    // SIGKILL cannot be caught, so no destructor in the child runs.
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    CURLcode code = CURLE_OK;
    // Polls up to 100 × 50 ms = 5 s for the port to start refusing connections.
    for (int i = 0; i < 100 && code != CURLE_COULDNT_CONNECT; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        code = HttpClient().fetch(f).code;
    }
    EXPECT_EQ(code, CURLE_COULDNT_CONNECT) << "the fake outlived its test";
}

TEST(PeersFakes, StoppedFakeIsGone) {
    auto panel = std::make_unique<FakePanel>();
    Fetch f;
    f.url = panel->base() + "/api/unknown";
    EXPECT_EQ(HttpClient().fetch(f).status, 404);
    panel->stop();
    // stop() closes the listener at once, before the object is destroyed.
    EXPECT_EQ(HttpClient().fetch(f).code, CURLE_COULDNT_CONNECT);
    // After stop(), reading the record throws instead of returning an empty list.
    EXPECT_THROW(panel->requests(), std::runtime_error);
    panel->stop();  // twice is harmless
}

}  // namespace
}  // namespace tarvo::testing
