// The look of both windows in the real program's WebKitGTK views: the
// computed styles of the table the Chromium suite is held to as well
// (tests/web/support/look-table.json, read by look-reader.js), the main
// window's widths, and the overlay over a composited desktop, where its
// empty parts leave the desktop as it was and its cards are blended over it.
// The main window's live states (champion select after the lock, the
// loading screen, the post-game summary) and the overlay's demo with its
// loading card are driven by the same stateful fakes as the page suites.
// Screenshots go to the build folder for a person to look at; only where
// the overlay's content went are pixels compared, with the desktop and with
// a transparent window.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "page_data.hpp"
#include "program_pages.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path shot_dir() {
    const char* env = std::getenv("TARVO_SHOT_DIR");
    fs::path dir = env && *env ? fs::path(env) : fs::path(TARVO_SHOT_DIR);
    fs::create_directories(dir);
    return dir;
}

// A game at 9:50 on the Rift, its players with Riot IDs of real length: the
// dragon, taken by the player at 5:00, returns in 10 s (a soon chip), the
// voidgrubs are up (alive), herald and baron wait, the red bottom inhibitor
// (at the minimap's right edge) is down; one rival is dead.
const json kGame = {
    {"activePlayer", {{"riotId", "ElReyDelAramLAN1#LAN"}}},
    {"allPlayers", json::array({
                       {{"riotId", "ElReyDelAramLAN1#LAN"},
                        {"riotIdGameName", "ElReyDelAramLAN1"},
                        {"team", "ORDER"},
                        {"position", "MIDDLE"},
                        {"championName", "Ahri"},
                        {"level", 11},
                        {"scores", {{"creepScore", 80}}}},
                       {{"riotId", "Señorita Jungler#LAN"},
                        {"riotIdGameName", "Señorita Jungler"},
                        {"team", "ORDER"},
                        {"position", "TOP"},
                        {"championName", "Garen"},
                        {"level", 10}},
                       {{"riotId", "xXSombraOscuraXx#LAN"},
                        {"riotIdGameName", "xXSombraOscuraXx"},
                        {"team", "CHAOS"},
                        {"position", "TOP"},
                        {"championName", "Zed"},
                        {"level", 10},
                        {"isDead", true},
                        {"respawnTimer", 14.5}},
                       {{"riotId", "LaBestiaDelNorte#LAN"},
                        {"riotIdGameName", "LaBestiaDelNorte"},
                        {"team", "CHAOS"},
                        {"position", "JUNGLE"},
                        {"championName", "Fiddlesticks"},
                        {"level", 9}},
                   })},
    {"events",
     {{"Events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0}},
                              {{"EventName", "DragonKill"},
                               {"EventTime", 300},
                               {"KillerName", "ElReyDelAramLAN1"},
                               {"DragonType", "Fire"}},
                              {{"EventName", "InhibKilled"},
                               {"EventTime", 574},
                               {"KillerName", "ElReyDelAramLAN1"},
                               {"InhibKilled", "Barracks_T2_R1"}}})}}},
    {"gameData", {{"gameMode", "CLASSIC"}, {"gameTime", 590.0}, {"mapNumber", 11}}},
};

const std::array<int, 3> kWallpaper = {90, 140, 200};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y, int margin) const {
        return x >= left - margin && x < right + margin && y >= top - margin && y < bottom + margin;
    }
};

class Look : public ProgramPages {
  protected:
    Look() { launch_.env["FONTCONFIG_FILE"] = TARVO_LOOK_FONTS; }

    // Sends the overlay a loading card of one ally alone (a few lines) and
    // waits until it shows.
    void show_one_row_card(int champion_id) {
        json shown = program_->main_page().await(
            "__SHELL__.event.emitTo('overlay', 'loading', {allies: [{puuid: 'p-0', name: 'Solo', "
            "championId: " +
            std::to_string(champion_id) + ", me: true}], enemies: []})");
        ASSERT_FALSE(shown.contains("rejected")) << shown.dump();
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->overlay_page().execute(
                           "return document.querySelectorAll('#loading-card .lrow').length === "
                           "1;") == json(true);
            },
            10s));
    }

    static const json& table() {
        static const json t = json::parse(read_file(TARVO_LOOK_TABLE));
        return t;
    }

    // The rows of `rows` that the page contradicts.
    static json mismatches(WebDriver& page, const json& rows) {
        static const std::string reader = read_file(TARVO_LOOK_READER);
        return page.execute("return (" + reader + ")(arguments[0]);", json::array({rows}));
    }

    // Whether the page's own families draw in the pinned fonts, which the
    // suite's font configuration (look-fonts.conf, given to every launch)
    // makes them from the first layout on: text in the page's sans family
    // measures as DejaVu Sans, and not as the monospace fallback.
    static bool pin_fonts(WebDriver& page) {
        json drawn = page.execute(R"(
            const g = document.createElement('canvas').getContext('2d');
            const width = (font) => { g.font = font; return g.measureText('Selección de campeones').width; };
            const ui = getComputedStyle(document.documentElement).getPropertyValue('--font-ui');
            return width('14px ' + ui) === width('14px "DejaVu Sans"') &&
              width('14px "DejaVu Sans", monospace') !== width('14px monospace');)");
        return drawn == json(true);
    }

    static void save_page_shot(WebDriver& page, const std::string& name) {
        std::ofstream(shot_dir() / (name + ".png"), std::ios::binary | std::ios::trunc)
            << page.screenshot();
    }

    void save_screen_shot(const std::string& name) {
        save_png(capture_screen(program_->display(), 0, 0, 1280, 1024),
                 (shot_dir() / (name + ".png")).string());
    }

    // Sizes the main window through the page's own window calls, and waits
    // until the page is laid out at that width.
    void resize_main(int width, int height) {
        WebDriver& main = program_->main_page();
        json done = main.await(
            "__SHELL__.window.getCurrentWindow().setSize(new __SHELL__.dpi.LogicalSize(args[0], "
            "args[1]))",
            json::array({width, height}));
        ASSERT_FALSE(done.contains("rejected")) << done.dump();
        ASSERT_TRUE(
            wait_until([&] { return main.execute("return innerWidth;") == json(width); }, 10s))
            << "width " << width;
        // Two frames, so a screenshot shows the page drawn at its new width
        // and not the last frame of the old one.
        json drawn = main.await(
            "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
            "done(true))))");
        ASSERT_EQ(drawn, json({{"ok", true}})) << drawn.dump();
        std::this_thread::sleep_for(200ms);
    }

    // What inside `selector` reaches past its sides (unless an ancestor
    // clips it), and whether the page scrolls sideways: a row whose layout
    // broke at a narrow width shows up here.
    static json spills(WebDriver& page, const std::string& selector) {
        return page.execute(R"(
            const root = document.querySelector(arguments[0]);
            const box = root.getBoundingClientRect();
            const clipped = (e) => {
              for (let p = e.parentElement; p && p !== root; p = p.parentElement)
                if (getComputedStyle(p).overflowX !== 'visible') return true;
              return false;
            };
            const out = [];
            for (const e of root.querySelectorAll('*')) {
              const r = e.getBoundingClientRect();
              if (!r.width || clipped(e)) continue;
              if (r.left < box.left - 0.5 || r.right > box.right + 0.5)
                out.push(`${e.tagName.toLowerCase()}.${e.className} [${Math.round(r.left)}, ${Math.round(r.right)}]` +
                         ` outside [${Math.round(box.left)}, ${Math.round(box.right)}]: ${e.textContent.slice(0, 40)}`);
            }
            const html = document.documentElement;
            if (html.scrollWidth !== html.clientWidth)
              out.push(`the page scrolls sideways: ${html.scrollWidth} > ${html.clientWidth}`);
            return out;)",
                            json::array({selector}));
    }

    // What a player reads that the layout cuts: among the elements matching
    // `selector`, those whose text is wider than their own box or that pass
    // the side of their row (`row`, the closest ancestor matching it).
    static json cut_texts(WebDriver& page, const std::string& selector, const std::string& row) {
        return page.execute(R"(
            const out = [];
            for (const e of document.querySelectorAll(arguments[0])) {
              const r = e.getBoundingClientRect(), box = e.closest(arguments[1]).getBoundingClientRect();
              if (e.scrollWidth > e.clientWidth + 0.5 || r.left < box.left - 0.5 || r.right > box.right + 0.5)
                out.push(`${e.className} "${e.textContent}" [${Math.round(r.left)}, ${Math.round(r.right)}]` +
                         ` in [${Math.round(box.left)}, ${Math.round(box.right)}]`);
            }
            return out;)",
                            json::array({selector, row}));
    }

    // Shots of the main window at the three widths, each with no spill out
    // of `selector`, and the status pill whole.
    void shoot_main_widths(
        const std::string& name, const std::string& selector,
        const std::function<void()>& also = [] {}) {
        WebDriver& main = program_->main_page();
        for (int width : {380, 460, 1120}) {
            SCOPED_TRACE(name + " at " + std::to_string(width));
            resize_main(width, 900);
            EXPECT_EQ(spills(main, selector), json::array());
            EXPECT_EQ(cut_texts(main, "#status", ".top"), json::array());
            also();
            save_page_shot(main, "program-" + name + "-" + std::to_string(width));
        }
    }

    static Box box_of(WebDriver& page, const std::string& selector) {
        json r = page.execute(
            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
            "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), "
            "Math.ceil(r.bottom)];",
            json::array({selector}));
        return Box{r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
    }
};

