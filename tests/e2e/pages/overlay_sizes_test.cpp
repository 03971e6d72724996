// The overlay at the players' screen sizes in the real program: the
// loading card sent in the stages the main window sends it (the teams, the
// premade badges, the lane duel, the composition) keeps one place and one
// scale until the game's column would reach under it, and with every
// objective and camp chip of a game at once each chip stays by its point.
// The card's box and scale at each stage and the farthest chip's distance
// are written to the test's output; screenshots go to the build folder.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "long_lobby.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

json player(const std::string& name, const std::string& team, const std::string& position) {
    return {{"riotId", name + "#LAN12"},      {"riotIdGameName", name},         {"team", team},
            {"position", position},           {"championName", "Heimerdinger"}, {"level", 11},
            {"scores", {{"creepScore", 120}}}};
}

// The game at `t` seconds; from 870 on a dragon, the Elder and all six
// inhibitors have fallen, so every objective has a chip.
json game_at(double t) {
    json players = json::array({player(kNames[0], "ORDER", "UTILITY")});
    const char* const positions[] = {"TOP", "JUNGLE", "MIDDLE", "BOTTOM", "UTILITY"};
    for (int n = 0; n < 5; ++n) players.push_back(player(kNames[5 + n], "CHAOS", positions[n]));
    json events = json::array();
    if (t >= 870) {
        events.push_back({{"EventName", "DragonKill"},
                          {"EventTime", 600},
                          {"KillerName", kNames[0]},
                          {"DragonType", "Fire"}});
        events.push_back({{"EventName", "DragonKill"},
                          {"EventTime", 700},
                          {"KillerName", kNames[6]},
                          {"DragonType", "Elder"}});
        const char* const inhibitors[] = {"Barracks_T1_L1", "Barracks_T1_C1", "Barracks_T1_R1",
                                          "Barracks_T2_L1", "Barracks_T2_C1", "Barracks_T2_R1"};
        for (int n = 0; n < 6; ++n)
            events.push_back({{"EventName", "InhibKilled"},
                              {"EventTime", 800 + n * 10},
                              {"KillerName", kNames[0]},
                              {"InhibKilled", inhibitors[n]}});
    }
    return {{"activePlayer", {{"riotId", std::string(kNames[0]) + "#LAN12"}}},
            {"allPlayers", players},
            {"events", {{"Events", events}}},
            {"gameData", {{"gameTime", t}, {"mapNumber", 11}, {"gameMode", "CLASSIC"}}}};
}

// The card where it rests once it has come in, and the scale it is drawn at.
constexpr const char* kReadCard = R"(
    const card = document.getElementById('loading-card');
    for (const animation of card.getAnimations()) animation.finish();
    const r = card.getBoundingClientRect();
    const c = document.getElementById('side').getBoundingClientRect();
    return { hidden: card.hidden, parts: [...card.children].map((e) => e.className),
             box: [r.left, r.top, r.right, r.bottom].map(Math.round),
             scale: Math.round((r.width / card.offsetWidth) * 1000) / 1000,
             column: [c.left, c.top, c.right, c.bottom].map(Math.round) };)";

// Each chip's distance from its pin's point (0 where it covers it) and
// whether any two pins overlap.
constexpr const char* kReadChips = R"(
    const pins = [...document.querySelectorAll('#pins .pin')];
    const boxes = pins.map((p) => p.getBoundingClientRect());
    const far = pins.flatMap((p, i) => {
      const [dx = 0, dy = 0] = (p.style.translate || '').split(' ').map((v) => parseFloat(v) || 0);
      const x = (boxes[i].left + boxes[i].right) / 2 - dx;
      const y = (boxes[i].top + boxes[i].bottom) / 2 - dy;
      return [...p.querySelectorAll('.obj')].map((o) => {
        const r = o.getBoundingClientRect();
        return Math.hypot(Math.max(r.left - x, 0, x - r.right), Math.max(r.top - y, 0, y - r.bottom));
      });
    });
    const over = boxes.some((a, i) => boxes.slice(i + 1).some((b) =>
      Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
      Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5));
    return { chips: far.length, farthest: Math.round(Math.max(0, ...far) * 10) / 10, over,
             window: [innerWidth, innerHeight] };)";

// Every camp of the blue half and both crabs, marked shortly before 870.
constexpr const char* kMarkEveryCamp = R"(
    const marks = [['blueBlue', 300], ['blueRed', 300], ['blueGromp', 135], ['blueWolves', 135],
      ['blueRaptors', 135], ['blueKrugs', 135], ['scuttleTop', 150], ['scuttleBot', 150]]
      .map(([id, total]) => ['camp:' + id, { until: 860 + total, total }]);
    sessionStorage.setItem('overlay:marks', JSON.stringify({ at: 860, marks }));
    return true;)";

struct Size {
    int width, height;
    double scale;
};

void PrintTo(const Size& size, std::ostream* out) {
    *out << size.width << "x" << size.height << " at scale " << size.scale;
}

class OverlaySizes : public ProgramPages, public ::testing::WithParamInterface<Size> {
  protected:
    std::string name() const {
        const Size& size = GetParam();
        std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
        if (size.scale != 1) text += "-scale-" + std::to_string(size.scale).substr(0, 3);
        return text;
    }

    void save_shot(const std::string& what) {
        std::filesystem::create_directories(TARVO_SHOT_DIR);
        std::ofstream(std::filesystem::path(TARVO_SHOT_DIR) /
                          ("program-overlay-" + name() + "-" + what + ".png"),
                      std::ios::binary | std::ios::trunc)
            << program_->overlay_page().screenshot();
    }

