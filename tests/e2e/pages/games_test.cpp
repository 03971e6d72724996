// From the loading screen to the end of a game in the real program: the ten
// players drawn from the panel's live game, the overlay receiving each state
// of the teams record and null at the end, a step that answers after the
// game ended, and the summary of the game that just ended (after the panel
// first answers the previous match) with its score, or without one, and the
// recent-games strip.
#include <thread>
#include <tuple>
#include <vector>

#include "page_data.hpp"
#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

using namespace game_data;

class Games : public ProgramPages {
  protected:
    // The program against the fake panel (its images too), with the
    // overlay page recording every `loading` payload it receives.
    void start_game_pages() {
        panel_.static_data(static_data());
        client_.phase("Lobby");
        open_client();
        start({{"base", panel_.base()}, {"openLive", false}});
        wait_loaded(program_->overlay_page());
        json r = program_->overlay_page().await(
            "(window.__loading = [], __SHELL__.event.listen('loading', "
            "(e) => window.__loading.push(e.payload)).then(() => true))");
        ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
        ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    }

    json records() { return program_->overlay_page().execute("return window.__loading;"); }

    bool wait_for_records(std::size_t count, std::chrono::milliseconds limit = 30s) {
        return wait_until([&] { return records().size() >= count; }, limit);
    }

    json main_page(const std::string& script) { return program_->main_page().execute(script); }

    bool shown(const char* id) {
        return main_page(std::string("return !document.getElementById('") + id + "').hidden;") ==
               json(true);
    }

    // The phases of the real end of a game, each seen by a tick.
    void end_game() {
        for (const char* next : {"WaitingForStats", "PreEndOfGame", "EndOfGame"}) {
            client_.phase(next);
            ASSERT_TRUE(wait_for_pill(std::string("Ana#LAN · ") + next)) << context();
        }
    }
};

// The members the records of one game gain after the first: the matchup
// step's role and lane, the premade badges and the composition.
std::vector<std::string> added_members(const json& before, const json& after) {
    std::vector<std::string> added;
    for (const auto& [key, value] : after.items()) {
        if (!before.contains(key)) {
            added.push_back(key);
        } else {
            EXPECT_EQ(before[key], value) << key << " changed between two records";
        }
    }
    return added;
}