TEST_F(Look, MainWindowMatchesTheTableAndStacksItsGridsBelow560Px) {
    start();
    WebDriver& main = program_->main_page();
    ASSERT_TRUE(wait_for_pill("Cliente de LoL cerrado")) << context();
    EXPECT_EQ(mismatches(main, table()["main"]), json::array()) << context();
    ASSERT_TRUE(pin_fonts(main)) << "DejaVu Sans is not installed";

    for (int width : {380, 460, 1120}) {
        SCOPED_TRACE("width " + std::to_string(width));
        resize_main(width, 900);
        json at = main.execute(R"(
            const loading = document.getElementById('loading');
            loading.hidden = false;
            const [a, b] = [...document.querySelectorAll('.teams > div')].map((e) => e.getBoundingClientRect());
            const tab = document.getElementById('tab-game').getBoundingClientRect();
            const out = {
              first: [a.left, a.top, a.bottom], second: [b.left, b.top],
              tab: [tab.left, tab.width], client: document.documentElement.clientWidth,
              scroll: document.documentElement.scrollWidth,
            };
            loading.hidden = true;
            return out;)");
        double first_left = at["first"][0], first_top = at["first"][1],
               first_bottom = at["first"][2];
        double second_left = at["second"][0], second_top = at["second"][1];
        if (width < 560) {
            EXPECT_NEAR(second_left, first_left, 0.75) << "the teams in one column";
            EXPECT_GE(second_top, first_bottom - 0.5) << "the rivals under the allies";
        } else {
            EXPECT_GT(second_left, first_left + 100) << "the teams side by side";
            EXPECT_NEAR(second_top, first_top, 0.75);
            double left = at["tab"][0], tab_width = at["tab"][1], client = at["client"];
            EXPECT_NEAR(tab_width, 820, 0.75) << "the game tab stays 820 px wide";
            EXPECT_NEAR(left, client - left - tab_width, 0.75) << "and centred";
        }
        EXPECT_EQ(at["scroll"], at["client"]) << "no sideways scrolling";

        // The first-run steps, however their text wraps: every button clear
        // of the others (the calibration's and "Listo" above all), and each
        // step's button inside its own row.
        json setup = main.execute(R"(
            const rect = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
            return {
              shown: !document.getElementById('setup').hidden,
              buttons: [...document.querySelectorAll('#setup button')].map((b) => [b.textContent, rect(b)]),
              steps: [...document.querySelectorAll('#setup-steps li')].filter((li) => li.querySelector('button'))
                .map((li) => [rect(li.querySelector('button')), rect(li)]),
            };)");
        ASSERT_EQ(setup["shown"], true) << context();
        ASSERT_GE(setup["buttons"].size(), 2u) << setup.dump();
        auto overlap = [](const json& a, const json& b) {
            return a[0].get<double>() < b[2].get<double>() - 0.5 &&
                   b[0].get<double>() < a[2].get<double>() - 0.5 &&
                   a[1].get<double>() < b[3].get<double>() - 0.5 &&
                   b[1].get<double>() < a[3].get<double>() - 0.5;
        };
        const json& buttons = setup["buttons"];
        for (std::size_t i = 0; i < buttons.size(); ++i)
            for (std::size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(overlap(buttons[i][1], buttons[j][1]))
                    << buttons[i].dump() << " overlaps " << buttons[j].dump();
        for (const auto& step : setup["steps"]) {
            const json &button = step[0], &row = step[1];
            EXPECT_GE(button[1].get<double>(), row[1].get<double>() - 0.5) << step.dump();
            EXPECT_LE(button[3].get<double>(), row[3].get<double>() + 0.5) << step.dump();
        }

        save_page_shot(main, "program-main-" + std::to_string(width));
        main.execute("document.querySelectorAll('details').forEach((d) => (d.open = true));");
        save_page_shot(main, "program-main-" + std::to_string(width) + "-settings");
        main.execute("document.querySelectorAll('details').forEach((d) => (d.open = false));");
    }
}

TEST_F(Look, OverlayOverACompositedDesktopLeavesItAsItWasAndBlendsItsCards) {
    launch_.compositor = true;
    FakeLiveServer live;
    live.snapshot(kGame);
    client_.phase("ChampSelect");
    open_client();
    // The main window stays as it is when the game starts (no live page of
    // the panel in the profile tab), so the screen around the overlay does.
    start({{"openLive", false}});
    const std::string& display = program_->display();
    set_desktop_colour(display, kWallpaper);
    ASSERT_TRUE(wait_for_pill("Ana#LAN · ChampSelect", 30s)) << context();
    ASSERT_FALSE(overlay_mapped());

    auto main_window = find_windows(display, kMainTitle);
    ASSERT_FALSE(main_window.empty());
    Box main_box{main_window.front().x, main_window.front().y,
                 main_window.front().x + main_window.front().width,
                 main_window.front().y + main_window.front().height};
    // The desktop is drawn by the compositing manager: its colour reaches
    // the screen outside the main window.
    ASSERT_TRUE(wait_until(
        [&] {
            auto screen = capture_screen(display, 0, 0, 1280, 1024);
            return screen.at(1270, 10) == kWallpaper && screen.at(1270, 1014) == kWallpaper;
        },
        10s));
    ScreenImage before = capture_screen(display, 0, 0, 1280, 1024);

    client_.phase("InProgress");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    auto overlay_window = find_windows(display, kOverlayTitle).front();
    EXPECT_EQ(overlay_window.depth, 32) << "an alpha channel to blend with";
    // One driver serves both pages: `overlay` holds until the main page is
    // driven again.
    WebDriver& overlay = program_->overlay_page();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute(
                       "return ['.obj.soon', '.obj.alive', '.obj.wait', '.foe.dead', "
                       "'.drake:not(.drake-empty)'].every((s) => document.querySelector(s));") ==
                   json(true);
        },
        20s))
        << overlay.execute("return document.body.innerHTML;").dump();

    EXPECT_EQ(mismatches(overlay, table()["overlay"]), json::array());
    // Both buff camps marked: their chips would sit on the dragon's and the
    // baron's; every chip stays apart from the others and inside the window.
    for (const char* camp : {"camp:ownBlue", "camp:ownRed"})
        program_->main_page().await(std::string("__SHELL__.event.emitTo('overlay', 'hotkey', '") +
                                    camp + "')");
    WebDriver& pins = program_->overlay_page();
    ASSERT_TRUE(wait_until(
        [&] {
            return pins.execute("return document.querySelectorAll('#pins .pin').length;") ==
                   json(5);
        },
        10s))
        << pins.execute("return document.getElementById('pins').textContent;").dump();
    std::this_thread::sleep_for(1500ms);  // the next poll lays the pins out as it goes on
    EXPECT_EQ(pins.execute(R"(
        const boxes = [...document.querySelectorAll('#pins .pin')].map((p) => p.getBoundingClientRect());
        const bad = [];
        boxes.forEach((a, i) => {
          if (a.left < 0 || a.top < 0 || a.right > innerWidth || a.bottom > innerHeight) bad.push(`outside ${i}`);
          boxes.slice(i + 1).forEach((b, k) => {
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) bad.push(`${i} on ${i + k + 1}`);
          });
        });
        return bad;)"),
              json::array());
    json fits = overlay.execute(R"(
        const r = document.body.getBoundingClientRect();
        return [r.width, r.height, innerWidth, innerHeight,
                document.documentElement.scrollWidth, document.documentElement.scrollHeight];)");
    EXPECT_EQ(fits,
              json::array({overlay_window.width, overlay_window.height, overlay_window.width,
                           overlay_window.height, overlay_window.width, overlay_window.height}))
        << "the page fills its window without scrolling";
    ASSERT_TRUE(pin_fonts(overlay));

    const int ox = overlay_window.x, oy = overlay_window.y;
    auto on_screen = [&](Box b) {
        return Box{b.left + ox, b.top + oy, b.right + ox, b.bottom + oy};
    };
    Box side = on_screen(box_of(overlay, "#side"));
    Box minimap = on_screen(box_of(overlay, "#minimap"));
    // A pixel of the column's own background: inside its padding, halfway
    // down. Its gradient runs from rgb(14, 22, 30) to rgb(6, 10, 14).
    const int px = side.left + 4, py = (side.top + side.bottom) / 2;
    auto blended = [&](const ScreenImage& screen, double alpha) {
        auto got = screen.at(px, py);
        const std::array<std::pair<int, int>, 3> card = {{{6, 14}, {10, 22}, {14, 30}}};
        for (int c = 0; c < 3; ++c) {
            double low = alpha * card[c].first + (1 - alpha) * kWallpaper[c] - 3;
            double high = alpha * card[c].second + (1 - alpha) * kWallpaper[c] + 3;
            if (got[c] < low || got[c] > high) return false;
        }
        return true;
    };

    ScreenImage after;
    ASSERT_TRUE(wait_until(
        [&] {
            after = capture_screen(display, 0, 0, 1280, 1024);
            return blended(after, 0.85);
        },
        10s))
        << "column pixel " << json(after.at(px, py)).dump() << " over " << json(kWallpaper).dump();
    save_screen_shot("program-overlay-1280x1024");
    save_page_shot(overlay, "program-overlay-page");

    // Everywhere but the column, the minimap's chips and the main window
    // below, the screen is what it was before the overlay came: no canvas,
    // dark or light, is painted behind the blocks.
    int changed = 0, not_wallpaper = 0;
    for (int y = 0; y < after.height; y += 2) {
        for (int x = 0; x < after.width; x += 2) {
            if (side.contains(x, y, 30) || minimap.contains(x, y, 60) || main_box.contains(x, y, 2))
                continue;
            if (after.at(x, y) != before.at(x, y)) ++changed;
            if (after.at(x, y) != kWallpaper) ++not_wallpaper;
        }
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(not_wallpaper, 0);

    // The opacity setting, changed in the main window, reaches the cards.
    program_->main_page().execute(
        "const o = document.getElementById('opacity'); o.value = '0.4';"
        "o.dispatchEvent(new Event('input'));");
    ASSERT_TRUE(wait_until(
        [&] {
            after = capture_screen(display, 0, 0, 1280, 1024);
            return blended(after, 0.4);
        },
        10s))
        << "column pixel " << json(after.at(px, py)).dump();
    save_screen_shot("program-overlay-opacity-40");

    program_->main_page().execute(
        "const o = document.getElementById('opacity'); o.value = '0.85';"
        "o.dispatchEvent(new Event('input'));"
        "document.getElementById('opt-compact').click();");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.body.classList.contains('compact');") == json(true);
        },
        10s))
        << program_->overlay_page().execute("return document.body.className;").dump() << " "
        << program_->main_page()
               .execute(
                   "return [document.getElementById('opt-compact').checked, "
                   "localStorage.getItem('settings')];")
               .dump();
    std::this_thread::sleep_for(1500ms);  // a rebuild and a composited frame
    save_screen_shot("program-overlay-compact");

    program_->main_page().execute("document.getElementById('opt-compact').click();");
    program_->main_page().await(
        "__SHELL__.event.emitTo('overlay', 'hotkey', 'overlay:interactive')");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.body.classList.contains('interactive') && "
                       "!document.body.classList.contains('compact');") == json(true);
        },
        10s));
    std::this_thread::sleep_for(1500ms);
    save_screen_shot("program-overlay-clickable");
}

