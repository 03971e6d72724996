// The overlay's loading card and its demo game in the real program: a
// `loading` record from the main window shows the card and null hides it;
// the demo button starts and ends the demo; a real game's start sends the
// game's players to the card, which hides itself a few seconds in and comes
// back with the shortcut, and the demo over a running game gives the overlay
// back to that game when it ends. At the players' screen sizes, each row of
// the card stays where it was first drawn while the rest of its data comes.
#include <cmath>
#include <functional>
#include <thread>

#include "long_lobby.hpp"
#include "overlay_view.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

json player_row(const std::string& puuid, const std::string& name, int champion) {
    return {{"puuid", puuid},
            {"name", name},
            {"championId", champion},
            {"me", name == "Ana"},
            {"rank", "Oro II · 40 LP"},
            {"tier", "GOLD"},
            {"division", "II"},
            {"winrate", 52.5},
            {"games", 40},
            {"streak", false},
            {"newOnChamp", false}};
}

class OverlayCard : public ProgramPages {
  protected:
    CardView card() { return OverlayView(*program_).card(); }

    bool wait_for_card(const std::function<bool(const CardView&)>& ready,
                       std::chrono::milliseconds limit = 20s) {
        return wait_until([&] { return ready(card()); }, limit);
    }

    // Sends the overlay `loading` the way the main window does.
    void send_loading(const json& record) {
        json sent = program_->main_page().await(
            "window.__SHELL__.event.emitTo('overlay', 'loading', args[0])", json::array({record}));
        ASSERT_TRUE(sent.contains("ok")) << sent.dump();
    }

    // The `loading` shortcut's action, as the host sends it to the overlay.
    void send_hotkey(const std::string& action) {
        json sent = program_->main_page().await(
            "window.__SHELL__.event.emitTo('overlay', 'hotkey', args[0])", json::array({action}));
        ASSERT_TRUE(sent.contains("ok")) << sent.dump();
    }

    void click_demo() {
        program_->main_page().execute(
            "document.getElementById('overlay-demo').click(); return true;");
    }

    std::string describe() {
        CardView view = card();
        std::string text = std::string("card hidden: ") + (view.hidden ? "yes" : "no") + "\nrows:";
        for (const auto& name : view.names) text += " " + name;
        return text + "\nclock: " + view.clock + "\nmode: " + view.mode + "\n" + context();
    }
};

TEST_F(OverlayCard, ALoadingRecordShowsTheCardAndNullHidesIt) {
    start();
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return v.mode == "Sin partida"; }))
        << describe();
    EXPECT_TRUE(card().hidden);

    // The badges travel inside the JSON record as an object keyed by player id.
    json record = {
        {"allies", json::array({player_row("p-ana", "Ana", 103), player_row("p-duo", "Duo", 9)})},
        {"enemies", json::array({player_row("p-zed", "Zed", 238)})},
        {"myRole", "MIDDLE"},
        {"badges",
         {{"p-ana", {{"group", 0}, {"color", 0}, {"size", 2}, {"label", "Dúo"}, {"title", "Dúo"}}},
          {"p-duo",
           {{"group", 0}, {"color", 0}, {"size", 2}, {"label", "Dúo"}, {"title", "Dúo"}}}}}};
    send_loading(record);
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return !v.hidden; })) << describe();
    CardView shown = card();
    EXPECT_EQ(shown.names, (std::vector<std::string>{"Ana", "Duo", "Zed"}));
    EXPECT_EQ(shown.badges, (std::vector<std::string>{"Dúo", "Dúo"}));

    send_loading(nullptr);
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return v.hidden; })) << describe();
    // The shortcut finds no record to show.
    send_hotkey("loading");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(card().hidden);
}

