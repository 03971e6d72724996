/*
 * Fixtures for tests that talk to network peers. Each fake is peer.py run under Python as a child
 * with piped standard input and output; a League client binary runs as a plain child with a
 * readiness pipe. A FakeServer reads one JSON handshake line carrying the served and control
 * ports, then closes standard output and drives the fake only through JSON POSTs to the control
 * port via libcurl. Closing its standard input tells the fake to exit. FakeLeagueClient,
 * FakeLiveServer and FakePanel wrap control commands. Certificates are made once by make_certs.sh
 * in a temporary tree that is removed at program exit.
 */
#include "peers.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarvo::testing {
namespace {

// Every fixture failure goes through here, so tests see a std::runtime_error with one common
// prefix.
[[noreturn]] void fixture_error(const std::string& what) {
    throw std::runtime_error("test peers: " + what);
}

// Must run right after the failing call, before anything else can change errno.
std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// ---- base64, for the raw bytes the control port carries -------------------

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const std::string& in) {
    std::string out;
    // Each started group of three bytes gives four characters; for example, 5 bytes reserve
    // (5+2)/3*4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The loop takes whole groups only; 5 bytes run it once and leave i = 3 with two bytes over.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v =
            (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and "="; 5 input
    // bytes thus yield 4 + 4 = 8 characters.
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& in) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        const char* at = std::strchr(kAlphabet, c);
        // strchr finds the terminating NUL for '\0', which would count as digit 64, hence the
        // explicit test. Padding and any character outside the alphabet are skipped.
        if (c == '=' || c == '\0' || at == nullptr) continue;
        // Old bits shift off the top of the unsigned buffer, and only the lowest pending bits are
        // read. After 4 characters, 24 bits have produced 3 bytes and bits is back to 0.
        buffer = buffer << 6 | unsigned(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char(buffer >> bits & 0xff);
        }
    }
    return out;
}