// Champion select in the main window: the suggestions while the player
// hovers a champion, then the recommendation with its cards and counters
// after the lock.
TEST_F(Look, ChampionSelectWithSuggestionsAndARecommendationAfterTheLock) {
    using namespace draft_data;
    serve_draft(panel_);
    // Real-length texts: a Riot ID of 16 characters with a 5-character tag,
    // a long champion name among the suggestions, the skill order of a
    // whole game.
    json champions = kStatic;
    champions["champions"]["NunuWillump"] = {{"key", "20"}, {"name", "Nunu y Willump"}};
    panel_.static_data(champions);
    json suggestions = kSuggestions;
    suggestions["suggestions"].push_back(
        {{"championId", 20},
         {"reasons", {"Buena contra campeones de rango corto", "Fuerte en el parche"}},
         {"global", {{"tier", "B"}, {"games", 12345}, {"winrate", 51.2}}},
         {"own", {{"games", 0}, {"winrate", 0}}}});
    panel_.sequence("/api/global/suggest", {{200, suggestions}});
    json global = kGlobal;
    global["skills"]["order"] = "QWEQQRQWQWRWWEEREE";
    panel_.sequence("/api/global/build", {{200, global}});
    client_.league({{"summoner",
                     {{"gameName", "ElReyDeLaGrieta1"},
                      {"tagLine", "LAN12"},
                      {"summonerId", 1001},
                      {"accountId", 2001}}}});
    client_.phase("Lobby");
    open_client();
    start({{"onboarded", true}});
    WebDriver& main = program_->main_page();
    ASSERT_TRUE(wait_for_entry("Conectado como ElReyDeLaGrieta1#LAN12", 30s)) << context();
    ASSERT_TRUE(pin_fonts(main));
    client_.league({{"phase", "ChampSelect"}, {"draft", json::object()}});
    ASSERT_TRUE(wait_for_entry("Fase: Lobby → ChampSelect")) << context();

    client_.step({{"hover", 103}});
    ASSERT_TRUE(wait_until(
        [&] {
            return main.execute("return document.querySelectorAll('#champ .suggestion').length;") ==
                   json(3);
        },
        20s))
        << context();
    shoot_main_widths("main-suggestions", "#champ");

    // A rival locks before the player does, so the counters have a row for
    // this game.
    client_.step(json::array({{{"ban", 157}}, {{"enemy_lock", 238}}, {{"ally_pick", 99}}}));
    ASSERT_TRUE(wait_until([&] { return panel_.requests("/api/global/suggest").size() == 2; }, 20s))
        << context();
    client_.step({{"lock", true}});
    ASSERT_TRUE(wait_until(
        [&] {
            return main.execute(
                       "return [document.querySelectorAll('#champ button.option').length,"
                       " document.querySelectorAll('#champ .counter-row').length];") ==
                   json::array({5, 3});
        },
        20s))
        << context();
    // The skill order takes its own row: every step at least 14 px wide,
    // with its level and letter inside it.
    shoot_main_widths("main-recommendation", "#champ", [&] {
        json narrow = main.execute(
            "return [...document.querySelectorAll('#champ .skill')].map((s) => "
            "s.getBoundingClientRect().width).filter((w) => w < 14);");
        EXPECT_EQ(narrow, json::array());
        EXPECT_EQ(main.execute("return document.querySelectorAll('#champ .skill').length;"),
                  json(18));
        EXPECT_EQ(cut_texts(main, "#champ .skill > *", ".skill"), json::array());
        // The shot shows the build and its skill order.
        main.execute("document.querySelector('#champ .skills').scrollIntoView({block: 'center'});");
        std::this_thread::sleep_for(300ms);
    });

    // At 460 px the option cards keep their text on their card: none is
    // cut short of its foot, and the import button stays on the page.
    resize_main(460, 900);
    json cards = main.execute(R"(
        return [...document.querySelectorAll('#champ button.option')].map((b) => {
          const r = b.getBoundingClientRect(), foot = b.querySelector('.option-foot').getBoundingClientRect();
          return [foot.bottom <= r.bottom + 0.5, b.scrollWidth <= b.clientWidth];
        });)");
    for (const auto& card : cards) EXPECT_EQ(card, json::array({true, true})) << cards.dump();
    Box import = box_of(main, "#import");
    EXPECT_GT(import.right - import.left, 0);
    EXPECT_LE(import.right, 460);
}

// A game from its loading screen, with the ten players, the matchup and the
// compositions, to its summary with its score and the recent-games strip.
TEST_F(Look, TheLoadingScreenAndThePostGameSummary) {
    using namespace game_data;
    panel_.static_data(static_data());
    // The same game with the texts real games bring: 16-character Riot IDs,
    // win streaks, players new on their champion, thousands of games.
    json tables = game_tables();
    const std::array<const char*, 10> names = {
        "ElReyDeLaGrieta1", "MuchoTextoAquí16", "Wwwwwwwwwwwwwwww", "",
        "SoporteSinFlash1", "MMMMMMMMMMMMMMMM", "CazadorNocturno7", "TopDiffCadaDía16",
        "ADCqueNoFarmea99", "LuzDeLaMañana123"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        json& player = tables["live"]["players"][i];
        if (player.value("bot", false)) continue;
        player["riotId"] = std::string(names[i]) + "#LAN12";
        player["solo"] = league_entry("DIAMOND", "III", 75, 1650, 1350, i % 2 == 0);
        player["mastery"] = {{"points", i % 3 == 0 ? 4200 : 120000}};
    }
    panel_.games(tables);
    panel_.finish_match(kMe, scored(summary("LA1_122", false, 1), 4.2, "weak"));
    panel_.finish_match(kMe, scored(summary("LA1_123", true, 7), 7.4, "great"));
    client_.phase("Lobby");
    client_.league({{"end_of_game", {{"gameId", 123}}}});
    open_client();
    start({{"base", panel_.base()}, {"openLive", false}, {"onboarded", true}});
    WebDriver& main = program_->main_page();
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    ASSERT_TRUE(pin_fonts(main));

    client_.phase("InProgress");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->main_page().execute(R"(
                return !document.getElementById('loading').hidden &&
                  document.querySelectorAll('#loading .player').length === 10 &&
                  document.querySelectorAll('#loading-comp .comp .comp-team').length === 2 &&
                  document.getElementById('loading-matchup').textContent !== '';)") == json(true);
        },
        30s))
        << context();
    // Each row keeps its shape at every width: the name whole on one line
    // (two for a name wider than the whole line), the chips beside it or
    // under it on two lines at most, the rank on two lines at most; a
    // broken row would be taller.
    shoot_main_widths("main-loading", "#loading", [&] {
        json broken = main.execute(R"(
            return [...document.querySelectorAll('#loading .player')].map((p) => {
              const nick = p.querySelector('.player-nick');
              const line = parseFloat(getComputedStyle(nick).lineHeight);
              const tags = p.querySelector('.player-tags');
              const chips = tags ? tags.getBoundingClientRect().height / tags.firstElementChild.getBoundingClientRect().height : 0;
              return [nick.textContent, nick.getBoundingClientRect().height / line, chips,
                      p.querySelector('.player-rank').getBoundingClientRect().height / line];
            }).filter(([, name, chips, rank]) => name > 2.1 || chips > 2.5 || rank > 2.5);)");
        EXPECT_EQ(broken, json::array());
        // The names, the chips and the premade badges stay whole.
        EXPECT_EQ(cut_texts(main, "#loading .player-nick, #loading .tag", ".player-main"),
                  json::array());
    });

    for (const char* next : {"WaitingForStats", "PreEndOfGame", "EndOfGame"}) {
        client_.phase(next);
        ASSERT_TRUE(wait_for_pill(std::string("Ana#LAN · ") + next)) << context();
    }
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->main_page().execute(R"(
                const score = document.getElementById('postgame-score');
                return !document.getElementById('postgame').hidden && !score.hidden &&
                  score.querySelectorAll('.pg-part').length === 2 &&
                  document.querySelectorAll('#recent-strip .recent-game').length === 2;)") ==
                   json(true);
        },
        30s))
        << context();
    EXPECT_TRUE(main.execute("return document.getElementById('loading').hidden;") == json(true));
    shoot_main_widths("main-postgame", "#postgame");
    EXPECT_EQ(spills(main, "#recent"), json::array());
}