TEST_F(Games, TheLoadingScreenDrawsTenPlayersAndTheOverlayGetsEachStateThenNull) {
    panel_.games(game_tables());
    start_game_pages();
    client_.phase("InProgress");

    // Rows first, then the three later steps in the order they answer.
    ASSERT_TRUE(wait_for_records(4)) << records().dump() << "\n" << context();
    json got = records();
    ASSERT_TRUE(got[0].is_object()) << got.dump();
    EXPECT_EQ(got[0]["allies"].size(), 5u);
    EXPECT_EQ(got[0]["enemies"].size(), 5u);
    for (const char* later : {"myRole", "matchup", "badges", "composition"})
        EXPECT_FALSE(got[0].contains(later)) << later;
    // The role is known once the roles answer, before the matchup's own
    // answer: it rides with whichever record is drawn next.
    std::vector<std::vector<std::string>> steps;
    for (std::size_t i = 1; i < 4; ++i) {
        auto added = added_members(got[i - 1], got[i]);
        std::erase(added, "myRole");
        std::sort(added.begin(), added.end());
        steps.push_back(added);
        if (std::find(added.begin(), added.end(), "matchup") != added.end()) {
            EXPECT_TRUE(got[i].contains("myRole")) << got.dump();
        }
    }
    std::sort(steps.begin(), steps.end());
    EXPECT_EQ(steps,
              (std::vector<std::vector<std::string>>{{"badges"}, {"composition"}, {"matchup"}}))
        << got.dump();

    const json& last = got[3];
    EXPECT_EQ(last["allies"][0], json({{"puuid", kMe},
                                       {"name", "Ana"},
                                       {"championId", 103},
                                       {"spells", {4, 14}},
                                       {"me", true},
                                       {"rank", "Oro II · 40\u00a0LP"},
                                       {"tier", "GOLD"},
                                       {"division", "II"},
                                       {"queue", "Solo"},
                                       {"winrate", 60},
                                       {"games", 50},
                                       {"streak", true},
                                       {"mastery", 9999},
                                       {"newOnChamp", true}}));
    EXPECT_EQ(last["myRole"], "MIDDLE");
    EXPECT_EQ(last["matchup"], json({{"championId", 103},
                                     {"opponentId", 238},
                                     {"position", "MIDDLE"},
                                     {"games", 1234},
                                     {"wins", 685},
                                     {"winrate", 55.5}}));
    // Badges travel as a plain object keyed by player id.
    ASSERT_TRUE(last["badges"].is_object()) << last.dump();
    EXPECT_EQ(last["badges"].size(), 5u);
    EXPECT_EQ(last["badges"][kMe]["label"], "Dúo");
    EXPECT_EQ(last["badges"]["e1"]["label"], "Grupo de 3");
    EXPECT_FALSE(last["composition"]["ally"].is_null());
    EXPECT_FALSE(last["composition"]["enemy"].is_null());

    // The panel was asked for what the screen needs, under the panel's id.
    auto live = panel_.requests("/api/live");
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.front().query, "puuid=puuid-Ana%23LAN");
    auto roles = panel_.requests("/api/global/roles");
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0].query, "champions=103%2C64%2C266%2C22%2C412&smite=64");
    EXPECT_EQ(roles[1].query, "champions=238%2C104%2C86%2C222%2C99&smite=104");

    // The main window's screen, once everything has come.
    json screen = main_page(R"x(
        const rows = (id) => [...document.querySelectorAll('#' + id + ' > .player')].map((p) => [
          p.className,
          p.querySelector('.player-name').firstChild.textContent,
          p.querySelector('.emblem').className + ' ' + p.querySelector('.emblem-txt').textContent,
          p.querySelector('.player-rank').textContent,
          p.querySelector('.player-stats > div').textContent,
          [...p.querySelectorAll('.player-name .tag')].map((t) => t.textContent).join(','),
          p.querySelector('img.player-icon')?.title ?? null,
        ]);
        return {
          shown: !document.getElementById('loading').hidden,
          matchup: document.getElementById('loading-matchup').textContent,
          allies: rows('loading-allies'),
          enemies: rows('loading-enemies'),
          comp: document.querySelectorAll('#loading-comp .comp .comp-team').length,
        };)x");
    EXPECT_EQ(screen["shown"], true);
    EXPECT_EQ(screen["matchup"],
              "Tu línea (Mid) contra Zed: 55.5\u00a0% en 1,234 partidas de Esmeralda+");
    EXPECT_EQ(screen["allies"], json::parse(R"x([
        ["player me lane", "Ana", "emblem emb-gold II", "Oro II · 40\u00a0LP", "60.0\u00a0% ·\u00a050", "racha,nuevo,Dúo", "Ahri"],
        ["player", "Beto", "emblem emb-master ✦", "Maestro · 230\u00a0LP", "40.0\u00a0% ·\u00a025", "Dúo", "Lee Sin"],
        ["player", "Caro", "emblem emb-platinum IV", "Platino IV · 0\u00a0LP (Flex)", "—", "", "Aatrox"],
        ["player", "Bot", "emblem emb-none –", "Sin clasificar", "—", "", "Ashe"],
        ["player", "Oculto", "emblem emb-none –", "Sin clasificar", "—", "nuevo", "Thresh"]])x"));
    ASSERT_EQ(screen["enemies"].size(), 5u);
    EXPECT_EQ(
        screen["enemies"][0],
        json::parse(R"x(["player lane", "Zeta", "emblem emb-diamond I", "Diamante I · 75\u00a0LP",
                              "60.0\u00a0% ·\u00a0100", "Grupo de 3", "Zed"])x"));
    EXPECT_EQ(screen["comp"], 2);

    // Later ticks of the same game send nothing more.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(records().size(), 4u) << records().dump();

    // The game ends: the overlay gets null and the screen goes.
    client_.phase("WaitingForStats");
    ASSERT_TRUE(wait_for_records(5)) << context();
    EXPECT_TRUE(records()[4].is_null()) << records().dump();
    EXPECT_FALSE(shown("loading"));
    EXPECT_EQ(records().size(), 5u);
}

TEST_F(Games, ACompositionThatAnswersAfterTheGameEndedDrawsNothing) {
    panel_.games(game_tables());
    panel_.answer(
        "/api/composition",
        Answer{200, json({{"ally", kAllyProfile}, {"enemy", kEnemyProfile}}).dump(), {}, 6000});
    start_game_pages();
    client_.phase("InProgress");
    // Rows, matchup and badges; the composition is still on its way.
    ASSERT_TRUE(wait_for_records(3)) << context();
    ASSERT_TRUE(wait_until([&] { return !panel_.requests("/api/composition").empty(); }, 20s));
    auto asked = std::chrono::steady_clock::now();

    client_.phase("WaitingForStats");
    ASSERT_TRUE(wait_for_records(4)) << context();
    ASSERT_TRUE(records()[3].is_null()) << records().dump();
    // Well past the composition's answer.
    std::this_thread::sleep_until(asked + 10s);
    json got = records();
    EXPECT_EQ(got.size(), 4u) << got.dump();
    EXPECT_FALSE(shown("loading"));
    EXPECT_EQ(main_page("return document.getElementById('loading-comp').children.length;"), 0);
}

