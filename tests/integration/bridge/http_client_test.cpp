// The client layer against a real server: where a failure strikes (before
// the head or during the body), the body cap, redirects left alone.

#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/requests.hpp"
#include "bridge/response_reader.hpp"
#include "peers.hpp"
#include "raw_server.hpp"
#include "shell/updater/updater.hpp"

namespace tarvo::testing {
namespace {

using bridge::Bridge;
using bridge::LeagueCredentials;
using bridge::make_bridge;
using bridge::panel_client_settings;
using bridge::read_response;
using bridge::riot_ca_pem;
using net::HttpClient;
using net::Request;
using net::Response;

// Sends one request and blocks until its callback fires. The callback holds the promise by
// reference, which the blocking get() keeps alive until the value is set.
Result<Response> get(const HttpClient& client, const std::string& url) {
    Request request;
    request.method = "GET";
    request.url = url;
    std::promise<Result<Response>> promise;
    client.send(request, [&](Result<Response> got) { promise.set_value(std::move(got)); });
    return promise.get_future().get();
}

// A client bounded by a whole-transfer timeout and by a body of at most max_body bytes: 32 << 20,
// that is 33554432 bytes or 32 MiB, by default.
HttpClient client_with(std::chrono::milliseconds timeout, std::size_t max_body = 32u << 20) {
    net::ClientSettings settings;
    settings.total_timeout = timeout;
    settings.max_body_bytes = max_body;
    auto client = HttpClient::create(settings);
    EXPECT_TRUE(client.ok());
    return client.value();
}

// Each test gets a fresh FakePanel; url() joins its base to a path.
class Client : public ::testing::Test {
  protected:
    std::string url(const std::string& path) { return server.base() + path; }
    FakePanel server;
};

TEST_F(Client, NoHeadBeforeTheTimeOutIsASendingError) {
    // The server holds its head back longer than the client's 500 ms allow, so the time-out
    // strikes before any status arrives.
    server.fault("*", "/api/slow", Fault::hang_before_head, Answer{200, "{}", {}, 5000});
    auto got = get(client_with(std::chrono::milliseconds(500)), url("/api/slow"));
    ASSERT_FALSE(got.ok());
    // With no head, the call fails as a whole: the result is the sending error for the url, not a
    // Response.
    EXPECT_EQ(got.error(), "error sending request for url (" + url("/api/slow") + ")");
}

TEST_F(Client, ABrokenBodyIsAnAnswerWhoseBodyFailed) {
    // The connection ends partway through the 10000 bytes. The call still succeeds with the status
    // that arrived, and the failure rides in body_error.
    server.fault("*", "/api/cut", Fault::drop_mid_body,
                 Answer{200, std::string(10000, 'x'), {}, 0});
    auto got = get(client_with(std::chrono::seconds(3)), url("/api/cut"));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().status, 200);
    ASSERT_TRUE(got.value().body_error);
    EXPECT_TRUE(got.value().body_error->starts_with("error reading response body"))
        << *got.value().body_error;
    // Half of the body had arrived; none of it stays beside the error.
    EXPECT_EQ(got.value().body.size(), 0u) << "bytes of the broken body kept beside its error";
    // read_response turns a body_error into a failed outcome whose text is the body error
    // unchanged.
    const Outcome read = read_response(got.value());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), *got.value().body_error);
}

TEST(ClientTimeOut, StrikingWhileTheBodyArrivesIsTheBodysFailureWhateverTheStatus) {
    // The head announces 100 bytes but only the start of the JSON follows before the server holds.
    // The 700 ms time-out therefore strikes mid-body, and both a 200 and a 500 must report it as
    // the body's failure, not as a failed send.
    for (const char* status : {"200 OK", "500 Internal Server Error"}) {
        RawServer server(std::string("HTTP/1.1 ") + status +
                             "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n"
                             "\r\n{\"message\":",
                         /*hold=*/true);
        const auto started = std::chrono::steady_clock::now();
        auto got = get(client_with(std::chrono::milliseconds(700)), server.url() + "/api/x");
        // Ten seconds against a 700 ms time-out: the call must end by the time-out, not by the
        // held server letting go.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_TRUE(got.ok()) << got.error();
        ASSERT_TRUE(got.value().body_error) << status;
        EXPECT_TRUE(got.value().body_error->starts_with("error reading response body: "))
            << *got.value().body_error;
        EXPECT_EQ(got.value().body, "") << status << ": kept beside the error";
        const Outcome read = read_response(got.value());
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), *got.value().body_error);
    }
}