// The overlay's demo over a composited desktop, first with its loading card
// of ten rows and then, the card put away by its shortcut, without it.
TEST_F(Look, TheOverlayDemoWithItsLoadingCard) {
    launch_.compositor = true;
    start();
    set_desktop_colour(program_->display(), kWallpaper);
    program_->main_page().execute("document.getElementById('overlay-demo').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    WebDriver& overlay = program_->overlay_page();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute(
                       "return !document.getElementById('loading-card').hidden && "
                       "document.querySelectorAll('#loading-card .lrow').length === 10 && "
                       "document.getElementById('mode').textContent.startsWith('Demo');") ==
                   json(true);
        },
        20s))
        << overlay.execute("return document.body.innerHTML;").dump();
    ASSERT_TRUE(pin_fonts(overlay));
    std::this_thread::sleep_for(1500ms);  // a rebuild and a composited frame

    // The card's rows keep to the card, and the card to the window.
    EXPECT_EQ(spills(overlay, "#loading-card"), json::array());
    Box card = box_of(overlay, "#loading-card");
    json size = overlay.execute("return [innerWidth, innerHeight];");
    EXPECT_GE(card.left, 0);
    EXPECT_GE(card.top, 0);
    EXPECT_LE(card.right, size[0].get<int>());
    EXPECT_LE(card.bottom, size[1].get<int>());
    save_screen_shot("program-overlay-demo-loading-card");
    save_page_shot(overlay, "program-overlay-demo-loading-card-page");

    // A real lobby's card: Riot IDs of 16 characters, streaks, a group of
    // three and a duo, thousands of games; each row keeps to its column.
    program_->main_page().await(R"((() => {
        const names = ['ElReyDelAramLAN1', 'Señorita Jungler', 'xXSombraOscuraXx', 'Maestro del Farm', 'PanConQuesoYCafé',
                       'LaBestiaDelNorte', 'NoMeDejesSoloPls', 'ZorritoDeLaGriet', 'Capitán Barón 99', 'Tu Peor Pesadill'];
        const badge = (group, label) => ({ group, color: group, size: label === 'Dúo' ? 2 : 3, label, title: label });
        const rows = names.map((name, n) => ({
          puuid: 'p-' + n, name, championId: [266, 103, 238, 122, 64, 122, 103, 238, 266, 51][n], me: n === 0,
          rank: n % 3 ? 'Esmeralda III · 77 LP' : 'Gran Maestro · 1204 LP', tier: n % 3 ? 'EMERALD' : 'GRANDMASTER',
          division: n % 3 ? 'III' : null, winrate: [54.2, 100, 49.9, 61.3, 38.5, 50, 47.2, 66.7, 52.8, 45.1][n],
          games: [1234, 12345, 2850, 987, 10432, 4521, 3300, 1999, 14002, 2780][n], streak: n % 2 === 0, newOnChamp: n === 3,
        }));
        return __SHELL__.event.emitTo('overlay', 'loading', {
          allies: rows.slice(0, 5), enemies: rows.slice(5), myRole: 'TOP',
          matchup: { championId: 266, opponentId: 122, position: 'TOP', games: 12045, winrate: 51.2 },
          badges: { 'p-0': badge(0, 'Grupo de 3'), 'p-1': badge(0, 'Grupo de 3'), 'p-2': badge(0, 'Grupo de 3'),
                    'p-5': badge(1, 'Dúo'), 'p-6': badge(1, 'Dúo') },
        });
      })())");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.querySelector('#loading-card .lrow b').textContent;") ==
                   json("ElReyDelAramLAN1");
        },
        10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(spills(program_->overlay_page(), "#loading-card"), json::array());
    EXPECT_EQ(program_->overlay_page().execute(R"(
        const [ally, enemy] = [...document.querySelectorAll('#loading-card .lteam')].map((t) => t.getBoundingClientRect());
        return [...document.querySelectorAll('#loading-card .lteam.ally .lrow')].every((r) => r.getBoundingClientRect().right <= enemy.left) &&
          ally.right <= enemy.left;)"),
              json(true));
    save_screen_shot("program-overlay-loading-card-real-names");
    save_page_shot(program_->overlay_page(), "program-overlay-loading-card-real-names-page");

    program_->main_page().await("__SHELL__.event.emitTo('overlay', 'hotkey', 'loading')");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.getElementById('loading-card').hidden;") == json(true);
        },
        10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(spills(program_->overlay_page(), "#side"), json::array());
    save_screen_shot("program-overlay-demo");
}

// The ways the overlay reaches the screen: composited by the web engine
// through GL (as on a GPU, forced here by naming one), or painted without
// compositing (what the program does under a software GL, as this
// machine's), each with and without a compositing manager on the desktop
// (without one at the start, a GPU's program paints as well).
// Painted, the engine lays each update over the pixels it kept from the
// last one, so a vacated pixel is transparent again only because the page
// is drawn over a ground that the host leaves out.
struct PaintPath {
    const char* name;
    bool compositor;
    const char* renderer;  // the GL renderer the program is told it has; null: the probed one
};

const PaintPath kPaintPaths[] = {
    {"Composited", true, "Test GPU"},
    {"CompositedWithoutCompositingManager", false, "Test GPU"},
    {"Painted", true, nullptr},
    {"PaintedWithoutCompositingManager", false, nullptr},
};

void PrintTo(const PaintPath& path, std::ostream* out) { *out << path.name; }

// The overlay window's own pixels, alpha included (0xAARRGGBB,
// premultiplied): a transparent pixel is 0. Without a compositing manager
// the screen shows such a pixel black, so the window is where the test
// sees whether it is transparent there.
struct WindowPixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t at(int x, int y) const { return argb[std::size_t(y) * width + x]; }
};

WindowPixels read_window(const std::string& display, unsigned long id, int width, int height) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display);
    XImage* image = XGetImage(d, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    WindowPixels out;
    if (image) {
        out.width = width;
        out.height = height;
        out.argb.reserve(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.argb.push_back(std::uint32_t(XGetPixel(image, x, y)));
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    if (!image) throw std::runtime_error("cannot read the overlay window");
    return out;
}

class LookPaint : public Look, public ::testing::WithParamInterface<PaintPath> {
  protected:
    // A region the overlay's content left, in the window's pixels, and the
    // boxes still drawn, each with the margin its shadow or glow takes.
    struct Vacated {
        Box gone;
        std::vector<std::pair<Box, int>> kept;
        bool counts(int x, int y) const {
            if (!gone.contains(x, y, 30)) return false;
            return std::none_of(kept.begin(), kept.end(),
                                [&](const auto& k) { return k.first.contains(x, y, k.second); });
        }
    };

    // The pixels of `where` that are not clean once the change is on the
    // screen: in the window, seen (more than 2 of 255 in alpha); on the
    // screen (with a compositing manager), not the wallpaper within 2 in
    // each channel. Read again until clean or 10 s have passed, since the
    // engine and the compositing manager put a frame there when they get
    // to it. Empty when clean; else a count and the first few.
    std::string stains(const Vacated& where, const std::string& shot) {
        WebDriver& overlay = program_->overlay_page();
        json drawn = overlay.await(
            "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
            "done(true))))");
        if (drawn != json({{"ok", true}})) return "no frame: " + drawn.dump();
        std::string found;
        wait_until([&] { return (found = stains_now(where)).empty(); }, 10s);
        save_screen_shot(shot);
        return found;
    }

    std::string stains_now(const Vacated& where) {
        const std::string& display = program_->display();
        auto window = find_windows(display, kOverlayTitle).front();
        WindowPixels own = read_window(display, window.id, window.width, window.height);
        ScreenImage screen = capture_screen(display, 0, 0, 1280, 1024);
        int count = 0, counted = 0;
        std::ostringstream first;
        for (int y = 0; y < own.height; ++y) {
            for (int x = 0; x < own.width; ++x) {
                if (!where.counts(x, y)) continue;
                ++counted;
                std::string what;
                if (std::uint32_t pixel = own.at(x, y); pixel >> 24 > 2) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08x", pixel);
                    what = std::string(" window ") + hex;
                }
                const int sx = x + window.x, sy = y + window.y;
                if (GetParam().compositor && sx >= 0 && sy >= 0 && sx < screen.width &&
                    sy < screen.height) {
                    auto got = screen.at(sx, sy);
                    for (int c = 0; c < 3; ++c) {
                        if (std::abs(got[c] - kWallpaper[c]) > 2) {
                            what += " screen " + json(got).dump();
                            break;
                        }
                    }
                }
                if (!what.empty() && ++count <= 5)
                    first << " (" << x << ", " << y << ")" << what << ";";
            }
        }
        if (counted == 0) return "nothing left to look at";
        if (count == 0) return "";
        return std::to_string(count) + " stained of " + std::to_string(counted) + ":" + first.str();
    }
};

// The overlay's demo shows a shorter loading card, puts the card away and
// then shrinks its column to the compact look: in the next frame, on each
// way of drawing in the table, every pixel the long card, the card or the
// full column left is transparent again, and the desktop shows through it
// as it was.
TEST_P(LookPaint, TheOverlayLeavesNoPixelWhereItsContentWent) {
    launch_.compositor = GetParam().compositor;
    if (GetParam().renderer) launch_.env["TARVO_TEST_GL_RENDERER"] = GetParam().renderer;
    start();
    set_desktop_colour(program_->display(), kWallpaper);
    // Only the overlay over the desktop: the main window goes to the tray.
    json hidden = program_->main_page().await("__SHELL__.window.getCurrentWindow().hide()");
    ASSERT_FALSE(hidden.contains("rejected")) << hidden.dump();
    program_->main_page().execute("document.getElementById('overlay-demo').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
    WebDriver& overlay = program_->overlay_page();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute(
                       "return !document.getElementById('loading-card').hidden && "
                       "document.querySelectorAll('#loading-card .lrow').length === 10;") ==
                   json(true);
        },
        20s))
        << context();
    ASSERT_TRUE(pin_fonts(overlay));
    std::this_thread::sleep_for(1500ms);  // a rebuild and its frame
    const std::string path = GetParam().name;
    save_screen_shot("program-overlay-paint-" + path + "-card");

    Box card = box_of(overlay, "#loading-card");
    Box full = box_of(program_->overlay_page(), "#side");
    Box side = full;
    Box minimap = box_of(program_->overlay_page(), "#minimap");

    // One ally, no duel and no composition: a card of a few lines.
    ASSERT_NO_FATAL_FAILURE(show_one_row_card(266));
    Box shorter = box_of(program_->overlay_page(), "#loading-card");
    ASSERT_LT(shorter.bottom - shorter.top, card.bottom - card.top) << "the card shrank";
    EXPECT_EQ(stains({card, {{shorter, 30}, {side, 30}, {minimap, 60}}},
                     "program-overlay-paint-" + path + "-shorter-card"),
              "")
        << "where the long card was";

    program_->main_page().await("__SHELL__.event.emitTo('overlay', 'hotkey', 'loading')");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.getElementById('loading-card').hidden;") == json(true);
        },
        10s));
    side = box_of(program_->overlay_page(), "#side");
    minimap = box_of(program_->overlay_page(), "#minimap");
    EXPECT_EQ(stains({card, {{side, 30}, {minimap, 60}}},
                     "program-overlay-paint-" + path + "-card-hidden"),
              "")
        << "where the loading card was";

    program_->main_page().execute("document.getElementById('opt-compact').click(); return true;");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.body.classList.contains('compact');") == json(true);
        },
        10s));
    Box compact = box_of(program_->overlay_page(), "#side");
    ASSERT_LT(compact.bottom - compact.top, full.bottom - full.top) << "the column shrank";
    minimap = box_of(program_->overlay_page(), "#minimap");
    EXPECT_EQ(stains({full, {{compact, 30}, {minimap, 60}}},
                     "program-overlay-paint-" + path + "-compact"),
              "")
        << "where the full column was";
}