// The fake sends request bytes as JSON strings of code points U+0000-U+00FF
// (one per byte); this turns the UTF-8 of those back into the bytes.
std::string bytes_from_latin1_json(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = (unsigned char)utf8[i];
        // Only two-byte sequences are folded, which covers U+0080-U+00FF; for example, 0xC3 0xA9
        // gives (0x03 << 6) | 0x29 = 0xE9. Single bytes pass through unchanged.
        if ((c & 0xe0) == 0xc0 && i + 1 < utf8.size()) {
            out += char((c & 0x1f) << 6 | ((unsigned char)utf8[i + 1] & 0x3f));
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string text_field(const nlohmann::json& object, const char* name) {
    return bytes_from_latin1_json(object.at(name).get<std::string>());
}

// ASCII-only and locale-independent, used to key headers by name.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return text;
}

// ---- processes -------------------------------------------------------------

struct CStrings {
    // pointers point into the owned strings' buffers, so owned must outlive them and is never
    // changed after construction.
    std::vector<std::string> owned;
    std::vector<char*> pointers;
    explicit CStrings(std::vector<std::string> strings) : owned(std::move(strings)) {
        for (auto& s : owned) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// Waits up to `timeout` for the child to end; SIGKILL after that. Reaps it.
void stop_child(pid_t pid, std::chrono::milliseconds timeout) {
    // No signal is sent first: FakeServer::stop closes the child's stdin before calling this, and
    // this waits for the effect.
    if (pid <= 0) return;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as a child already reaped, means there is nothing left
        // to wait for.
        if (done == pid || (done < 0 && errno != EINTR)) return;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // The blocking wait after SIGKILL reaps the child, so it is not left as a zombie.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

constexpr int kReadyFd = 3;

struct Spawned {
    pid_t pid = -1;
    int ready_fd = -1;   // read end of the readiness pipe, or -1
    int stdin_fd = -1;   // write end of the child's stdin, or -1
    int stdout_fd = -1;  // read end of the child's stdout, or -1
};

// fork + execve of `path` with `argv` (argv[0] as given). With `pipes`, the
// child's stdin and stdout are pipes to us. Every descriptor we create is
// close-on-exec, so one child never holds another's stdin open. Throws when
// the exec fails. With `ready_pipe`, the child finds the write end of one
// more pipe as descriptor kReadyFd.
Spawned spawn(const std::string& path, std::vector<std::string> argv, bool pipes,
              std::vector<std::string> extra_env = {}, bool ready_pipe = false) {
    std::vector<std::string> env;
    // argv and the environment are built before fork, because the child may only make
    // async-signal-safe calls.
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (auto& e : extra_env) env.push_back(std::move(e));
    CStrings c_argv(std::move(argv));
    CStrings c_env(std::move(env));

    int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
    // On a successful exec, close-on-exec closes the write end and the parent reads end of file.
    // On failure, the child writes errno there first.
    if (pipe2(report, O_CLOEXEC) != 0) fixture_error(errno_text("pipe2"));
    if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) {
        fixture_error(errno_text("pipe2"));
    }
    int ready[2] = {-1, -1};
    if (ready_pipe && pipe2(ready, O_CLOEXEC) != 0) fixture_error(errno_text("pipe2"));
    pid_t pid = fork();
    if (pid < 0) fixture_error(errno_text("fork"));
    if (pid == 0) {
        // Child: async-signal-safe calls only.
        if (pipes) {
            dup2(in[0], 0);
            dup2(out[1], 1);
        }
        // dup2's copy has no close-on-exec flag, so only this descriptor survives execve.
        if (ready_pipe) dup2(ready[1], kReadyFd);
        execve(path.c_str(), c_argv.pointers.data(), c_env.pointers.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or the read below would never see end of
    // file.
    close(report[1]);
    if (pipes) {
        close(in[0]);
        close(out[1]);
    }
    if (ready_pipe) close(ready[1]);
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // got > 0 means the child reported errno; it is reaped and every pipe end is closed before
    // throwing.
    if (got > 0) {
        if (pipes) {
            close(in[1]);
            close(out[0]);
        }
        if (ready_pipe) close(ready[0]);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        fixture_error("cannot run " + path + ": " + std::strerror(error));
    }
    return {pid, ready[0], pipes ? in[1] : -1, pipes ? out[0] : -1};
}

// Reads one line from `fd` within `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    // Reads one byte at a time, so nothing after the newline is taken from the pipe. A poll
    // timeout loops back to the deadline check, which throws.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) fixture_error("a fake did not start in time");
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of file before a newline means the fake exited; the partial line goes into the
        // message.
        if (got <= 0) fixture_error("a fake exited before its handshake: " + line);
        if (c == '\n') return line;
        line += c;
    }
}

// ---- control port ----------------------------------------------------------

void global_curl_init() {
    static std::once_flag once;
    // curl_global_init must run once before any easy handle, so call_once guards it against
    // concurrent first calls.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t append_to_string(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning less than size * count would make curl abort the transfer.
    return size * count;
}

nlohmann::json control_post(int control_port, const nlohmann::json& request) {
    global_curl_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) fixture_error("curl_easy_init failed");
    std::string url = "http://127.0.0.1:" + std::to_string(control_port) + "/";
    std::string body = request.dump();
    std::string answer;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // The empty proxy and the "*" for NOPROXY keep proxy variables in the environment from
    // catching the loopback request.
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        fixture_error("control " + request.value("cmd", std::string("?")) + ": " +
                      curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // With false, parse returns a discarded value instead of throwing, so a non-JSON answer is
    // reported with its text.
    auto parsed = nlohmann::json::parse(answer, nullptr, false);
    if (status != 200 || parsed.is_discarded()) {
        fixture_error("control " + request.value("cmd", std::string("?")) + " failed: " + answer);
    }
    return parsed;
}

nlohmann::json answer_json(const Answer& answer) {
    // The body is base64 so that any bytes survive the JSON transport.
    return {{"status", answer.status},
            {"body_b64", base64_encode(answer.body)},
            {"headers", answer.headers},
            {"delay_ms", answer.delay_ms}};
}

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::status_and_body:
            return "status_and_body";
        case Fault::hang_before_head:
            return "hang_before_head";
        case Fault::drop_mid_body:
            return "drop_mid_body";
        case Fault::unauthorized_once:
            return "unauthorized_once";
        // Fault::none falls through to the shared "none"; fault() rejects it before it gets here.
        case Fault::none:
            break;
    }
    return "none";
}

// ---- certificates ----------------------------------------------------------

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fixture_error("cannot read " + path);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

struct CertificateSets {
    std::string root;
    TestCertificates shared, other, self, renamed;

    CertificateSets() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-certs-XXXXXX";
        // Since C++17, pattern.data() is writable, so mkdtemp fills in the XXXXXX inside the
        // string.
        if (mkdtemp(pattern.data()) == nullptr) fixture_error(errno_text("mkdtemp"));
        root = pattern;
        // OPENSSL tells the script which openssl binary to run.
        Spawned child = spawn("/bin/sh", {"sh", fakes_dir() + "/make_certs.sh", root}, false,
                              {std::string("OPENSSL=") + TARVO_OPENSSL});
        int status = 0;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A nonzero exit or death by a signal fails the fixture.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fixture_error("make_certs.sh failed (is openssl installed?)");
        }
        shared = load("shared");
        other = load("other");
        self = load("self");
        renamed = load("renamed");
    }
    // The only instance is a function-local static, so this runs at program exit.
    ~CertificateSets() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Each set lives in a subfolder named after it. Only the CA certificate is read into memory;
    // the server files are passed by path.
    TestCertificates load(const std::string& name) const {
        TestCertificates set;
        set.dir = root + "/" + name;
        set.ca_file = set.dir + "/ca.pem";
        set.server_cert_file = set.dir + "/server.pem";
        set.server_key_file = set.dir + "/server.key";
        set.ca_pem = read_file(set.ca_file);
        return set;
    }
};

