// The look of both windows in the real program's WebKitGTK views: the
// computed styles of the table the Chromium suite is held to as well
// (tests/web/support/look-table.json, read by look-reader.js), the main
// window's widths, and the overlay over a composited desktop, where its
// empty parts leave the desktop as it was and its cards are blended over it.
// Screenshots go to the build folder for a person to look at; they are not
// compared pixel by pixel.
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_pages.hpp"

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

// A game at 9:50 on the Rift: the dragon, taken by the player at 5:00,
// returns in 10 s (a soon chip), the voidgrubs are up (alive), herald and
// baron wait; one rival is dead.
const json kGame = {
    {"activePlayer", {{"riotId", "Yo#LAN"}}},
    {"allPlayers", json::array({
                       {{"riotId", "Yo#LAN"},
                        {"riotIdGameName", "Yo"},
                        {"team", "ORDER"},
                        {"position", "MIDDLE"},
                        {"championName", "Ahri"},
                        {"level", 11},
                        {"scores", {{"creepScore", 80}}}},
                       {{"riotId", "Aliado#LAN"},
                        {"riotIdGameName", "Aliado"},
                        {"team", "ORDER"},
                        {"position", "TOP"},
                        {"championName", "Garen"},
                        {"level", 10}},
                       {{"riotId", "R1#LAN"},
                        {"riotIdGameName", "R1"},
                        {"team", "CHAOS"},
                        {"position", "TOP"},
                        {"championName", "Zed"},
                        {"level", 10},
                        {"isDead", true},
                        {"respawnTimer", 14.5}},
                       {{"riotId", "R2#LAN"},
                        {"riotIdGameName", "R2"},
                        {"team", "CHAOS"},
                        {"position", "JUNGLE"},
                        {"championName", "Fiddlesticks"},
                        {"level", 9}},
                   })},
    {"events",
     {{"Events", json::array({{{"EventName", "GameStart"}, {"EventTime", 0}},
                              {{"EventName", "DragonKill"},
                               {"EventTime", 300},
                               {"KillerName", "Yo"},
                               {"DragonType", "Fire"}}})}}},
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
    static const json& table() {
        static const json t = json::parse(read_file(TARVO_LOOK_TABLE));
        return t;
    }

    // The rows of `rows` that the page contradicts.
    static json mismatches(WebDriver& page, const json& rows) {
        static const std::string reader = read_file(TARVO_LOOK_READER);
        return page.execute("return (" + reader + ")(arguments[0]);", json::array({rows}));
    }

    // Points the page's families at the installed ones, as the Chromium
    // suite does, and answers whether text is drawn in the pinned sans
    // family (its metrics differ from the monospace fallback's).
    static bool pin_fonts(WebDriver& page) {
        json drawn = page.execute(R"(
            const root = document.documentElement.style;
            root.setProperty('--font-ui', '"DejaVu Sans"');
            root.setProperty('--font-mono', '"DejaVu Sans Mono"');
            const g = document.createElement('canvas').getContext('2d');
            const width = (font) => { g.font = font; return g.measureText('Selección de campeones').width; };
            return width('14px "DejaVu Sans", monospace') !== width('14px monospace');)");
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

}  // namespace
}  // namespace tarvo::testing::gui