INSTANTIATE_TEST_SUITE_P(Paths, LookPaint, ::testing::ValuesIn(kPaintPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a compositing manager owns the display's selection.
bool compositing(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != 0;
    XCloseDisplay(d);
    return owned;
}

// Ends the compositing manager that owns the display's selection, as its
// crash would: the server closes its connection.
void end_compositing(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    if (Window owner = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)))
        XKillClient(d, owner);
    XSync(d, False);
    XCloseDisplay(d);
}

class LookShape : public Look {
  protected:
    // The overlay's demo with its loading card, over the wallpaper.
    void start_demo() {
        start();
        set_desktop_colour(program_->display(), kWallpaper);
        json hidden = program_->main_page().await("__SHELL__.window.getCurrentWindow().hide()");
        ASSERT_FALSE(hidden.contains("rejected")) << hidden.dump();
        program_->main_page().execute(
            "document.getElementById('overlay-demo').click(); return true;");
        ASSERT_TRUE(wait_until([&] { return overlay_mapped(); }, 20s)) << context();
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->overlay_page().execute(
                           "return !document.getElementById('loading-card').hidden && "
                           "document.querySelectorAll('#loading-card .lrow').length === 10;") ==
                       json(true);
            },
            20s))
            << context();
    }

    // What the screen shows inside the overlay's window: empty when every
    // pixel away from the page's boxes is the wallpaper (within 2 in each
    // channel) and the card's middle is not; read again until so or 10 s
    // have passed.
    std::string around_the_boxes(const std::string& shot) {
        const std::string& display = program_->display();
        std::string found;
        wait_until(
            [&] {
                Box card = box_of(program_->overlay_page(), "#loading-card");
                Box side = box_of(program_->overlay_page(), "#side");
                Box minimap = box_of(program_->overlay_page(), "#minimap");
                auto window = find_windows(display, kOverlayTitle).front();
                ScreenImage screen = capture_screen(display, 0, 0, 1280, 1024);
                auto wallpaper = [&](int x, int y) {
                    auto got = screen.at(x, y);
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(got[c] - kWallpaper[c]) > 2) return false;
                    return true;
                };
                int count = 0;
                std::ostringstream first;
                for (int y = 0; y < window.height; y += 2) {
                    for (int x = 0; x < window.width; x += 2) {
                        const int sx = x + window.x, sy = y + window.y;
                        if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height ||
                            card.contains(x, y, 30) || side.contains(x, y, 30) ||
                            minimap.contains(x, y, 60) || wallpaper(sx, sy))
                            continue;
                        if (++count <= 3)
                            first << " (" << x << ", " << y << ") " << json(screen.at(sx, sy));
                    }
                }
                const int mx = window.x + (card.left + card.right) / 2,
                          my = window.y + (card.top + card.bottom) / 2;
                found.clear();
                if (count) found = std::to_string(count) + " pixels hidden:" + first.str();
                if (wallpaper(mx, my)) found += " the card is not drawn";
                return found.empty();
            },
            10s);
        save_screen_shot(shot);
        return found;
    }
};

// Under openbox without a compositing manager, the desktop (the game, in a
// match) shows everywhere the overlay draws nothing, with its boxes drawn:
// when the compositing manager the program started under ends, when one
// starts again and when that one stops.
TEST_F(LookShape, WithoutACompositingManagerTheDesktopShowsAroundTheBoxes) {
    launch_.window_manager = true;
    launch_.compositor = true;
    ASSERT_NO_FATAL_FAILURE(start_demo());
    EXPECT_EQ(around_the_boxes("program-overlay-shape-composited"), "");

    end_compositing(program_->display());
    ASSERT_TRUE(wait_until([&] { return !compositing(program_->display()); }, 15s));
    EXPECT_EQ(around_the_boxes("program-overlay-shape-none"), "");

    auto manager = std::make_unique<Child>(
        std::vector<std::string>{"xcompmgr"},
        std::map<std::string, std::string>{{"DISPLAY", program_->display()}});
    ASSERT_TRUE(wait_until([&] { return compositing(program_->display()); }, 15s));
    EXPECT_EQ(around_the_boxes("program-overlay-shape-composited-again"), "");

    manager.reset();
    ASSERT_TRUE(wait_until([&] { return !compositing(program_->display()); }, 15s));
    // A change of the page after the manager went: the card, shorter.
    ASSERT_NO_FATAL_FAILURE(show_one_row_card(266));
    EXPECT_EQ(around_the_boxes("program-overlay-shape-none-again"), "");
}

// Composited through GL (a GPU's program under a compositing manager) and
// the compositing manager ends: the overlay cannot be cut to what it draws,
// so it goes from the screen whole, and the desktop shows there rather than
// black; it comes back with the next compositing manager.
TEST_F(LookShape, CompositedWhenTheCompositingManagerEndsTheDesktopShowsWhole) {
    launch_.compositor = true;
    launch_.env["TARVO_TEST_GL_RENDERER"] = "Test GPU";
    ASSERT_NO_FATAL_FAILURE(start_demo());
    // The main page's line on the overlay, null while none shows.
    const auto note = [&] {
        return program_->main_page().execute(R"(
            const off = document.getElementById('overlay-off');
            return off.hidden ? null : off.textContent;)");
    };
    const json kCutAway =
        "Overlay oculto: sin un gestor de composición, el overlay cubriría el "
        "juego de negro; vuelve cuando se inicie uno.";
    EXPECT_EQ(note(), json(nullptr));
    EXPECT_EQ(around_the_boxes("program-overlay-gl-composited"), "");
    end_compositing(program_->display());
    ASSERT_TRUE(wait_until([&] { return !compositing(program_->display()); }, 15s));
    const std::string& display = program_->display();
    int seen = 0;
    wait_until(
        [&] {
            auto window = find_windows(display, kOverlayTitle).front();
            ScreenImage screen = capture_screen(display, 0, 0, 1280, 1024);
            seen = 0;
            for (int y = std::max(0, window.y);
                 y < std::min(screen.height, window.y + window.height); y += 4)
                for (int x = std::max(0, window.x);
                     x < std::min(screen.width, window.x + window.width); x += 4) {
                    auto got = screen.at(x, y);
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(got[c] - kWallpaper[c]) > 2) {
                            ++seen;
                            break;
                        }
                }
            return seen == 0;
        },
        10s);
    save_screen_shot("program-overlay-gl-none");
    EXPECT_EQ(seen, 0) << "pixels of the overlay's window are not the desktop";
    EXPECT_TRUE(wait_until([&] { return note() == kCutAway; }, 10s)) << note().dump();

    auto manager = std::make_unique<Child>(
        std::vector<std::string>{"xcompmgr"},
        std::map<std::string, std::string>{{"DISPLAY", program_->display()}});
    ASSERT_TRUE(wait_until([&] { return compositing(program_->display()); }, 15s));
    EXPECT_EQ(around_the_boxes("program-overlay-gl-composited-again"), "");
    EXPECT_TRUE(wait_until([&] { return note() == json(nullptr); }, 10s)) << note().dump();
}

