#pragma once
// Real peers for tests: a fake League client (HTTPS, basic auth), a fake
// live-data server on 127.0.0.1:2999, a fake panel server and a process that
// looks like a running League client. Each fake is a Python program of
// tests/support/fakes/ started on loopback for the lifetime of its object; the
// objects talk to it over its plain-HTTP control port.
//
// CTest resource locks. Discovery sees every process of the machine and the
// live-data fake binds the fixed port 2999, so:
//   - a test that creates a LeagueClientProcess, or that relies on there being
//     no League client at all, declares RESOURCE_LOCK league_client;
//   - a test that creates a FakeLiveServer, or calls the host's `live`
//     command, declares RESOURCE_LOCK live_port.
// With tarvo_gtest: `RESOURCE_LOCK league_client live_port`.
//
// Errors in these fixtures throw std::runtime_error with a clear message.
// Every process started here is stopped and reaped by its object's
// destructor (or stop()); a fake also exits by itself when the test process
// dies. Construction, restart(), serve() and stop() belong to the test's
// thread; the other calls of a fake may come from any thread while it runs
// (each opens its own connection to the control port).

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::testing {

// Certificates generated with `openssl` at run time into a temporary folder
// (removed when the process ends). Nothing private is committed.
struct TestCertificates {
    std::string dir;               // the folder holding the files below
    std::string ca_pem;            // contents of ca_file
    std::string ca_file;           // PEM of the authority that signed server_cert_file
    std::string server_cert_file;  // certificate for IP 127.0.0.1 and DNS localhost
    std::string server_key_file;

    // The test authority and its 127.0.0.1 certificate, generated once per
    // process. Pass ca_file (or ca_pem) to the client under test, or set
    // TARVO_TEST_CA_FILE to ca_file for the test program.
    static const TestCertificates& shared();
    // A second, unrelated authority with its own 127.0.0.1 certificate, for
    // "signed by another authority".
    static const TestCertificates& other_authority();
    // A self-signed 127.0.0.1 certificate (ca_file is the certificate itself).
    static const TestCertificates& self_signed();
    // The test authority (ca_file as in shared()) with a server certificate
    // it signed for the host name "rclient" alone, not for 127.0.0.1.
    static const TestCertificates& other_host_name();
};

// One request as the fake received it.
struct RecordedRequest {
    std::string method;   // the method token exactly as sent ("get" stays "get")
    std::string target;   // raw request target, path and query, undecoded
    std::string path;     // target before '?'
    std::string query;    // target after '?', undecoded ("" without one)
    std::string version;  // e.g. "HTTP/1.1"
    // Lower-case names; repeated headers joined with ", ".
    std::map<std::string, std::string> headers;
    // Every header line in order, name in its sent case, value as sent.
    std::vector<std::pair<std::string, std::string>> header_lines;
    std::string body;        // raw body bytes (chunked bodies de-chunked)
    int connection = 0;      // same number = same TCP connection (keep-alive reuse)
    bool authorized = true;  // League client: the basic authentication matched

    std::string header(const std::string& lower_case_name) const;
};

// A scripted answer. Content-Type defaults to application/json when the body
// is not empty and `headers` names none; Content-Length is always set.
struct Answer {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    int delay_ms = 0;  // wait before sending the head
};

// Per-request faults.
//   status_and_body:   answer the Answer given with the fault as it stands;
//   hang_before_head:  read the request, send nothing; the connection is
//                      closed when the fake stops, or after Answer::delay_ms
//                      (60 s when 0);
//   drop_mid_body:     send the head (Content-Length of the whole body) and
//                      half the body, then close the connection; the body is
//                      the Answer's, or the scripted one when that is empty;
//   unauthorized_once: answer 401 although the authentication is right.
enum class Fault { none, status_and_body, hang_before_head, drop_mid_body, unauthorized_once };

// Any of the fakes. Scripts and faults match a method exactly as sent, or
// "*" for any; a path matches the request's path (without query), or its
// whole target when the scripted path holds '?', or "*" for any. An exact
// method and path win over "*"; scripting the same pair again replaces it.
// Unscripted requests get 404 with a JSON body.
class FakeServer {
  public:
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    virtual ~FakeServer();

    int port() const { return port_; }
    int control_port() const { return control_port_; }

    void answer(std::string method, std::string path, Answer answer);
    // `times` requests get the fault, then it is gone; times <= 0: until
    // reset(). Faults are tried before scripts, oldest first.
    void fault(std::string method, std::string path, Fault fault, Answer answer = {},
               int times = 1);

    std::vector<RecordedRequest> requests();
    // Only those whose path (without query) is `path`: the pages poll on
    // their own, so a test counts the requests of its own paths.
    std::vector<RecordedRequest> requests(const std::string& path);
    // Forgets the recorded requests.
    void clear();
    // Forgets recorded requests, scripts and faults.
    void reset();
    // TLS handshakes that failed (e.g. the client rejected the certificate).
    int failed_handshakes();
    // Closes the listening socket and every open connection: connects are
    // refused until serve().
    void refuse();
    // Listens again on the same port.
    void serve();

    // Stops the fake and reaps it; later calls do nothing.
    void stop();

    // Sends a raw control command ({"cmd": ...}) and returns its answer; for
    // stateful commands that later fakes add.
    nlohmann::json command(const nlohmann::json& request);

  protected:
    struct Options {
        std::string kind;                 // "league", "live" or "panel"
        int port = 0;                     // 0 = ephemeral
        std::string cert_file, key_file;  // empty: plain http
        std::string token;                // league only
        int bind_wait_ms = 0;             // how long to wait for a port in use
    };
    explicit FakeServer(const Options& options);
    void update_from(const nlohmann::json& ports);

    int port_ = 0;
    int control_port_ = 0;

  private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
};

// The League client's local REST interface: HTTPS on 127.0.0.1, basic
// authentication "riot" / token, 401 otherwise (before any fault or script).
// Every method token is accepted.
class FakeLeagueClient : public FakeServer {
  public:
    explicit FakeLeagueClient(const TestCertificates& certificates = TestCertificates::shared());

    const std::string& token() const { return token_; }
    // The basic-authentication header value a client would send.
    std::string authorization() const;
    // Listens on a new ephemeral port with a new token (or the one given);
    // the old port is closed with every connection on it.
    void restart(std::string token = {});

    // The client's own state (tests/support/fakes/league.py): merges `changes`
    // ({"phase"}, {"timeline": [[phase, seconds]...]}, {"summoner"},
    // {"map_id"}, {"ready_check": "advance"|"fail"}, {"end_of_game"},
    // {"region"}, {"game_settings"}, {"patch_error": {status, message}}) and
    // answers the state, with the game settings' "saves". From the first
    // call on, the client answers its game-flow, summoner, ready-check,
    // end-of-game, region and game-settings routes itself; scripts and
    // faults still come first.
    nlohmann::json league(const nlohmann::json& changes = nlohmann::json::object());
    void phase(const std::string& phase) { league({{"phase", phase}}); }

    // Champion select (league.py has the shapes): {"draft": {...}} makes a
    // draft session with the player in cell 2; a step changes it the way the
    // client does ({"hover": id}, {"lock": true}, {"unlock": true},
    // {"ban": id}, {"ally_pick": id}, {"enemy_lock": id}, {"swap": id},
    // {"dodge": bool}). The client also keeps rune pages ({"pages"},
    // {"page_limit"}) and item-set documents per summoner ({"item_sets"}),
    // and holds single calls back ({"delays": {"METHOD path": [ms...]}}).
    // The state read back holds "champ_select", "pages" and "item_sets".
    void step(const nlohmann::json& step) { league({{"step", step}}); }

  private:
    std::string token_;
};

// The game's Live Client Data interface on 127.0.0.1:2999 (HTTPS, no
// authentication). Holds RESOURCE_LOCK live_port. Until snapshot(),
// answer() or live(), every request gets 404. When the port is taken (e.g. by a test
// of another build on this machine, which no lock orders), the constructor
// waits up to `bind_wait_ms` for it, then throws.
class FakeLiveServer : public FakeServer {
  public:
    explicit FakeLiveServer(const TestCertificates& certificates = TestCertificates::shared(),
                            int port = 2999, int bind_wait_ms = 20000);

    // Every GET answers 200 with this document (faults cleared).
    void snapshot(const nlohmann::json& game);
    // Every request gets this answer (faults cleared).
    void answer(Answer answer);
    using FakeServer::answer;
    // Every request hangs before the head until another snapshot/answer.
    void hang();
    // refuse() and serve() come from FakeServer.
    std::string url() const;  // https://127.0.0.1:PORT/liveclientdata/allgamedata

    // The running game (tests/support/fakes/live.py): merges `changes` ({"preset"},
    // {"players"}, {"events"}, {"deaths"}, {"keyframes"}, {"noise"},
    // {"map_id"}, {"omit"}, {"clock": {"at", "paused", "rate"}}) and answers
    // {"time", "paused", "events"}. From the first call on, unscripted
    // requests get the game as it stands at the clock; snapshot(), answer()
    // and hang() still come first until resume().
    nlohmann::json live(const nlohmann::json& changes = nlohmann::json::object());
    // The clock at game second `t`, running (or paused) from now.
    nlohmann::json play_from(double t) { return live({{"clock", {{"at", t}, {"paused", false}}}}); }
    // Drops the scripts and faults (a hang, a snapshot): the game answers again.
    void resume();
};

// The panel server on loopback: plain http, or https with a self-signed
// certificate (TestCertificates::self_signed()).
class FakePanel : public FakeServer {
  public:
    explicit FakePanel(bool https_self_signed = false);

    // e.g. "http://127.0.0.1:PORT" (no trailing '/').
    std::string base() const;
    // Any method on `path`.
    void answer(std::string path, Answer answer);
    using FakeServer::answer;
    // Unscripted, the panel answers from its state (tests/support/fakes/panel.py):
    // /api/static, /api/profile (one PUUID per Riot ID), images under /dd/
    // and the frame pages / and /legal.html. The static data it serves:
    void static_data(const nlohmann::json& document);
    // The calls of `path` get these answers in turn; the last one stays.
    void sequence(const std::string& path,
                  const std::vector<std::pair<int, nlohmann::json>>& answers);

    // The games the panel knows, from the loading screen to the end of a
    // game (tests/support/fakes/panel.py): replaces each table `changes` names,
    // {"live"} (the live game), {"roles"}, {"matchups"}, {"premades"},
    // {"compositions"}. Unscripted, the panel answers /api/live,
    // /api/global/roles, /api/global/matchup, /api/premades and
    // /api/composition from them.
    void games(const nlohmann::json& changes);
    // A finished match of `puuid` (a /api/postgame summary with its matchId,
    // plus an optional "score"), answered by /api/postgame, /api/score and
    // /api/matches. It is recorded at once, or only after its summary was
    // asked for `record_after` times; until then the panel answers the
    // player's latest recorded match, as the real one does.
    void finish_match(const std::string& puuid, const nlohmann::json& match, int record_after = 0);
    // The global data of the tier list: the totals of /api/global/status,
    // and the answer of /api/global/tierlist for one role ("TOP"... or
    // "ARAM"), sent after `delay_ms`. A role without one gets a 400.
    void global_status(const nlohmann::json& document);
    void tierlist(const std::string& role, const nlohmann::json& body, int status = 200,
                  int delay_ms = 0);

  private:
    bool https_ = false;
};

// A process that discovery takes for a running League client: the helper
// tarvo_test_league_client_process started through execv with the argv[0]
// given, waiting forever and killed when the thread that started it ends
// (PR_SET_PDEATHSIG). Holds RESOURCE_LOCK league_client.
class LeagueClientProcess {
  public:
    static constexpr const char* kArgv0 = "LeagueClientUx.exe";
    static constexpr const char* kWineArgv0 =
        "C:\\Riot Games\\League of Legends\\LeagueClientUx.exe";

    // argv: argv0, --app-port=PORT, --remoting-auth-token=TOKEN, extra_args...
    LeagueClientProcess(int port, std::string token, std::vector<std::string> extra_args = {},
                        std::string argv0 = kArgv0);
    // The whole argv as given (argv[0] first).
    static LeagueClientProcess with_arguments(std::vector<std::string> argv);
    // The whole argv, run as another user (uid and gid `uid`); the test must
    // run as root.
    static LeagueClientProcess of_user(unsigned uid, std::vector<std::string> argv);

    LeagueClientProcess(LeagueClientProcess&& other) noexcept;
    LeagueClientProcess& operator=(LeagueClientProcess&& other) noexcept;
    LeagueClientProcess(const LeagueClientProcess&) = delete;
    LeagueClientProcess& operator=(const LeagueClientProcess&) = delete;
    // Kills and reaps.
    ~LeagueClientProcess();

    pid_t pid() const { return pid_; }
    const std::vector<std::string>& argv() const { return argv_; }
    // Kills and reaps now; later calls do nothing.
    void stop();

  private:
    struct Custom {};
    LeagueClientProcess(Custom, std::vector<std::string> argv, std::string run_as = {});
    pid_t pid_ = -1;
    std::vector<std::string> argv_;
};

// Where the support finds its parts (set by CMake).
std::string fakes_dir();                     // tests/support/fakes of the source tree
std::string league_client_process_binary();  // the helper's executable

}  // namespace tarvo::testing
