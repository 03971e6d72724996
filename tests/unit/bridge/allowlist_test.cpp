/*
 * Table-driven tests of the two request filters: is_allowed_lcu_request, which takes a method and
 * a path, and is_allowed_panel_request, which takes a base URL and a path. Each test fills an
 * array of cases with the expected verdicts and checks every row with EXPECT_EQ. Every row streams
 * its inputs, so a failure names the row that broke. The client tests first pin the admitted
 * method and path pairs and then probe spelling edges. The panel tests cover path shapes, percent
 * escapes, the byte range and the accepted bases.
 */
#include "bridge/allowlist.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::bridge {
namespace {

// One row for both filters: a holds the method in the client tests and the base URL in the panel
// tests.
struct Case {
    std::string a;  // method or base
    std::string b;  // path
    bool allowed;
};

// Builds very long all-digit ID segments (500 and 1000 bytes); the rows that use them expect true,
// so long IDs are still admitted.
std::string digits(std::size_t n) { return std::string(n, '7'); }

// Sixteen rows expect true, then the same paths are tried with other methods; a method is admitted
// only where its path is listed for it, e.g. GET but not PUT on /lol-perks/v1/pages/42.
TEST(LcuAllowlist, AdmitsExactlyTheSixteenForms) {
    const Case cases[] = {
        {"GET", "/lol-gameflow/v1/gameflow-phase", true},
        {"GET", "/lol-summoner/v1/current-summoner", true},
        {"GET", "/lol-champ-select/v1/session", true},
        {"PATCH", "/lol-champ-select/v1/session/my-selection", true},
        {"GET", "/lol-gameflow/v1/session", true},
        {"POST", "/lol-matchmaking/v1/ready-check/accept", true},
        {"GET", "/lol-perks/v1/pages", true},
        {"POST", "/lol-perks/v1/pages", true},
        {"DELETE", "/lol-perks/v1/pages/42", true},
        {"GET", "/lol-item-sets/v1/item-sets/42/sets", true},
        {"PUT", "/lol-item-sets/v1/item-sets/42/sets", true},
        {"GET", "/lol-end-of-game/v1/eog-stats-block", true},
        {"GET", "/riotclient/region-locale", true},
        {"GET", "/lol-game-settings/v1/game-settings", true},
        {"PATCH", "/lol-game-settings/v1/game-settings", true},
        {"POST", "/lol-game-settings/v1/save", true},
        // The same paths with other methods.
        {"POST", "/lol-gameflow/v1/gameflow-phase", false},
        {"GET", "/lol-champ-select/v1/session/my-selection", false},
        {"GET", "/lol-matchmaking/v1/ready-check/accept", false},
        {"POST", "/lol-item-sets/v1/item-sets/42/sets", false},
        {"PATCH", "/lol-item-sets/v1/item-sets/42/sets", false},
        {"DELETE", "/lol-item-sets/v1/item-sets/42/sets", false},
        {"GET", "/lol-perks/v1/pages/42", false},
        {"PUT", "/lol-perks/v1/pages/42", false},
        {"PATCH", "/lol-perks/v1/pages", false},
        {"POST", "/lol-game-settings/v1/game-settings", false},
        {"GET", "/lol-game-settings/v1/save", false},
        {"PATCH", "/lol-game-settings/v1/save", false},
    };
    for (const auto& c : cases) {
        // The method and path are streamed so a failing row can be found in a long table.
        EXPECT_EQ(is_allowed_lcu_request(c.a, c.b), c.allowed) << c.a << " " << c.b;
    }
}

// Method case is ignored ("gEt" passes), but surrounding blanks are not trimmed. Paths must match
// byte for byte: a trailing or doubled slash, a query, a dot segment, a %2d escape or upper case
// each fail. ID segments need at least one digit and nothing else; leading zeros pass and a sign
// fails.
TEST(LcuAllowlist, MethodAndPathEdges) {
    const Case cases[] = {
        {"get", "/lol-gameflow/v1/gameflow-phase", true},
        {"gEt", "/lol-gameflow/v1/gameflow-phase", true},
        {"get ", "/lol-gameflow/v1/gameflow-phase", false},
        {" GET", "/lol-gameflow/v1/gameflow-phase", false},
        {"", "/lol-gameflow/v1/gameflow-phase", false},
        {"HEAD", "/lol-gameflow/v1/gameflow-phase", false},
        {"OPTIONS", "/lol-gameflow/v1/gameflow-phase", false},
        {"GET", "/lol-gameflow/v1/gameflow-phase/", false},
        {"GET", "//lol-gameflow/v1/gameflow-phase", false},
        {"GET", "/lol-gameflow//v1/gameflow-phase", false},
        {"GET", "/", false},
        {"GET", "", false},
        {"GET", "lol-gameflow/v1/gameflow-phase", false},
        {"GET", "/lol-gameflow/v1/gameflow-phase?x=1", false},
        {"GET", "/LOL-GAMEFLOW/V1/GAMEFLOW-PHASE", false},
        {"GET", "/lol-gameflow/v1/./gameflow-phase", false},
        {"GET", "/lol-gameflow/v1/gameflow%2dphase", false},
        {"GET", "/lol-gameflow/v1/gameflow-phas\xc3\xa9", false},
        {"DELETE", "/lol-perks/v1/pages/", false},
        {"DELETE", "/lol-perks/v1/pages/0", true},
        {"DELETE", "/lol-perks/v1/pages/0007", true},
        {"DELETE", "/lol-perks/v1/pages/" + digits(1000), true},
        {"DELETE", "/lol-perks/v1/pages/12a", false},
        {"DELETE", "/lol-perks/v1/pages/-1", false},
        {"GET", "/lol-item-sets/v1/item-sets/42/sets/", false},
        {"PUT", "/lol-item-sets/v1/item-sets/" + digits(500) + "/sets", true},
        {"GET", "/lol-item-sets/v1/item-sets//sets", false},
    };
    for (const auto& c : cases) {
        // The brackets show any blanks around the method, which would be invisible otherwise.
        EXPECT_EQ(is_allowed_lcu_request(c.a, c.b), c.allowed) << "[" << c.a << "] " << c.b;
    }
}

// Paths must start with "/api/"; "/api" alone fails. A query may carry escapes and "#" in it is
// refused. "/api/./static" passes while "/api/../static" fails. Escapes that decode to '.', '/' or
// '\' fail before '?', including as the path's last bytes.
TEST(PanelAllowlist, Paths) {
    const std::string base = "http://127.0.0.1:8080";
    const Case cases[] = {
        {base, "/api/", true},
        {base, "/api", false},
        {base, "api/static", false},
        {base, "/API/static", false},
        {base, "/api/static?a=%20b&c=d", true},
        {base, "/api/profile?riotId=Name%23LAN", true},
        {base, "/api/./static", true},
        {base, "/api/static#x", false},
        {base, "/api/stat\\ic", false},
        {base, "/api/../static", false},
        {base, "/api/static x", false},
        {base, "/api/st\xc3\xa1tic", false},
        {base, "/api/static\x7f", false},
        {base, "/api/static\t", false},
        {base, "/api/" + std::string(193, 'a') + "..", false},
        // Escapes that a URL parser decodes into a traversal, before '?'.
        {base, "/api/%2e%2e/secret", false},
        {base, "/api/%2E%2E/secret", false},
        {base, "/api/a%2fb", false},
        {base, "/api/a%2Fb", false},
        {base, "/api/a%5cb", false},
        {base, "/api/a%5Cb", false},
        {base, "/api/.%2e/x", false},
        // The same escapes as the path's last bytes: "/api/.%2e" is "/api/..".
        {base, "/api/.%2e", false},
        {base, "/api/.%2E", false},
        {base, "/api/%2e", false},
        {base, "/api/a%2f", false},
        {base, "/api/a%5C", false},
        {base, "/api/a%2e?q=1", false},
        // After '?' they are data and travel unchanged.
        {base, "/api/profile?riotId=a%2fb%2e%5c", true},
        {base, "/api/a%41b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_panel_request(c.a, c.b), c.allowed) << c.b;
    }
    // Guards the long row above: 5 bytes of "/api/", 193 'a' and the closing ".." make 200, so the
    // traversal sits at the very end of a 200-byte path.
    EXPECT_EQ((std::string("/api/") + std::string(193, 'a') + "..").size(), 200u);
}

// Every path byte from '!' (0x21) to '~' (0x7E) passes, and nothing on
// either side of that range: the byte stands inside a segment and as the
// path's last byte.
TEST(PanelAllowlist, PathBytesArePrintableAsciiWithoutTheBlank) {
    // name labels the byte in failure messages; allowed is the verdict for both placements.
    struct Row {
        const char* name;
        char byte;
        bool allowed;
    };
    const Row rows[] = {
        {"0x1F, a control character", '\x1f', false},
        {"0x20, the blank just below the range", ' ', false},
        {"0x21 '!', the lowest byte of the range", '!', true},
        {"0x7E '~', the highest byte of the range", '~', true},
        {"0x7F, just above the range", '\x7f', false},
        {"0x80, the lowest high byte", '\x80', false},
        {"0xFF, the highest byte", '\xff', false},
    };
    const std::string base = "http://127.0.0.1:8080";
    for (const Row& row : rows) {
        // For '!' these are "/api/a!b" and "/api/a!", so a check that skips a path's last byte, or
        // only checks it, would show up as a mismatch between the two.
        const std::string inside = std::string("/api/a") + row.byte + "b";
        const std::string last = std::string("/api/a") + row.byte;
        EXPECT_EQ(is_allowed_panel_request(base, inside), row.allowed) << row.name << ", inside";
        EXPECT_EQ(is_allowed_panel_request(base, last), row.allowed) << row.name << ", last";
    }
}

TEST(PanelAllowlist, Bases) {
    const std::string path = "/api/static";
    const Case cases[] = {
        {"https://tarvo.oskvarin.com", path, true},
        {"https://tarvo.oskvarin.com/", path, true},
        {"https://tarvo.oskvarin.com///", path, true},
        {"HTTPS://TARVO.OSKVARIN.COM", path, false},
        {"https://tarvo.oskvarin.com:443", path, false},
        {"http://tarvo.oskvarin.com", path, false},
        {"https://tarvo.oskvarin.com/api", path, false},
        {"https://example.com", path, false},
        {"", path, false},
        {"/", path, false},
        {"//", path, false},
        {"http://", path, false},
        {"https://", path, false},
        {"http://localhost", path, true},
        {"http://localhost/", path, true},
        {"https://localhost", path, true},
        {"https://127.0.0.1:8443", path, true},
        {"http://localhost:0", path, true},
        {"http://localhost:00000", path, true},
        {"http://localhost:99999", path, true},
        {"http://localhost:", path, false},
        {"http://localhost:123456", path, false},
        {"http://localhost:80a", path, false},
        {"http://localhost:+80", path, false},
        {"http://localhost:80/api", path, false},
        {"http://localhost/api", path, false},
        {"http://localhost:80:81", path, false},
        {"HTTP://localhost", path, false},
        {"http://LOCALHOST", path, false},
        {"http://127.0.0.2", path, false},
        {"http://user@localhost", path, false},
        {"http://[::1]", path, false},
        {"http://[::1]:80", path, false},
        {"ftp://localhost", path, false},
        {"http://localhost.example.com", path, false},
        {"http://localhost?x", path, false},
    };
    for (const auto& c : cases) {
        // Only the base is streamed, since the path is the same on every row.
        EXPECT_EQ(is_allowed_panel_request(c.a, c.b), c.allowed) << c.a;
    }
}

}  // namespace
}  // namespace tarvo::bridge