// A known page at a known opacity over a known desktop, as the test
// computes it: at 50 % a dark box of rgb(30, 20, 10) (a background) is
// premultiplied rgb(15, 10, 5) at alpha 128 in the window and that over the
// wallpaper on the screen; a light one of rgb(200, 100, 50) (what is drawn
// on a background: text, a bar) stays opaque, as composited; a picture all
// of the ground's colour rgb(1, 0, 1) is drawn like any other dark pixel,
// not left out.
TEST_F(LookShape, ThePaintedPathDrawsAKnownPageAtAKnownOpacityAsComputed) {
    launch_.compositor = true;
    ASSERT_NO_FATAL_FAILURE(start_demo());
    WebDriver& overlay = program_->overlay_page();
    json painted = overlay.await(R"((async () => {
        const box = (left, colour) => {
          const b = document.createElement('div');
          b.style.cssText = `position:fixed;left:${left}px;top:600px;width:60px;height:60px;` +
            `background:${colour};z-index:99`;
          document.body.append(b);
        };
        box(400, 'rgb(30,20,10)');
        box(600, 'rgb(200,100,50)');
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 32;
        const g = canvas.getContext('2d');
        g.fillStyle = 'rgb(1,0,1)';
        g.fillRect(0, 0, 32, 32);
        const face = document.createElement('img');
        face.style.cssText = 'position:fixed;left:500px;top:600px;width:32px;height:32px;z-index:99';
        face.src = canvas.toDataURL('image/png');
        await face.decode().catch(() => {});
        document.body.append(face);
        await __SHELL__.core.invoke('window_opacity', { opacity: 0.5 });
      })())");
    ASSERT_FALSE(painted.contains("rejected")) << painted.dump();
    ASSERT_TRUE(wait_until(
        [&] {
            return overlay.execute("return document.body.classList.contains('painted');") ==
                   json(true);
        },
        10s));

    const std::string& display = program_->display();
    std::string found;
    wait_until(
        [&] {
            auto window = find_windows(display, kOverlayTitle).front();
            WindowPixels own = read_window(display, window.id, window.width, window.height);
            ScreenImage screen = capture_screen(display, 0, 0, 1280, 1024);
            std::ostringstream out;
            // A box's pixel in the window and on the screen against the
            // colour at `alpha` over the wallpaper.
            auto expect = [&](const char* what, int x, int y, std::array<int, 3> colour,
                              int alpha) {
                const std::uint32_t pixel = own.at(x, y);
                if (std::abs(int(pixel >> 24) - alpha) > 1)
                    out << " " << what << " alpha " << (pixel >> 24);
                for (int c = 0; c < 3; ++c) {
                    const int got = int(pixel >> (16 - 8 * c) & 0xff);
                    if (std::abs(got - colour[c] * alpha / 255.0) > 1)
                        out << " " << what << " channel " << c << " " << got;
                    const double seen =
                        colour[c] * alpha / 255.0 + kWallpaper[c] * (1 - alpha / 255.0);
                    const int shown = screen.at(window.x + x, window.y + y)[c];
                    if (std::abs(shown - seen) > 2)
                        out << " " << what << " on the screen, channel " << c << " " << shown;
                }
            };
            expect("dark box", 430, 630, {30, 20, 10}, 128);  // 0.5 of 255, rounded
            expect("light box", 630, 630, {200, 100, 50}, 255);
            if (const int face = int(own.at(516, 616) >> 24); std::abs(face - 128) > 1)
                out << " picture alpha " << face;
            found = out.str();
            return found.empty();
        },
        10s);
    save_screen_shot("program-overlay-known-page");
    EXPECT_EQ(found, "");
}

// The overlay at the players' sizes, on both ways of drawing: after every
// change a game brings, the window shows what the same state drawn afresh
// (the window hidden and shown again) shows, within 2 in each channel
// outside the live clock and the timers. One row of each way walks the
// whole game (painted at 1920x1080, composited through this machine's
// software GL at the smallest size, to keep the suite's time); the others
// take the loading card through the stages the main window sends it in.
struct PlayerScreen {
    const char* name;
    ScreenSize screen;
    int gdk_scale;    // the desktop's scale (GDK_SCALE)
    double ui_scale;  // the overlay's scale setting
    bool composited;  // a GPU's renderer named; else this machine's software GL
    bool whole_game;  // the whole walk, or the staged loading card alone
};

const PlayerScreen kPlayerScreens[] = {
    {"PaintedAt1920x1080", {1920, 1080}, 1, 1.0, false, true},
    {"CompositedAt1280x720", {1280, 720}, 1, 1.0, true, true},
    {"PaintedAt1280x720", {1280, 720}, 1, 1.0, false, false},
    {"PaintedAt1600x900Scale1_6", {1600, 900}, 1, 1.6, false, false},
    {"PaintedAt2560x1440", {2560, 1440}, 1, 1.0, false, false},
    {"PaintedAt3440x1440", {3440, 1440}, 1, 1.0, false, false},
    {"PaintedAtGdkScale2", {2560, 1440}, 2, 1.0, false, false},
};

void PrintTo(const PlayerScreen& screen, std::ostream* out) { *out << screen.name; }

// A game with the texts real games bring: Riot IDs of 16 characters, the
// player's dragon at 5:00 back at 10:00, an inhibitor down at 9:34, one
// rival who dies at 10:40 and is back 25 s later. Its clock stands at 0:02,
// where the loading card shows; each step seeks it, and it runs only for
// the steady game, so that the window and its fresh draw show one state.
const std::array<const char*, 10> kLongNames = {
    "ElReyDelAramLAN1", "Señorita Jungler", "xXSombraOscuraXx", "Maestro del Farm",
    "PanConQuesoYCafé", "LaBestiaDelNorte", "NoMeDejesSoloPls", "ZorritoDeLaGriet",
    "Capitán Barón 99", "Tu Peor Pesadill"};

json long_text_game() {
    const std::array<const char*, 5> positions = {"TOP", "JUNGLE", "MIDDLE", "BOTTOM", "UTILITY"};
    const std::array<const char*, 10> champions = {"Garen",  "LeeSin", "Ahri", "Jinx",    "Thresh",
                                                   "Darius", "Vi",     "Zed",  "Caitlyn", "Leona"};
    json players = json::array();
    for (std::size_t i = 0; i < kLongNames.size(); ++i)
        players.push_back({{"riotId", std::string(kLongNames[i]) + "#LAN"},
                           {"team", i < 5 ? "ORDER" : "CHAOS"},
                           {"position", positions[i % 5]},
                           {"championName", champions[i]}});
    const std::string me = std::string(kLongNames[0]) + "#LAN";
    return {{"players", players},
            {"events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0}},
                                    {{"EventName", "DragonKill"},
                                     {"EventTime", 300},
                                     {"KillerName", kLongNames[0]},
                                     {"DragonType", "Fire"}},
                                    {{"EventName", "InhibKilled"},
                                     {"EventTime", 574},
                                     {"KillerName", kLongNames[0]},
                                     {"InhibKilled", "Barracks_T2_R1"}}})},
            {"deaths", json::array({{{"player", std::string(kLongNames[7]) + "#LAN"},
                                     {"at", 640},
                                     {"respawn", 25},
                                     {"killer", me}}})},
            {"clock", {{"at", 2}, {"paused", true}}}};
}

// The loading card's record as the main window sends it, stage by stage:
// the teams, then the premade badges, then the lane duel, then the
// compositions; each stage sends the whole record so far.
const char* kLoadingStage = R"((async (stage) => {
    const names = arguments[1];
    const badge = (group, label) => ({ group, color: group, size: label === 'Dúo' ? 2 : 3, label, title: label });
    const rows = names.map((name, n) => ({
      puuid: 'p-' + n, name, championId: [86, 64, 103, 222, 412, 122, 254, 238, 51, 89][n], me: n === 0,
      rank: n % 3 ? 'Esmeralda III · 77 LP' : 'Gran Maestro · 1204 LP', tier: n % 3 ? 'EMERALD' : 'GRANDMASTER',
      division: n % 3 ? 'III' : null, winrate: [54.2, 100, 49.9, 61.3, 38.5, 50, 47.2, 66.7, 52.8, 45.1][n],
      games: [1234, 12345, 2850, 987, 10432, 4521, 3300, 1999, 14002, 2780][n], streak: n % 2 === 0, newOnChamp: n === 3,
    }));
    const teams = { allies: rows.slice(0, 5), enemies: rows.slice(5) };
    if (stage >= 2)
      teams.badges = { 'p-0': badge(0, 'Grupo de 3'), 'p-1': badge(0, 'Grupo de 3'), 'p-2': badge(0, 'Grupo de 3'),
                       'p-5': badge(1, 'Dúo'), 'p-6': badge(1, 'Dúo') };
    if (stage >= 3) {
      teams.myRole = 'TOP';
      teams.matchup = { championId: 86, opponentId: 122, position: 'TOP', games: 12045, winrate: 51.2 };
    }
    if (stage >= 4) {
      const { compositionView } = await import('./insights.js');
      teams.composition = {
        ally: compositionView({ damage: { physical: 62, magic: 33, true: 5 }, frontline: 4, cc: 3, engage: 4, poke: 1,
                                scaling: 'medio', notes: ['Poco daño a distancia'] }),
        enemy: compositionView({ damage: { physical: 28, magic: 66, true: 6 }, frontline: 2, cc: 4, engage: 2, poke: 4,
                                 scaling: 'tardío', notes: ['Casi todo mágico: la armadura no ayuda'] }),
      };
    }
    await __SHELL__.event.emitTo('overlay', 'loading', teams);
    return true;
  })(arguments[0]))";

class LookFresh : public Look, public ::testing::WithParamInterface<PlayerScreen> {
  protected:
    void start_game() {
        const PlayerScreen& p = GetParam();
        launch_.compositor = true;
        launch_.screen = p.screen;
        if (p.composited) launch_.env["TARVO_TEST_GL_RENDERER"] = "Test GPU";
        if (p.gdk_scale != 1) launch_.env["GDK_SCALE"] = std::to_string(p.gdk_scale);
        live_.live(long_text_game());
        start({{"scale", p.ui_scale}, {"openLive", false}, {"onboarded", true}});
        set_desktop_colour(program_->display(), kWallpaper);
        WebDriver& main = program_->main_page();
        json hidden = main.await("__SHELL__.window.getCurrentWindow().hide()");
        ASSERT_FALSE(hidden.contains("rejected")) << hidden.dump();
        show_overlay(true);
        WebDriver& overlay = program_->overlay_page();
        ASSERT_TRUE(wait_until(
            [&] {
                return overlay.execute(
                           "return document.querySelectorAll('#enemies .foe').length === 5 && "
                           "!!document.querySelector('#pins .obj');") == json(true);
            },
            20s))
            << context();
    }