TEST_F(OverlayCard, TheDemoButtonStartsAndEndsTheDemo) {
    start();
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return v.mode == "Sin partida"; }))
        << describe();
    EXPECT_FALSE(overlay_mapped());

    click_demo();
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << describe();
    ASSERT_TRUE(wait_for_card([](const CardView& v) {
        return v.mode.rfind("Demo", 0) == 0 && v.clock.rfind("10:", 0) == 0 && !v.hidden;
    })) << describe();
    CardView demo = card();
    ASSERT_EQ(demo.names.size(), 10u) << describe();
    EXPECT_EQ(demo.names.front(), "Tú");
    EXPECT_EQ(demo.badges, (std::vector<std::string>{"Dúo", "Dúo"}));
    // The demo's rivals and benchmark chips are drawn from its own game.
    json drawn = program_->overlay_page().execute(
        "return [document.querySelectorAll('#enemies .foe').length,"
        " document.querySelectorAll('#bench .bench-chip').length];");
    EXPECT_EQ(drawn, json::array({5, 2})) << describe();

    click_demo();
    ASSERT_TRUE(wait_for_card([](const CardView& v) {
        return v.hidden && v.mode == "Sin partida" && v.clock == "—";
    })) << describe();
}

TEST_F(OverlayCard, ARealGameStartFillsTheCardAndTheDemoGivesTheOverlayBack) {
    FakeLiveServer live;
    json me = {{"riotId", "Ana#LAN"},  {"riotIdGameName", "Ana"}, {"team", "ORDER"},
               {"position", "MIDDLE"}, {"championName", "Ahri"},  {"level", 1}};
    json rival = {{"riotId", "Zed#LAN"},  {"riotIdGameName", "Zed"}, {"team", "CHAOS"},
                  {"position", "MIDDLE"}, {"championName", "Zed"},   {"level", 1}};
    auto snapshot = [&](double t) {
        return json{{"activePlayer", {{"riotId", "Ana#LAN"}}},
                    {"allPlayers", json::array({me, rival})},
                    {"events", {{"Events", json::array()}}},
                    {"gameData", {{"gameTime", t}, {"mapNumber", 11}, {"gameMode", "CLASSIC"}}}};
    };
    live.snapshot(snapshot(2));
    json league = {{"tier", "GOLD"}, {"rank", "II"}, {"lp", 40},
                   {"wins", 10},     {"losses", 8},  {"winrate", 55.6}};
    json players = json::array({{{"puuid", "puuid-Ana#LAN"},
                                 {"teamId", 100},
                                 {"championId", 103},
                                 {"riotId", "Ana#LAN"},
                                 {"solo", league}},
                                {{"puuid", "puuid-Zed#LAN"},
                                 {"teamId", 200},
                                 {"championId", 238},
                                 {"riotId", "Zed#LAN"}}});
    Answer live_game;
    live_game.body = json{{"active", true}, {"queueId", 420}, {"players", players}}.dump();
    panel_.answer("/api/live", live_game);

    client_.phase("ChampSelect");
    open_client();
    start();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << describe();

    // The game starts: the main window sends the players, the card shows them.
    client_.phase("InProgress");
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return !v.hidden; }, 30s)) << describe();
    EXPECT_EQ(card().names, (std::vector<std::string>{"Ana", "Zed"}));
    EXPECT_EQ(card().clock, "0:02");
    // A few seconds into the game the card leaves by itself.
    live.snapshot(snapshot(8));
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return v.hidden && v.clock == "0:08"; }))
        << describe();
    // The shortcut brings it back.
    send_hotkey("loading");
    ASSERT_TRUE(wait_for_card([](const CardView& v) { return !v.hidden; })) << describe();

    // The demo over the running game draws its own game and card ...
    click_demo();
    ASSERT_TRUE(wait_for_card([](const CardView& v) {
        return v.mode.rfind("Demo", 0) == 0 && v.clock.rfind("10:", 0) == 0 && !v.hidden;
    })) << describe();
    EXPECT_EQ(card().names.front(), "Tú");
    // ... and when it ends the overlay draws the real game again, without a card.
    click_demo();
    ASSERT_TRUE(wait_for_card([](const CardView& v) {
        return v.mode.empty() && v.clock == "0:08" && v.hidden;
    })) << describe();
}

// The players' screens: the screen, the size setting, the desktop's scale
// (GDK_SCALE) and whether the lane duel comes (an ARAM game's never does).
struct Screen {
    int width, height;
    double scale;
    int gdk_scale;
    bool aram;
};

void PrintTo(const Screen& s, std::ostream* out) {
    *out << s.width << "x" << s.height << " size " << s.scale << " GDK_SCALE " << s.gdk_scale
         << (s.aram ? " ARAM" : "");
}