const CertificateSets& certificate_sets() {
    // Built once on first use under C++'s thread-safe static initialisation, so the script runs
    // only when a test asks for certificates.
    static const CertificateSets sets;
    return sets;
}

}  // namespace

std::string fakes_dir() { return TARVO_FAKES_DIR; }
std::string league_client_process_binary() { return TARVO_TEST_LEAGUE_CLIENT_PROCESS; }

const TestCertificates& TestCertificates::shared() { return certificate_sets().shared; }
const TestCertificates& TestCertificates::other_authority() { return certificate_sets().other; }
const TestCertificates& TestCertificates::self_signed() { return certificate_sets().self; }
const TestCertificates& TestCertificates::other_host_name() { return certificate_sets().renamed; }

// Takes the lowercased name that requests() keys the map with; an absent header and an empty one
// both give "".
std::string RecordedRequest::header(const std::string& lower_case_name) const {
    auto found = headers.find(lower_case_name);
    return found == headers.end() ? std::string() : found->second;
}

// ---- FakeServer --------------------------------------------------------------

FakeServer::FakeServer(const Options& options) {
    // argv[0] is only "python3"; spawn runs TARVO_PYTHON3, passed separately as the path.
    std::vector<std::string> argv = {"python3", fakes_dir() + "/peer.py",    "--kind", options.kind,
                                     "--port",  std::to_string(options.port)};
    if (!options.cert_file.empty()) {
        argv.insert(argv.end(), {"--cert", options.cert_file, "--key", options.key_file});
    }
    if (!options.token.empty()) argv.insert(argv.end(), {"--token", options.token});
    if (options.bind_wait_ms > 0) {
        // Milliseconds become seconds with std::to_string's six decimals; for example, 1500 gives
        // "1.500000".
        argv.insert(argv.end(), {"--bind-wait", std::to_string(options.bind_wait_ms / 1000.0)});
    }
    Spawned child = spawn(TARVO_PYTHON3, std::move(argv), true);
    pid_ = child.pid;
    stdin_fd_ = child.stdin_fd;
    std::string line;
    try {
        line = read_line(child.stdout_fd, std::chrono::seconds(20) +
                                              std::chrono::milliseconds(options.bind_wait_ms));
    } catch (...) {
        // The child is stopped before rethrowing, so no fake outlives a failed constructor.
        close(child.stdout_fd);
        stop();
        throw;
    }
    // The fake never writes to stdout again.
    close(child.stdout_fd);
    auto handshake = nlohmann::json::parse(line, nullptr, false);
    // update_from also reads "control", and at() throws if it is missing.
    if (handshake.is_discarded() || handshake.contains("error") || !handshake.contains("port")) {
        stop();
        fixture_error("fake " + options.kind + " did not start: " + line);
    }
    update_from(handshake);
}