    json card() { return program_->overlay_page().execute(kReadCard); }
};

static bool crosses(const json& a, const json& b) {
    return a[0].get<double>() < b[2].get<double>() && b[0].get<double>() < a[2].get<double>() &&
           a[1].get<double>() < b[3].get<double>() && b[1].get<double>() < a[3].get<double>();
}

TEST_P(OverlaySizes, TheCardHoldsStillWhileItsDataArrivesAndEveryChipStaysByItsPoint) {
    const Size size = GetParam();
    launch_.screen = {size.width, size.height};
    FakeLiveServer live;
    // The loading screen comes before the game answers.
    live.refuse();
    client_.phase("ChampSelect");
    open_client();
    start({{"openLive", false}, {"scale", size.scale}, {"alertSeconds", 0}});
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    WebDriver& overlay = program_->overlay_page();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute(
                       "return [innerWidth, innerHeight, "
                       "document.getElementById('mode').textContent];") ==
                   json::array({size.width, size.height, "Sin partida"});
        },
        20s))
        << overlay.execute("return [innerWidth, innerHeight];").dump();

    std::vector<std::pair<std::string, json>> seen;
    for (const auto& [stage, record] : lobby_stages()) {
        json sent = program_->main_page().await(
            "window.__SHELL__.event.emitTo('overlay', 'loading', args[0])", json::array({record}));
        ASSERT_TRUE(sent.contains("ok")) << sent.dump();
        const bool badged = record.contains("badges"), duel = record.contains("matchup"),
                   comp = record.contains("composition");
        ASSERT_TRUE(wait_until(
            [&] {
                json parts = card()["parts"];
                auto has = [&](const char* part) {
                    return std::find(parts.begin(), parts.end(), part) != parts.end();
                };
                return has("lteam ally") && has("lmatch") == duel && has("comp") == comp &&
                       (overlay.execute(
                            "return document.querySelectorAll('#loading-card .tag-grp').length;") ==
                        json(badged ? 10 : 0));
            },
            10s))
            << stage << ": " << card().dump();
        std::this_thread::sleep_for(300ms);  // the entrance is over, a frame drawn
        seen.emplace_back(stage, card());
        save_shot("card-" + std::to_string(seen.size()));
    }
    // The game answers: its column grows beside the card.
    live.snapshot(game_at(2));
    live.serve();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute("return document.querySelectorAll('#enemies .foe').length;") ==
                   json(5);
        },
        10s));
    std::this_thread::sleep_for(300ms);
    seen.emplace_back("game", card());
    save_shot("card-game");

    std::string table;
    for (const auto& [stage, view] : seen)
        table +=
            "  " + stage + ": box " + view["box"].dump() + " scale " + view["scale"].dump() + "\n";
    std::printf("%s card:\n%s", name().c_str(), table.c_str());
    const json& first = seen.front().second;
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        const json& view = seen[i].second;
        EXPECT_FALSE(view["hidden"].get<bool>()) << seen[i].first;
        EXPECT_EQ(view["box"][0], first["box"][0]) << seen[i].first << "\n" << table;
        EXPECT_EQ(view["box"][1], first["box"][1]) << seen[i].first << "\n" << table;
        EXPECT_EQ(view["box"][2], first["box"][2]) << seen[i].first << "\n" << table;
        EXPECT_NEAR(view["scale"].get<double>(), first["scale"].get<double>(), 0.005)
            << seen[i].first;
        EXPECT_LE(view["box"][3].get<int>(), size.height) << seen[i].first;
    }
    const json& last = seen[seen.size() - 2].second;
    const json& game = seen.back().second;
    EXPECT_FALSE(crosses(game["box"], game["column"])) << table << game["column"].dump();
    if (game["box"] != last["box"]) {
        EXPECT_TRUE(crosses(last["box"], game["column"])) << table;
    }

    // Every chip at once: the camps marked and the page drawn anew over a
    // game a quarter of an hour in.
    ASSERT_EQ(overlay.execute(kMarkEveryCamp), json(true));
    live.snapshot(game_at(870));
    overlay.navigate_refresh();
    json chips;
    ASSERT_TRUE(wait_until(
        [&] {
            try {
                chips = program_->overlay_page().execute(kReadChips);
                return chips["chips"] == json(19);
            } catch (const std::exception&) {
                return false;
            }
        },
        20s))
        << chips.dump();
    std::this_thread::sleep_for(1500ms);  // the next poll lays the pins out as it goes on
    chips = program_->overlay_page().execute(kReadChips);
    save_shot("every-chip");
    std::printf("%s farthest chip: %.1f px\n", name().c_str(), chips["farthest"].get<double>());
    EXPECT_EQ(chips["window"], json::array({size.width, size.height}));
    EXPECT_LE(chips["farthest"].get<double>(), 80 * size.scale + 1) << chips.dump();
    EXPECT_FALSE(chips["over"].get<bool>()) << chips.dump();
}

INSTANTIATE_TEST_SUITE_P(PlayersSizes, OverlaySizes,
                         ::testing::Values(Size{1280, 720, 1}, Size{1600, 900, 1.6}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             const Size& s = info.param;
                             return std::to_string(s.width) + "x" + std::to_string(s.height) +
                                    (s.scale != 1 ? "Scale" + std::to_string(int(s.scale * 10))
                                                  : "");
                         });

}  // namespace
}  // namespace tarvo::testing::gui