// The card where it rests once it has come in: each row's top, and what it
// shows of the stages (real badges, the lane duel, the composition).
constexpr const char* kReadRows = R"(
    const card = document.getElementById('loading-card');
    for (const animation of card.getAnimations()) animation.finish();
    return { hidden: card.hidden, window: [innerWidth, innerHeight],
             tops: [...card.querySelectorAll('.lrow')].map((r) => r.getBoundingClientRect().top),
             badges: card.querySelectorAll('.tag-grp').length,
             duel: !!card.querySelector(':scope > .lmatch'),
             composition: !!card.querySelector(':scope > .comp') };)";

class OverlayCardRows : public OverlayCard, public ::testing::WithParamInterface<Screen> {};

TEST_P(OverlayCardRows, EachRowStaysWhereItWasFirstDrawnWhileTheCardsDataArrives) {
    const Screen screen = GetParam();
    launch_.screen = {screen.width, screen.height};
    if (screen.gdk_scale != 1) launch_.env["GDK_SCALE"] = std::to_string(screen.gdk_scale);
    FakeLiveServer live;
    // The loading screen comes before the game answers.
    live.refuse();
    client_.phase("ChampSelect");
    open_client();
    start({{"openLive", false}, {"scale", screen.scale}});
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    const json window =
        json::array({screen.width / screen.gdk_scale, screen.height / screen.gdk_scale});
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return [innerWidth, innerHeight, "
                       "document.getElementById('mode').textContent];") ==
                   json::array({window[0], window[1], "Sin partida"});
        },
        20s))
        << program_->overlay_page().execute("return [innerWidth, innerHeight];").dump();

    std::vector<std::pair<std::string, json>> seen;
    for (const auto& [stage, record] : lobby_stages(screen.aram)) {
        send_loading(record);
        const bool badged = record.contains("badges"), comp = record.contains("composition");
        const bool duel = record.contains("matchup") && !record["matchup"].is_null();
        // A lane duel that comes as null changes nothing to wait for: the
        // composition's stage that follows shows what it left.
        if (record.contains("matchup") && !duel && !comp) continue;
        json view;
        ASSERT_TRUE(wait_until(
            [&] {
                view = program_->overlay_page().execute(kReadRows);
                return !view["hidden"].get<bool>() && view["badges"] == json(badged ? 10 : 0) &&
                       view["duel"] == json(duel) && view["composition"] == json(comp);
            },
            10s))
            << stage << ": " << view.dump();
        seen.emplace_back(stage, view);
    }
    std::string table;
    for (const auto& [stage, view] : seen) {
        table += "  " + stage + ":";
        for (const auto& top : view["tops"])
            table += " " + std::to_string(std::lround(top.get<double>()));
        table += "\n";
    }
    std::printf("row tops by stage:\n%s", table.c_str());
    const json& first = seen.front().second["tops"];
    ASSERT_EQ(first.size(), 10u) << table;
    for (const auto& [stage, view] : seen) {
        ASSERT_EQ(view["tops"].size(), first.size()) << stage << "\n" << table;
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_NEAR(view["tops"][i].get<double>(), first[i].get<double>(), 0.5)
                << "row " << i << " at the " << stage << "\n"
                << table;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PlayersScreens, OverlayCardRows,
    ::testing::Values(Screen{1280, 720, 1, 1, false}, Screen{1600, 900, 1.6, 1, false},
                      Screen{1920, 1080, 1, 1, false}, Screen{2560, 1440, 1, 1, false},
                      Screen{3440, 1440, 1, 1, false}, Screen{2560, 1440, 1, 2, false},
                      Screen{1280, 720, 1, 1, true}),
    [](const ::testing::TestParamInfo<Screen>& info) {
        const Screen& s = info.param;
        return std::to_string(s.width) + "x" + std::to_string(s.height) +
               (s.scale != 1 ? "Scale" + std::to_string(int(s.scale * 10)) : "") +
               (s.gdk_scale != 1 ? "Gdk" + std::to_string(s.gdk_scale) : "") +
               (s.aram ? "Aram" : "");
    });

}  // namespace
}  // namespace tarvo::testing::gui