    void show_overlay(bool shown) {
        json done = program_->main_page().await(
            std::string("__SHELL__.webviewWindow.WebviewWindow.getByLabel('overlay').then((w) => "
                        "w.") +
            (shown ? "show" : "hide") + "())");
        ASSERT_FALSE(done.contains("rejected")) << done.dump();
        ASSERT_TRUE(wait_until([&] { return overlay_mapped() == shown; }, 10s));
    }

    // The overlay window's pixels once its page has drawn two frames and
    // the engine has put them in the window.
    WindowPixels settled_window() {
        json drawn = program_->overlay_page().await(
            "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => "
            "done(true))))");
        EXPECT_EQ(drawn, json({{"ok", true}})) << drawn.dump();
        // The engine puts the frame in the window when it gets to it: read
        // until two reads a moment apart agree.
        auto read = [&] {
            auto window = find_windows(program_->display(), kOverlayTitle).front();
            return read_window(program_->display(), window.id, window.width, window.height);
        };
        WindowPixels last = read();
        wait_until(
            [&] {
                std::this_thread::sleep_for(150ms);
                WindowPixels now = read();
                const bool same = now.argb == last.argb;
                last = std::move(now);
                return same;
            },
            5s);
        return last;
    }

    // What changes by itself between two draws of the same state, in the
    // window's pixels: the clock, the chips (their times, rings and the
    // soon halo) and the rivals' respawn seconds.
    std::vector<Box> live_parts() {
        json boxes = program_->overlay_page().execute(R"(
            const k = devicePixelRatio, m = 6;
            return [...document.querySelectorAll('#clock, #pins .obj, .respawn, .buff .time, .buff-bar')].map((e) => {
              const r = e.getBoundingClientRect();
              return [Math.floor((r.left - m) * k), Math.floor((r.top - m) * k), Math.ceil((r.right + m) * k), Math.ceil((r.bottom + m) * k)];
            });)");
        std::vector<Box> out;
        for (const auto& b : boxes)
            out.push_back(Box{b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()});
        return out;
    }

    // The window as it stands against the same state drawn afresh: empty
    // when every pixel is within 2 in each channel (alpha too) of the fresh
    // draw's but for the smoothing of edges, else the count and the first
    // few that are not.
    std::string against_fresh_draw(const std::string& step) {
        SCOPED_TRACE(step);
        const std::string shot =
            std::string("program-overlay-fresh-") + GetParam().name + "-" + step;
        WindowPixels now = settled_window();
        std::vector<Box> masked = live_parts();
        const ScreenSize& size = GetParam().screen;
        save_png(capture_screen(program_->display(), 0, 0, size.width, size.height),
                 (shot_dir() / (shot + ".png")).string());
        show_overlay(false);
        std::this_thread::sleep_for(300ms);
        show_overlay(true);
        WindowPixels fresh = settled_window();
        for (const Box& b : live_parts()) masked.push_back(b);
        if (fresh.width != now.width || fresh.height != now.height)
            return "the window changed size";
        auto channel = [](std::uint32_t pixel, int c) { return int(pixel >> (8 * c) & 0xff); };
        // Each pass of the engine's rasteriser smooths edges anew, and one
        // over a part of the window may give a pixel of a curved edge up to
        // about 20 levels more or less than one over the whole: where the
        // fresh draw has an edge (a channel spans more than 16 over the
        // pixel and the next ones), 32 is allowed.
        auto allowed = [&](int x, int y) {
            for (int c = 0; c < 4; ++c) {
                int low = 255, high = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && y + dy >= 0 && x + dx < now.width &&
                            y + dy < now.height) {
                            const int v = channel(fresh.at(x + dx, y + dy), c);
                            low = std::min(low, v);
                            high = std::max(high, v);
                        }
                if (high - low > 16) return 32;
            }
            return 2;
        };
        auto near = [&](int x, int y) {
            const std::uint32_t a = now.at(x, y), b = fresh.at(x, y);
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(channel(a, c) - channel(b, c)));
            return most <= 2 || most <= allowed(x, y);
        };
        int count = 0;
        std::ostringstream first;
        for (int y = 0; y < now.height; ++y) {
            for (int x = 0; x < now.width; ++x) {
                const std::uint32_t a = now.at(x, y), b = fresh.at(x, y);
                if (a == b || near(x, y) ||
                    std::any_of(masked.begin(), masked.end(),
                                [&](const Box& m) { return m.contains(x, y, 0); }))
                    continue;
                if (++count <= 5) {
                    char text[64];
                    std::snprintf(text, sizeof text, " (%d, %d) %08x fresh %08x;", x, y, a, b);
                    first << text;
                }
            }
        }
        if (count == 0) return "";
        save_png(capture_screen(program_->display(), 0, 0, size.width, size.height),
                 (shot_dir() / (shot + "-fresh.png")).string());
        return std::to_string(count) + " pixels differ:" + first.str();
    }

    // Sends the card's stage and waits until the card shows it.
    void loading_stage(int stage) {
        json names = json::array();
        for (const char* name : kLongNames) names.push_back(name);
        json sent = program_->main_page().execute_async(
            std::string("const done = arguments[arguments.length - 1];") + kLoadingStage +
                ".then(done, (e) => done(String(e)));",
            json::array({stage, names}));
        ASSERT_EQ(sent, json(true)) << sent.dump();
        const char* shown[] = {
            "", "return document.querySelectorAll('#loading-card .lrow').length === 10",
            "return !!document.querySelector('#loading-card .tag-grp')",
            "return !!document.querySelector('#loading-card .lmatch')",
            "return !!document.querySelector('#loading-card .comp')"};
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->overlay_page().execute(std::string(shown[stage]) +
                                                        " && !document.getElementById('loading-"
                                                        "card').hidden;") == json(true);
            },
            10s))
            << "stage " << stage;
        std::this_thread::sleep_for(300ms);  // the card's entrance
    }

    FakeLiveServer live_;
};

TEST_P(LookFresh, EveryFrameIsWhatAFreshDrawOfTheSameStateShows) {
    start_game();
    ASSERT_FALSE(HasFatalFailure());
    for (int stage = 1; stage <= 4; ++stage) {
        loading_stage(stage);
        ASSERT_FALSE(HasFatalFailure());
        if (GetParam().whole_game || stage == 4) {
            EXPECT_EQ(against_fresh_draw("card-" + std::to_string(stage)), "");
        }
    }
    if (!GetParam().whole_game) return;

    // A shorter card where the long one stood, then none.
    ASSERT_NO_FATAL_FAILURE(show_one_row_card(86));
    EXPECT_EQ(against_fresh_draw("card-shorter"), "");
    program_->main_page().await("__SHELL__.event.emitTo('overlay', 'hotkey', 'loading')");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.getElementById('loading-card').hidden;") == json(true);
        },
        10s));
    EXPECT_EQ(against_fresh_draw("card-hidden"), "");

    // Ten minutes in: the compact column and back; then a rival dies and
    // comes back, the clock seeking into his death and past it.
    live_.live({{"clock", {{"at", 600}}}});
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.getElementById('clock').textContent === '10:00';") ==
                   json(true);
        },
        10s));
    for (bool compact : {true, false}) {
        program_->main_page().execute(
            "document.getElementById('opt-compact').click(); return true;");
        ASSERT_TRUE(wait_until(
            [&] {
                return program_->overlay_page().execute(
                           "return document.body.classList.contains('compact');") == json(compact);
            },
            10s));
        EXPECT_EQ(against_fresh_draw(compact ? "compact" : "compact-and-back"), "");
    }

    live_.live({{"clock", {{"at", 645}}}});
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.querySelectorAll('#enemies .foe.dead').length === 1;") ==
                   json(true);
        },
        10s));
    EXPECT_EQ(against_fresh_draw("rival-dead"), "");
    live_.live({{"clock", {{"at", 670}}}});
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.querySelectorAll('#enemies .foe.dead').length === 0;") ==
                   json(true);
        },
        10s));
    EXPECT_EQ(against_fresh_draw("rival-back"), "");

    // Ten seconds of a steady game: ten draws of the clock and the timers.
    live_.live({{"clock", {{"paused", false}}}});
    std::this_thread::sleep_for(10s);
    live_.live({{"clock", {{"paused", true}}}});
    std::this_thread::sleep_for(1500ms);  // the last poll of the running clock
    EXPECT_EQ(against_fresh_draw("steady-10s"), "");
}

INSTANTIATE_TEST_SUITE_P(Players, LookFresh, ::testing::ValuesIn(kPlayerScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// A busy desktop, as a map full of detail: a tile of small cells of light,
// dark and saturated colours, the root window's background and the
// wallpaper a compositing manager draws.
void set_busy_desktop(const std::string& display) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) throw std::runtime_error("cannot open display " + display);
    Window root = DefaultRootWindow(d);
    const unsigned long colours[] = {0xf2f4f8, 0x101010, 0x3f7f2f, 0xc8b060, 0x6a3f20,
                                     0x2060d0, 0xe03030, 0x909090, 0x80e0f0};
    constexpr int kCell = 6, kCells = 8;
    Pixmap tile = XCreatePixmap(d, root, kCell * kCells, kCell * kCells,
                                unsigned(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, tile, 0, nullptr);
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            XSetForeground(d, gc, colours[(x * 5 + y * 3 + x * y) % std::size(colours)]);
            XFillRectangle(d, tile, gc, x * kCell, y * kCell, kCell, kCell);
        }
    XFreeGC(d, gc);
    XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&tile), 1);
    XSetWindowBackgroundPixmap(d, root, tile);
    XClearWindow(d, root);
    XSetCloseDownMode(d, RetainPermanent);
    XCloseDisplay(d);
}