// The cap is 1024 bytes. A 4096-byte body fails with a text naming the cap, while a body of
// exactly 1024 bytes passes whole, so the cap is inclusive.
TEST_F(Client, ABodyOverTheCapFailsWithAClearText) {
    server.answer("/api/big", Answer{200, std::string(4096, 'a'), {}, 0});
    server.answer("/api/fits", Answer{200, std::string(1024, 'a'), {}, 0});
    const HttpClient client = client_with(std::chrono::seconds(3), 1024);
    auto big = get(client, url("/api/big"));
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big.value().body_error, "response body is larger than 1024 bytes");
    auto fits = get(client, url("/api/fits"));
    ASSERT_TRUE(fits.ok());
    EXPECT_FALSE(fits.value().body_error);
    EXPECT_EQ(fits.value().body.size(), 1024u);
}

TEST_F(Client, RedirectsAreNotFollowed) {
    // A 302 whose Location points back at the same server.
    server.answer("/api/moved", Answer{302, "", {{"Location", url("/api/static")}}, 0});
    auto got = get(client_with(std::chrono::seconds(3)), url("/api/moved"));
    ASSERT_TRUE(got.ok());
    // The 302 itself comes back, and the server saw one request only, so the client never asked
    // for the Location.
    EXPECT_EQ(got.value().status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Requests of one client share their handles and their connection; nothing
// one request sets may reach the next: not its password, its body, its
// content type nor its verb.
TEST_F(Client, ARequestKeepsNothingOfTheOneBeforeOnTheSameConnection) {
    server.answer("/api/x", Answer{200, "{}", {}, 0});
    const HttpClient client = client_with(std::chrono::seconds(3));
    // Blocks on the callback like get(), but takes any Request.
    auto send = [&](Request request) {
        std::promise<Result<Response>> promise;
        client.send(std::move(request),
                    [&](Result<Response> got) { promise.set_value(std::move(got)); });
        return promise.get_future().get();
    };
    // Sets everything a later request could inherit: verb, basic credentials, a JSON body.
    auto full = [&] {
        Request request;
        request.method = "PUT";
        request.url = url("/api/x");
        request.basic_user = "riot";
        request.basic_password = "secret";
        request.json_body = R"({"a":1})";
        return request;
    };
    // Sets only verb and url; every other field keeps its default.
    auto bare = [&](std::string method) {
        Request request;
        request.method = std::move(method);
        request.url = url("/api/x");
        return request;
    };
    // Twice in turn, so each kind of request follows the other one.
    int connection = 0;
    // The order full, GET, POST, full, DELETE puts a bare request after each full one and the
    // second full after two bare ones, so a leftover shows in either direction.
    for (Request request : {full(), bare("GET"), bare("POST"), full(), bare("DELETE")}) {
        const std::string method = request.method;
        const bool with_body = request.json_body.has_value();
        // Cleared first, so requests() holds only what this send produced.
        server.clear();
        auto got = send(std::move(request));
        ASSERT_TRUE(got.ok()) << method << ": " << got.error();
        EXPECT_EQ(got.value().status, 200) << method;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << method;
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, method);
        // The first request's connection becomes the one every later request must share.
        if (!connection) connection = sent.connection;
        EXPECT_EQ(sent.connection, connection) << method << ": the connection is reused";
        if (with_body) {
            EXPECT_EQ(sent.body, R"({"a":1})");
            // The content type is set only where there is a JSON body.
            EXPECT_EQ(sent.header("content-type"), "application/json");
            EXPECT_EQ(sent.header("authorization"), "Basic cmlvdDpzZWNyZXQ=");  // riot:secret
        } else {
            EXPECT_EQ(sent.body, "") << method;
            EXPECT_EQ(sent.header("content-type"), "") << method;
            EXPECT_EQ(sent.header("authorization"), "") << method;
            // A bare request may send content-length 0 or leave the header out; either counts as
            // no body.
            EXPECT_EQ(sent.headers.count("content-length") ? sent.header("content-length") : "0",
                      "0")
                << method;
        }
    }
}

TEST(ClientAuthority, TrustsOnlyTheAuthorityItWasGiven) {
    // The league peer's certificate is signed by the shared test authority.
    FakeLeagueClient league;
    league.answer("GET", "/x", Answer{200, "1", {}, 0});
    const std::string url = "https://127.0.0.1:" + std::to_string(league.port()) + "/x";
    auto make = [](const std::string& pem) {
        net::ClientSettings settings;
        settings.total_timeout = std::chrono::seconds(3);
        settings.ca_pem = pem;
        // Only https is allowed, so the url must pass through TLS with the given authority.
        settings.schemes = {"https"};
        return HttpClient::create(settings).value();
    };
    Request request;
    request.method = "GET";
    request.url = url;
    request.basic_user = "riot";
    request.basic_password = league.token();
    auto send = [&](const HttpClient& client) {
        std::promise<Result<Response>> promise;
        client.send(request, [&](Result<Response> got) { promise.set_value(std::move(got)); });
        return promise.get_future().get();
    };
    auto trusted = send(make(TestCertificates::shared().ca_pem));
    ASSERT_TRUE(trusted.ok()) << trusted.error();
    EXPECT_EQ(trusted.value().status, 200);
    // A certificate the client cannot verify fails like an unreachable peer, with the sending
    // error text and no Response.
    auto other = send(make(TestCertificates::other_authority().ca_pem));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), "error sending request for url (" + url + ")");

    // Authorities that the TLS library would take from the environment are
    // not consulted either.
    setenv("SSL_CERT_FILE", TestCertificates::shared().ca_file.c_str(), 1);
    setenv("SSL_CERT_DIR", TestCertificates::shared().dir.c_str(), 1);
    // The variables point at the very authority that signed the server, yet a client given another
    // authority still refuses it.
    auto from_environment = send(make(TestCertificates::other_authority().ca_pem));
    // Unset again, so later tests in this process run without them.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    EXPECT_FALSE(from_environment.ok());
}