FakeServer::~FakeServer() { stop(); }

void FakeServer::update_from(const nlohmann::json& ports) {
    port_ = ports.at("port").get<int>();
    control_port_ = ports.at("control").get<int>();
}

void FakeServer::stop() {
    // pid_ = -1 marks the fake as stopped, so an explicit stop and the destructor's stop do not
    // clash.
    if (pid_ <= 0) return;
    // Closing stdin is the fake's signal to exit.
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
    stop_child(pid_, std::chrono::seconds(5));
    pid_ = -1;
}

nlohmann::json FakeServer::command(const nlohmann::json& request) {
    if (pid_ <= 0) fixture_error("the fake is stopped");
    return control_post(control_port_, request);
}

// Each call fetches the full list from the fake and keeps exact path matches only.
std::vector<RecordedRequest> FakeServer::requests(const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

void FakeServer::answer(std::string method, std::string path, Answer answer) {
    command({{"cmd", "answer"},
             {"method", std::move(method)},
             {"path", std::move(path)},
             {"answer", answer_json(answer)}});
}

void FakeServer::fault(std::string method, std::string path, Fault fault, Answer answer,
                       int times) {
    // Rejected here because fault_name would send "none".
    if (fault == Fault::none) {
        fixture_error("Fault::none is no fault; use reset() to drop faults");
    }
    command({{"cmd", "fault"},
             {"method", std::move(method)},
             {"path", std::move(path)},
             {"kind", fault_name(fault)},
             {"answer", answer_json(answer)},
             {"times", times}});
}

std::vector<RecordedRequest> FakeServer::requests() {
    std::vector<RecordedRequest> out;
    const nlohmann::json answer = command({{"cmd", "requests"}});
    for (const auto& r : answer.at("requests")) {
        RecordedRequest request;
        request.method = text_field(r, "method");
        request.target = text_field(r, "target");
        request.path = text_field(r, "path");
        request.query = text_field(r, "query");
        request.version = text_field(r, "version");
        // Each header is a [name, value] pair. header_lines keeps order and case, while headers
        // joins repeats of a lowercased name in arrival order; for example, "Accept: a" then
        // "accept: b" give "a, b".
        for (const auto& line : r.at("headers")) {
            std::string name = bytes_from_latin1_json(line.at(0).get<std::string>());
            std::string value = bytes_from_latin1_json(line.at(1).get<std::string>());
            request.header_lines.emplace_back(name, value);
            auto [at, inserted] = request.headers.emplace(lower(name), value);
            if (!inserted) at->second += ", " + value;
        }
        request.body = base64_decode(r.at("body_b64"));
        request.connection = r.at("connection");
        request.authorized = r.at("authorized");
        out.push_back(std::move(request));
    }
    return out;
}

void FakeServer::clear() {
    // Drops only the recorded requests; scripted answers and faults stay.
    command({{"cmd", "clear"}, {"requests", true}, {"scripts", false}, {"faults", false}});
}

// Sends clear with no flags, so the fake's defaults decide what is dropped; fault()'s message
// names this as the way to drop faults.
void FakeServer::reset() { command({{"cmd", "clear"}}); }

int FakeServer::failed_handshakes() {
    return command({{"cmd", "stats"}}).at("failed_handshakes").get<int>();
}

void FakeServer::refuse() { command({{"cmd", "refuse"}}); }

// The answer carries the ports again, which may differ from before.
void FakeServer::serve() { update_from(command({{"cmd", "serve"}})); }

// ---- the three fakes ---------------------------------------------------------

FakeLeagueClient::FakeLeagueClient(const TestCertificates& certificates)
    : FakeServer(
          Options{"league", 0, certificates.server_cert_file, certificates.server_key_file, ""}) {
    // The options leave the token empty, so the fake picks one and it is fetched here.
    token_ = command({{"cmd", "ports"}}).at("token");
}

nlohmann::json FakeLeagueClient::league(const nlohmann::json& changes) {
    nlohmann::json request = changes;
    request["cmd"] = "league";
    return command(request);
}

std::string FakeLeagueClient::authorization() const {
    // For example, token "t" gives "Basic " followed by the base64 of "riot:t".
    return "Basic " + base64_encode("riot:" + token_);
}

void FakeLeagueClient::restart(std::string token) {
    nlohmann::json request = {{"cmd", "restart"}};
    // An empty token leaves the choice to the fake; the port, control port and token are always
    // read back from the answer.
    if (!token.empty()) request["token"] = token;
    auto ports = command(request);
    update_from(ports);
    token_ = ports.at("token");
}

FakeLiveServer::FakeLiveServer(const TestCertificates& certificates, int port, int bind_wait_ms)
    : FakeServer(Options{"live", port, certificates.server_cert_file, certificates.server_key_file,
                         "", bind_wait_ms}) {}

void FakeLiveServer::snapshot(const nlohmann::json& game) {
    // requests false keeps the recorded requests across this clear, the same first step as in
    // answer, hang and resume.
    command({{"cmd", "clear"}, {"requests", false}});
    FakeServer::answer("GET", "*", Answer{200, game.dump(), {}, 0});
}

void FakeLiveServer::answer(Answer answer) {
    command({{"cmd", "clear"}, {"requests", false}});
    FakeServer::answer("*", "*", std::move(answer));
}

void FakeLiveServer::hang() {
    command({{"cmd", "clear"}, {"requests", false}});
    fault("*", "*", Fault::hang_before_head, {}, 0);
}

std::string FakeLiveServer::url() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/liveclientdata/allgamedata";
}