// How clearly a text reads on the screen: the contrast ratio of its glyphs
// (the brightest tenth of its box, the overlay's text being light) against
// the pixels right around them (the median of the darker half).
double text_contrast(const ScreenImage& screen, const Box& box) {
    auto linear = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    std::vector<double> lum;
    for (int y = std::max(0, box.top); y < std::min(screen.height, box.bottom); ++y)
        for (int x = std::max(0, box.left); x < std::min(screen.width, box.right); ++x) {
            auto p = screen.at(x, y);
            lum.push_back(0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]));
        }
    if (lum.size() < 20) return 0;
    std::sort(lum.begin(), lum.end());
    double glyphs = 0;
    const std::size_t tenth = lum.size() / 10;
    for (std::size_t i = lum.size() - tenth; i < lum.size(); ++i) glyphs += lum[i];
    glyphs /= double(tenth);
    const double around = lum[lum.size() / 4];
    return (glyphs + 0.05) / (around + 0.05);
}

// The chips' times and the loading card's names read on the painted path
// at least as clearly as composited, at the lowest opacity the slider
// allows and at the default, over a snowy and a busy desktop.
TEST_F(LookShape, TextOnThePaintedPathReadsAsClearlyAsComposited) {
    // Each text's contrasts by desktop, opacity and kind of text.
    using Readings = std::map<std::string, std::vector<double>>;
    const char* texts[] = {"#pins .obj-time", "#loading-card .lname-top > b"};
    auto read_all = [&](bool composited) {
        launch_.compositor = true;
        launch_.env.erase("TARVO_TEST_GL_RENDERER");
        if (composited) launch_.env["TARVO_TEST_GL_RENDERER"] = "Test GPU";
        start_demo();
        Readings out;
        if (::testing::Test::HasFatalFailure()) return out;
        EXPECT_TRUE(wait_until(
            [&] {
                return program_->overlay_page().execute(
                           "return [...document.querySelectorAll('#pins .obj-time')].filter((e) "
                           "=> e.textContent.trim() && e.getBoundingClientRect().width > 0)"
                           ".length >= 5;") == json(true);
            },
            20s));
        EXPECT_TRUE(pin_fonts(program_->overlay_page()));
        EXPECT_EQ(
            program_->overlay_page().execute("return document.body.classList.contains('painted');"),
            json(!composited));
        // The screen shows the page as it stands (a chip where the page
        // has it) before anything is read: the first composited frames
        // come late.
        const std::array<int, 3> snow = {236, 242, 250};
        set_desktop_colour(program_->display(), snow);
        EXPECT_TRUE(wait_until(
            [&] {
                auto window = find_windows(program_->display(), kOverlayTitle).front();
                Box chip = box_of(program_->overlay_page(), "#pins .obj");
                auto got =
                    capture_screen(program_->display(), window.x + (chip.left + chip.right) / 2,
                                   window.y + (chip.top + chip.bottom) / 2, 1, 1)
                        .at(0, 0);
                return std::abs(got[0] - snow[0]) + std::abs(got[1] - snow[1]) +
                           std::abs(got[2] - snow[2]) >
                       30;
            },
            30s))
            << "the overlay's page is not on the screen";
        // Twice through, read the second time: the first composited frames
        // of a change may come late.
        for (int pass = 0; pass < 2; ++pass)
            for (const char* backdrop : {"snow", "busy"}) {
                const bool snowy = std::string(backdrop) == "snow";
                if (snowy)
                    set_desktop_colour(program_->display(), snow);
                else
                    set_busy_desktop(program_->display());
                auto window = find_windows(program_->display(), kOverlayTitle).front();
                auto on_screen = [&](Box b) {
                    return Box{b.left + window.x, b.top + window.y, b.right + window.x,
                               b.bottom + window.y};
                };
                Box card = on_screen(box_of(program_->overlay_page(), "#loading-card"));
                auto shot = [&] {
                    return capture_screen(program_->display(), card.left, card.top,
                                          card.right - card.left, card.bottom - card.top)
                        .rgb;
                };
                // Read until the card shows the same twice, and differs from
                // `from` where one is given.
                auto settled = [&](const std::vector<std::uint8_t>* from) {
                    std::vector<std::uint8_t> last = shot();
                    const bool held = wait_until(
                        [&] {
                            std::this_thread::sleep_for(200ms);
                            std::vector<std::uint8_t> now = shot();
                            const bool done = now == last && (!from || now != *from);
                            last = std::move(now);
                            return done;
                        },
                        10s);
                    return std::make_pair(held, last);
                };
                // The backdrop is on the screen (a bare pixel of the desktop
                // shows it, the whole screen being repainted at once) before
                // the opacity changes: the card then differs from how it
                // stood only once the overlay's own frame of the change has
                // come, which under load may be long after the page took it.
                const std::array<int, 3> bare =
                    snowy ? snow : std::array<int, 3>{0x20, 0x60, 0xd0};  // the tile's (8, 2)
                EXPECT_TRUE(wait_until(
                    [&] {
                        auto got = capture_screen(program_->display(), 8, 2, 1, 1).at(0, 0);
                        return got[0] == bare[0] && got[1] == bare[1] && got[2] == bare[2];
                    },
                    10s))
                    << backdrop << " is not on the screen";
                auto [backdrop_held, step_before] = settled(nullptr);
                EXPECT_TRUE(backdrop_held) << backdrop;
                for (const char* opacity : {"0.4", "0.85"}) {
                    program_->main_page().execute(std::string("const o = document.getElementById("
                                                              "'opacity'); o.value = '") +
                                                  opacity +
                                                  "'; o.dispatchEvent(new Event('input'));");
                    EXPECT_TRUE(wait_until(
                        [&] {
                            return program_->overlay_page().execute(
                                       "return document.documentElement.style.getPropertyValue('--"
                                       "alpha');") == json(opacity);
                        },
                        10s));
                    // The card shows the change (it differs from the card
                    // before it) and holds still.
                    auto [held, now] = settled(&step_before);
                    EXPECT_TRUE(held) << backdrop << " " << opacity;
                    step_before = std::move(now);
                    ScreenImage screen = capture_screen(program_->display(), 0, 0, 1280, 1024);
                    save_png(screen, (shot_dir() / (std::string("program-overlay-text-") +
                                                    (composited ? "composited-" : "painted-") +
                                                    backdrop + "-" + opacity + ".png"))
                                         .string());
                    if (pass == 0) continue;
                    for (const char* selector : texts) {
                        json boxes = program_->overlay_page().execute(
                            "return [...document.querySelectorAll(arguments[0])].filter((e) => "
                            "e.textContent.trim()).map((e) => { const r = "
                            "e.getBoundingClientRect(); "
                            "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), "
                            "Math.ceil(r.bottom)]; });",
                            json::array({selector}));
                        for (const auto& b : boxes) {
                            Box box = on_screen(Box{b[0].get<int>(), b[1].get<int>(),
                                                    b[2].get<int>(), b[3].get<int>()});
                            out[std::string(backdrop) + " " + opacity + " " + selector].push_back(
                                text_contrast(screen, box));
                        }
                    }
                }
            }
        return out;
    };
    Readings composited = read_all(true);
    ASSERT_FALSE(HasFatalFailure());
    program_.reset();
    Readings painted = read_all(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(painted.size(), composited.size());
    ASSERT_FALSE(painted.empty());
    // The least and the middle contrast of each kind of text (the chips'
    // times change with the clock, so the two runs need not show the same
    // number of them).
    auto least = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::ostringstream worse;
    for (const auto& [what, values] : painted) {
        ASSERT_TRUE(composited.count(what) && !values.empty() && !composited[what].empty()) << what;
        const double p[] = {least(values), middle(values)};
        const double c[] = {least(composited[what]), middle(composited[what])};
        std::printf("%s: least %.2f, middle %.2f painted; %.2f, %.2f composited\n", what.c_str(),
                    p[0], p[1], c[0], c[1]);
        // A little for the two rasterisers' smoothing of the same glyphs
        // and the composited frames' own spread between runs (up to about
        // 7 % here).
        for (int k = 0; k < 2; ++k)
            if (p[k] < c[k] * 0.9)
                worse << " " << what << (k ? " middle " : " least ") << p[k] << " against " << c[k]
                      << ";";
    }
    EXPECT_EQ(worse.str(), "");
}

// Bands of the host's draw that cannot be made (refused through the test
// hook, as a failed allocation would be): the rest of the draw is made, and
// the refused bands come in the next frame, so the window is again what a
// fresh draw shows.
class LookBands : public LookFresh {};

TEST_P(LookBands, ARefusedBandLeavesTheRestDrawnAndComesNext) {
    const fs::path refuse =
        fs::temp_directory_path() / ("tarvo-refuse-" + std::to_string(getpid()));
    launch_.env["TARVO_TEST_REFUSE_BANDS"] = refuse.string();
    start_game();
    ASSERT_FALSE(HasFatalFailure());
    loading_stage(1);
    ASSERT_FALSE(HasFatalFailure());
    // At the lowest opacity, where the chips keep more than the window: each
    // band is drawn with a margin, and a band's pixels do not depend on
    // where the bands fall.
    program_->main_page().execute(
        "const o = document.getElementById('opacity'); o.value = '0.4';"
        "o.dispatchEvent(new Event('input'));");
    ASSERT_TRUE(wait_until(
        [&] {
            return program_->overlay_page().execute(
                       "return document.documentElement.style.getPropertyValue('--alpha');") ==
                   json("0.4");
        },
        10s));
    show_overlay(false);
    std::ofstream(refuse) << 2;
    show_overlay(true);
    EXPECT_EQ(against_fresh_draw("refused-bands"), "");
    EXPECT_FALSE(fs::exists(refuse)) << "the bands were not asked for";
}

const PlayerScreen kBandScreens[] = {{"PaintedAt1280x720", {1280, 720}, 1, 1.0, false, false}};

INSTANTIATE_TEST_SUITE_P(Painted, LookBands, ::testing::ValuesIn(kBandScreens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo::testing::gui