TEST(ClientAuthority, HostNamesCountForThePanelButNotForTheLocalInterfaces) {
    // Signed by the test authority, but for another host name.
    FakeLeagueClient league(TestCertificates::other_host_name());
    const LeagueCredentials pair{std::to_string(league.port()), league.token()};
    auto made = make_bridge(TestCertificates::shared().ca_pem);
    ASSERT_TRUE(made.ok()) << made.error();
    Bridge& bridge = *made.value();
    // No credentials are stored here; discover supplies the pair.
    bridge.discover = [pair] { return std::optional<LeagueCredentials>(pair); };
    league.answer("GET", "/lol-gameflow/v1/gameflow-phase", Answer{200, "\"Lobby\"", {}, 0});
    std::promise<Outcome> answered;
    lcu(bridge, "GET", "/lol-gameflow/v1/gameflow-phase", nullptr,
        [&](Outcome outcome) { answered.set_value(std::move(outcome)); });
    const Outcome got = answered.get_future().get();
    ASSERT_TRUE(got.ok()) << got.error();
    // The local interface takes the answer despite the name mismatch.
    EXPECT_EQ(got.value(), "Lobby");

    // The panel's settings with the same authority refuse the name.
    net::ClientSettings panel = panel_client_settings();
    // Same authority, but the panel's settings check the host name.
    panel.ca_pem = TestCertificates::shared().ca_pem;
    const std::string url = "https://127.0.0.1:" + pair.port + "/lol-gameflow/v1/gameflow-phase";
    auto refused = get(HttpClient::create(panel).value(), url);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "error sending request for url (" + url + ")");
    // Only the lcu call reached the server; the panel client gave up in the handshake, before
    // sending any request.
    EXPECT_EQ(league.requests().size(), 1u);
}

}  // namespace
}  // namespace tarvo::testing