nlohmann::json FakeLiveServer::live(const nlohmann::json& changes) {
    nlohmann::json request = changes;
    request["cmd"] = "live";
    return command(request);
}

void FakeLiveServer::resume() { command({{"cmd", "clear"}, {"requests", false}}); }

// https_self_signed picks the self-signed certificate set, and https_ keeps the scheme for base().
FakePanel::FakePanel(bool https_self_signed)
    : FakeServer(https_self_signed
                     ? Options{"panel", 0, TestCertificates::self_signed().server_cert_file,
                               TestCertificates::self_signed().server_key_file, ""}
                     : Options{"panel", 0, "", "", ""}),
      https_(https_self_signed) {}

void FakePanel::static_data(const nlohmann::json& document) {
    command({{"cmd", "panel"}, {"static", document}});
}

void FakePanel::sequence(const std::string& path,
                         const std::vector<std::pair<int, nlohmann::json>>& answers) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [status, body] : answers) list.push_back({{"status", status}, {"body", body}});
    command({{"cmd", "panel"}, {"sequence", {{"path", path}, {"answers", list}}}});
}

void FakePanel::games(const nlohmann::json& changes) {
    nlohmann::json request = changes;
    request["cmd"] = "panel";
    command(request);
}

void FakePanel::finish_match(const std::string& puuid, const nlohmann::json& match,
                             int record_after) {
    command({{"cmd", "panel"},
             {"match", {{"puuid", puuid}, {"match", match}, {"record_after", record_after}}}});
}

void FakePanel::global_status(const nlohmann::json& document) {
    command({{"cmd", "panel"}, {"status", document}});
}