TEST_F(Games, TheRealEndOfAGameShowsItsSummaryOnceThePanelHasTheMatch) {
    panel_.finish_match(kMe, scored(summary("LA1_122", false, 1), 4.2, "weak"));
    // The panel answers the previous match once before this one reaches it.
    panel_.finish_match(kMe, scored(summary("LA1_123", true, 7), 7.4, "great"), 1);
    client_.league({{"end_of_game", {{"gameId", 123}}}});
    start_game_pages();
    // The strip of the first tick holds the previous game only.
    ASSERT_TRUE(wait_until([&] { return !main_page(kDrawnSummary)["recent"].is_null(); }, 20s))
        << context();
    EXPECT_EQ(main_page(kDrawnSummary)["recent"].size(), 1u);

    client_.phase("InProgress");
    ASSERT_TRUE(wait_for_pill("Ana#LAN · InProgress")) << context();
    end_game();

    ASSERT_TRUE(wait_until([&] { return panel_.requests("/api/postgame").size() == 1; }, 20s))
        << context();
    EXPECT_EQ(panel_.requests("/api/postgame")[0].query, "puuid=puuid-Ana%23LAN&matchId=LA1_123");
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(shown("postgame")) << "the previous match is not drawn";

    // The retry, 30 seconds later, finds the match.
    ASSERT_TRUE(wait_until([&] { return shown("postgame"); }, 60s)) << context();
    ASSERT_TRUE(wait_until(
        [&] {
            json s = main_page(kDrawnSummary);
            return s["score"][0] == json(false) && s["recent"].size() == 2;
        },
        20s))
        << main_page(kDrawnSummary).dump() << "\n"
        << context();
    EXPECT_EQ(panel_.requests("/api/postgame").size(), 2u);
    json drawn = main_page(kDrawnSummary);
    EXPECT_EQ(drawn, json::parse(R"x({
      "shown": true,
      "name": "Ahri Victoria",
      "line": "Mid · 7/2/9 · comparado con 15,234 partidas de Esmeralda+",
      "figures": ["CS al 15130media 130", "Oro al 1512,346 ▲media 6,000", "CS/min7.3 ▼media 7.5",
                  "Daño/min800 ▼media 900", "Visión20 ▼media 25"],
      "tips": ["Compra más visión"],
      "score": [false, "7.4Partidazo · impacto 0-10",
                ["Farm7.37.3 · media 7.5", "Visión3.520 · media 25"]],
      "recent": [["recent-game win", "Ahri · victoria · impacto 7.4 (Partidazo)"],
                 ["recent-game loss", "Ahri · derrota · impacto 4.2 (Floja)"]]
})x")) << drawn.dump();
    auto score = panel_.requests("/api/score");
    ASSERT_EQ(score.size(), 1u);
    EXPECT_EQ(score[0].query, "puuid=puuid-Ana%23LAN&matchId=LA1_123");
    EXPECT_FALSE(logged_starting("Resumen de la partida")) << context();
}

TEST_F(Games, AMatchWithoutAScoreShowsItsSummaryWithoutTheScoreBox) {
    panel_.finish_match(kMe, scored(summary("LA1_122", false, 1), 4.2, "weak"));
    panel_.finish_match(kMe, summary("LA1_123", true, 7));
    client_.league({{"end_of_game", {{"gameId", 123}}}});
    start_game_pages();
    client_.phase("InProgress");
    ASSERT_TRUE(wait_for_pill("Ana#LAN · InProgress")) << context();
    const auto strips = panel_.requests("/api/matches").size();
    end_game();

    ASSERT_TRUE(wait_until([&] { return shown("postgame"); }, 20s)) << context();
    // The score answers 404, and the strip is loaded again (forced).
    ASSERT_TRUE(wait_until(
        [&] {
            return panel_.requests("/api/score").size() == 1 &&
                   panel_.requests("/api/matches").size() == strips + 1;
        },
        20s))
        << context();
    std::this_thread::sleep_for(2s);
    json drawn = main_page(kDrawnSummary);
    EXPECT_EQ(drawn["name"], "Ahri Victoria");
    EXPECT_EQ(drawn["score"], json::parse(R"x([true, "", []])x")) << drawn.dump();
    EXPECT_EQ(main_page("return document.getElementById('postgame-score').children.length;"), 0);
    // Only graded games make the strip: the new one has no band.
    EXPECT_EQ(drawn["recent"],
              json::parse(R"x([["recent-game loss", "Ahri · derrota · impacto 4.2 (Floja)"]])x"))
        << drawn.dump();
    EXPECT_EQ(panel_.requests("/api/postgame").size(), 1u);
    EXPECT_FALSE(logged_starting("Resumen de la partida")) << context();
}

}  // namespace
}  // namespace tarvo::testing::gui