namespace tarvo::testing {
namespace {

// Stopping the network with transfers in flight (as the program does at exit)
// answers each of them once and fails later ones at once; the process then
// ends normally.
void stop_with_transfers_in_flight() {
    FakeLeagueClient league;
    // Every request to the league peer hangs before its head, while the raw server sends 2 of its
    // announced 10 bytes and holds. One transfer thus waits for a head and the other waits
    // mid-body.
    league.fault("*", "*", Fault::hang_before_head, Answer{200, "1", {}, 20000});
    RawServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", /*hold=*/true);
    auto made = make_bridge(TestCertificates::shared().ca_pem);
    // Exit codes 3 and 4 tell setup failures apart from the 0 the death test expects; _Exit skips
    // the handlers that exit would run.
    if (!made) std::_Exit(3);
    Bridge& bridge = *made.value();
    const LeagueCredentials pair{std::to_string(league.port()), league.token()};
    bridge.credentials.value = pair;
    // The second attempt finds the same client, and the stopped network
    // fails it at once.
    bridge.discover = [pair] { return std::optional<LeagueCredentials>(pair); };

    std::promise<Outcome> lcu_answer;
    lcu(bridge, "GET", "/lol-gameflow/v1/gameflow-phase", nullptr,
        [&](Outcome outcome) { lcu_answer.set_value(std::move(outcome)); });
    std::promise<Result<Response>> body_answer;
    // Only method and url are set; the other six fields stay empty.
    bridge.panel_client.send(Request{"GET", stalled.url() + "/api/x", {}, {}, {}, {}, {}, {}},
                             [&](Result<Response> got) { body_answer.set_value(std::move(got)); });
    // Waits until both servers have seen their request, so the stop finds transfers truly in
    // flight.
    while (league.requests().empty() || stalled.request_lines().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Stops the network of the shared runtime that both the bridge and panel_client use.
    net::Runtime::shared().stop_network();
    auto first = lcu_answer.get_future();
    auto second = body_answer.get_future();
    // Both answers must arrive within two seconds of the stop, or the child exits with code 4.
    if (first.wait_for(std::chrono::seconds(2)) != std::future_status::ready ||
        second.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        std::_Exit(4);
    }
    const Outcome lcu_got = first.get();
    const Result<Response> body_got = second.get();
    // These stderr lines are what the death test's pattern matches: the lcu error, then the body
    // error.
    std::fprintf(stderr, "lcu: %s\n", lcu_got.ok() ? "value" : lcu_got.error().c_str());
    std::fprintf(stderr, "body: %s\n",
                 body_got.ok() && body_got.value().body_error ? body_got.value().body_error->c_str()
                                                              : "other");
    std::promise<Result<Response>> late;
    // Sent after the stop; the expected output shows it fails at once with the sending error
    // instead of waiting on the held server.
    bridge.panel_client.send(Request{"GET", stalled.url() + "/api/y", {}, {}, {}, {}, {}, {}},
                             [&](Result<Response> got) { late.set_value(std::move(got)); });
    const Result<Response> late_got = late.get_future().get();
    std::fprintf(stderr, "late: %s\n", late_got.ok() ? "answer" : late_got.error().c_str());
    // Exiting with 0 after the stop must complete normally for the death test to pass.
    std::exit(0);
}

TEST(RuntimeShutdownDeathTest, TransfersInFlightAreAnsweredOnceAndTheProcessEndsCleanly) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, since
    // this process already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lcu line holds only the sending error, although discover would supply the same pair
    // again, so no second attempt reaches the server after the stop.
    EXPECT_EXIT(stop_with_transfers_in_flight(), ::testing::ExitedWithCode(0),
                "lcu: error sending request for url \\(https://127\\.0\\.0\\.1:[0-9]+/lol-gameflow/"
                "v1/gameflow-phase\\)\n"
                "body: error reading response body: [^\n]+\n"
                "late: error sending request for url \\(http://127\\.0\\.0\\.1:[0-9]+/api/y\\)\n");
}

// The host's exit: the runtime is shut down before the Bridge goes, while
// requests wait on a slow client and a discovery runs. Every request is
// answered before shut_down returns, so nothing uses the Bridge after it
// has gone (the sanitizer build sees any use).
TEST(RuntimeShutdown, EndsEveryRequestBeforeTheBridgeGoes) {
    constexpr const char* kPhase = "/lol-gameflow/v1/gameflow-phase";
    constexpr int kCalls = 120;
    FakeLeagueClient league;
    // The phase answer is held back, so calls are still waiting when the runtime stops.
    league.answer("GET", kPhase, Answer{200, "\"Lobby\"", {}, 2500});
    std::unique_ptr<Bridge> bridge;  // declared first: on any early return it outlives the runtime
    net::Runtime runtime(4, 4, 4);
    auto made = make_bridge(TestCertificates::shared().ca_pem, runtime);
    ASSERT_TRUE(made.ok()) << made.error();
    bridge = std::move(made.value());
    const LeagueCredentials pair{std::to_string(league.port()), league.token()};
    bridge->credentials.value = pair;
    std::atomic<bool> discovering{false};
    // Discovery keeps running until the runtime is stopping and for 200 ms more, so shut_down must
    // wait for a discovery still in progress.
    bridge->discover = [&, pair] {
        discovering = true;
        // Still looking when the network stops, and a while after.
        while (!runtime.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::optional<LeagueCredentials>(pair);
    };

    std::mutex mutex;
    std::vector<Outcome> answers;
    auto keep = [&](Outcome outcome) {
        std::lock_guard lock(mutex);
        answers.push_back(std::move(outcome));
    };
    // 120 phase calls plus one refreshing lookup make the 121 answers expected below.
    for (int i = 0; i < kCalls; ++i) lcu(*bridge, "GET", kPhase, nullptr, keep);
    bridge::lcu_credentials(*bridge, /*refresh=*/true, [&](Result<LeagueCredentials> found) {
        // A found pair counts as a null value; a failed lookup counts as its error.
        keep(found ? Outcome(nullptr) : Outcome(fail(found.error())));
    });
    // Some calls wait on the client, the others on their connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits, at most 20 s, until the client has a phase request and discovery has begun.
    while ((league.requests(kPhase).empty() || !discovering) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(league.requests(kPhase).empty());

    // shut_down must report, within five seconds, that it drained everything; only then are the
    // answers counted.
    ASSERT_TRUE(runtime.shut_down(std::chrono::seconds(5)));
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls + 1));
    const std::string cut = net::sending_error("https://127.0.0.1:" + pair.port + kPhase);
    int cut_off = 0, found = 0;
    // Each phase call ends with the sending error for the phase url, and the single success is the
    // discovery's, which returns its pair after the stop: 120 cut off plus 1 found make 121.
    for (const Outcome& answer : answers) {
        cut_off += !answer.ok() && answer.error() == cut;
        found += answer.ok();
    }
    EXPECT_EQ(cut_off, kCalls) << "no call makes a second attempt while the runtime stops";
    EXPECT_EQ(found, 1) << "the discovery ran to its end";
    // The Bridge goes here, after shut_down, while the runtime object still exists.
    bridge.reset();
}

// The program's exit with an update check and an installer download in
// flight on the pool for long work, as the updater's commands run them. The
// runtime's stop fails both transfers and returns only once both jobs, and
// what each does after its transfer, have ended: only then do the Updater
// and the jobs' outcomes go (the sanitizer build sees any later use).
void stop_with_updater_jobs_in_flight() {
    // The updater takes the environment's proxy; this peer is reached directly.
    setenv("NO_PROXY", "127.0.0.1", 1);
    // The raw server sends 2 of 10 announced bytes and holds, so the check and the download each
    // stall mid-body.
    RawServer stalled("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", /*hold=*/true);
    net::Runtime& runtime = net::Runtime::shared();
    updater::UpdaterConfig config;
    config.endpoint = stalled.url() + "/latest.json";
    config.pubkey = TARVO_TEST_UPDATER_PUBKEY;
    config.allow_loopback_http = true;
    auto updater = std::make_unique<updater::Updater>(config, updater::InstallSteps{});
    struct Outcomes {
        std::string check = "running";
        std::string download = "running";
    };
    // On the heap and freed after the stop, so a job still running would use freed memory where
    // the sanitizer build sees it.
    auto outcomes = std::make_unique<Outcomes>();
    // What follows each transfer (the command's answer) takes a moment.
    const auto answer_later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };

    // The job holds raw pointers, not ownership, so it must end before updater and outcomes go.
    runtime.run_long_blocking([owner = updater.get(), kept = outcomes.get(), answer_later] {
        auto checked = owner->check("1.0.0");
        answer_later();
        kept->check = checked ? "answered" : "failed";
    });
    updater::Update update;
    update.version = "1.4.0";
    update.current_version = "1.0.0";
    update.target = config.target;
    update.download_url = stalled.url() + "/tarvo-1.4.0.run";
    update.signature = "eA==";
    updater->download(
        update,
        [kept = outcomes.get(), answer_later](Result<updater::ResourceId> got) {
            answer_later();
            kept->download = got ? "answered" : "failed";
        },
        [&runtime](std::function<void()> job) { runtime.run_long_blocking(std::move(job)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Two request lines mean both transfers have reached the server; after 10 s the child gives up
    // with code 3.
    while (stalled.request_lines().size() < 2) {
        if (std::chrono::steady_clock::now() > deadline) std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The output must read drained yes with both outcomes failed: each job ran its 200 ms after
    // the failed transfer before shut_down returned.
    const bool drained = runtime.shut_down(std::chrono::seconds(5));
    std::fprintf(stderr, "drained: %s\ncheck: %s\ndownload: %s\n", drained ? "yes" : "no",
                 outcomes->check.c_str(), outcomes->download.c_str());
    // The Updater goes before its outcomes, and both go only after the drain.
    updater.reset();
    outcomes.reset();
    // A job still running would use them now.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::exit(0);
}

TEST(RuntimeShutdownDeathTest, UpdateChecksAndDownloadsInFlightEndBeforeTheirUpdaterGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any other output, or a crash while freeing, fails the test.
    EXPECT_EXIT(stop_with_updater_jobs_in_flight(), ::testing::ExitedWithCode(0),
                "drained: yes\ncheck: failed\ndownload: failed\n");
}

TEST(EmbeddedAuthority, TheDefaultBridgeTrustsNoOtherAuthority) {
    // The peer is signed by the test authority, which the default bridge does not trust.
    FakeLeagueClient league;  // signed by the test authority
    // With no authority given, make_bridge uses the embedded one.
    auto made = make_bridge();
    ASSERT_TRUE(made.ok()) << made.error();
    Bridge& bridge = *made.value();
    const LeagueCredentials pair{std::to_string(league.port()), league.token()};
    bridge.credentials.value = pair;
    bridge.discover = [pair] { return std::optional<LeagueCredentials>(pair); };
    std::promise<Outcome> answered;
    lcu(bridge, "GET", "/lol-gameflow/v1/gameflow-phase", nullptr,
        [&](Outcome outcome) { answered.set_value(std::move(outcome)); });
    const Outcome got = answered.get_future().get();
    // The handshake fails, so the call ends with the sending error and the peer records no
    // request.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "error sending request for url (https://127.0.0.1:" + pair.port +
                               "/lol-gameflow/v1/gameflow-phase)");
    EXPECT_TRUE(league.requests().empty());
    // The embedded authority is PEM text.
    EXPECT_TRUE(riot_ca_pem().starts_with("-----BEGIN CERTIFICATE-----"));
}

}  // namespace
}  // namespace tarvo::testing