void FakePanel::tierlist(const std::string& role, const nlohmann::json& body, int status,
                         int delay_ms) {
    nlohmann::json answer = {{"status", status}, {"body", body}, {"delay_ms", delay_ms}};
    command({{"cmd", "panel"}, {"tierlist", {{role, answer}}}});
}

std::string FakePanel::base() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

void FakePanel::answer(std::string path, Answer answer) {
    FakeServer::answer("*", std::move(path), std::move(answer));
}

// ---- LeagueClientProcess -------------------------------------------------------

LeagueClientProcess::LeagueClientProcess(int port, std::string token,
                                         std::vector<std::string> extra_args, std::string argv0)
    : LeagueClientProcess(Custom{}, [&] {
          // The lambda runs before the delegated constructor, so argv0 and extra_args are moved
          // into the list first; for example, port 8080 and token "x" give "--app-port=8080" and
          // "--remoting-auth-token=x".
          std::vector<std::string> argv = {std::move(argv0), "--app-port=" + std::to_string(port),
                                           "--remoting-auth-token=" + token};
          for (auto& arg : extra_args) argv.push_back(std::move(arg));
          return argv;
      }()) {}

LeagueClientProcess LeagueClientProcess::with_arguments(std::vector<std::string> argv) {
    if (argv.empty()) fixture_error("a League client process needs at least argv[0]");
    return LeagueClientProcess(Custom{}, std::move(argv));
}

LeagueClientProcess LeagueClientProcess::of_user(unsigned uid, std::vector<std::string> argv) {
    if (argv.empty()) fixture_error("a League client process needs at least argv[0]");
    return LeagueClientProcess(Custom{}, std::move(argv), std::to_string(uid));
}

LeagueClientProcess::LeagueClientProcess(Custom, std::vector<std::string> argv, std::string run_as)
    : argv_(std::move(argv)) {
    // The helper leaves at once when its parent is already gone by the time
    // it has asked to die with it, and tells on a pipe when it is set up.
    std::vector<std::string> env = {"TARVO_TEST_PARENT_PID=" + std::to_string(getpid()),
                                    "TARVO_TEST_READY_FD=" + std::to_string(kReadyFd)};
    if (!run_as.empty()) env.push_back("TARVO_TEST_RUN_AS_UID=" + run_as);
    // Without pipes, the child shares this process's standard input and output; only the readiness
    // pipe is added.
    Spawned child = spawn(league_client_process_binary(), argv_, false, std::move(env), true);
    pid_ = child.pid;
    // Wait until it is bound to our life, so a test that kills us right
    // away sees it die of that and not of a race at its start.
    pollfd p{child.ready_fd, POLLIN, 0};
    int ready;
    // Waits up to 10 seconds; a timeout, or end of file from a child that exited, counts as not
    // ready.
    while ((ready = poll(&p, 1, 10000)) < 0 && errno == EINTR) {
    }
    char byte = 0;
    bool ok = ready > 0 && read(child.ready_fd, &byte, 1) == 1;
    close(child.ready_fd);
    if (!ok) {
        stop();
        fixture_error("the League client stand-in did not get ready");
    }
}

LeagueClientProcess::LeagueClientProcess(LeagueClientProcess&& other) noexcept
    : pid_(other.pid_), argv_(std::move(other.argv_)) {
    // The moved-from object gets pid -1, so its destructor neither kills nor waits.
    other.pid_ = -1;
}

LeagueClientProcess& LeagueClientProcess::operator=(LeagueClientProcess&& other) noexcept {
    if (this != &other) {
        // The process this object owned is killed and reaped before being replaced.
        stop();
        pid_ = other.pid_;
        argv_ = std::move(other.argv_);
        other.pid_ = -1;
    }
    return *this;
}

LeagueClientProcess::~LeagueClientProcess() { stop(); }

void LeagueClientProcess::stop() {
    if (pid_ <= 0) return;
    // There is no grace period, unlike FakeServer::stop: SIGKILL at once, then a blocking reap.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace tarvo::testing
