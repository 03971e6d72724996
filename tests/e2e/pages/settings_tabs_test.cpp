// The main window's settings and side tabs in the real program: a shortcut
// captured in the page moves the real X grab (and a combination another X
// client holds is reported), the first-run steps change and save the game's
// window mode through the League client and hand the calibration to the
// overlay, the profile tab frames the panel's page in a widened window, and
// the tier list loads each role from the panel.
#include <thread>

#include "program_pages.hpp"

namespace tarvo::testing::gui {
namespace {

using nlohmann::json;

const std::string kGameSettings = "/lol-game-settings/v1/game-settings";
const std::string kSave = "/lol-game-settings/v1/save";
const std::string kRegion = "/riotclient/region-locale";

// WebDriver's names of the modifier keys.
const std::string kControl = "\xEE\x80\x89";  // U+E009
const std::string kShift = "\xEE\x80\x88";    // U+E008
const std::string kEscape = "\xEE\x80\x8C";   // U+E00C
const std::string kF1 = "\xEE\x80\xB1";       // U+E031
const std::string kF5 = "\xEE\x80\xB5";       // U+E035

class SettingsTabs : public ProgramPages {
  protected:
    WebDriver& page() { return program_->main_page(); }

    json run(const std::string& body, const json& args = json::array()) {
        return page().execute(body, args);
    }

    // The helper's verdict on grabbing a combination for itself on the
    // program's display: 0 when it got the grab (and let it go), 3 when
    // another client holds it.
    int try_grab(const std::string& keysym, const std::string& modifiers) {
        Child child({TARVO_TEST_GRAB_KEY, keysym, modifiers}, {{"DISPLAY", program_->display()}});
        auto code = child.wait_exit(30s);
        return code ? *code : -1;
    }

    bool held(const std::string& keysym) { return try_grab(keysym, "ctrl,shift") == 3; }

    // The host runs the page's calls in the order they come, so once a call
    // of ours has answered, every `set_hotkeys` the page sent before it has
    // done its grabs: a probe after this cannot take a key from under it.
    void settle() {
        json r = page().await("__SHELL__.core.invoke('started_hidden')");
        ASSERT_TRUE(r.contains("ok")) << r.dump();
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        Child child(std::move(args), {{"DISPLAY", program_->display()}});
        ASSERT_EQ(child.wait_exit(30s), std::optional<int>(0));
    }

    // The texts of the hotkey rows' buttons, in table order.
    json keys() {
        return run(
            "return [...document.querySelectorAll('#hotkeys .key')].map((b) => "
            "b.textContent);");
    }

    void click_key(int row) {
        run("document.querySelectorAll('#hotkeys .key')[arguments[0]].click(); return true;",
            json::array({row}));
    }

    // Every `hotkey` payload a page receives, in window.__hotkeys.
    void listen(WebDriver& target, const std::string& event = "hotkey") {
        json r = target.await(
            "__SHELL__.event.listen(args[0], (e) => "
            "(window.__got = window.__got || []).push([args[0], e.payload]))"
            ".then(() => true)",
            json::array({event}));
        ASSERT_EQ(r, json({{"ok", true}})) << r.dump();
    }

    json got(WebDriver& target) { return target.execute("return window.__got || [];"); }

    json stored() {
        return json::parse(run("return localStorage.getItem('settings');").get<std::string>());
    }

    // Each first-run step: its class and its text without the mark.
    json steps() {
        return run(
            "if (document.getElementById('setup').hidden) return null;"
            "return [...document.querySelectorAll('#setup-steps > li')].map((li) => "
            "[li.className, [...li.childNodes].slice(1).filter((n) => n.nodeType === 3)"
            ".map((n) => n.textContent).join('').trim()]);");
    }

    void click_text(const std::string& text) {
        json r =
            run("const b = [...document.querySelectorAll('button')].find((b) => b.textContent === "
                "arguments[0]); if (!b) return false; b.click(); return true;",
                json::array({text}));
        ASSERT_EQ(r, json(true)) << text << "\n" << context();
    }

    std::optional<XWindowInfo> main_window() {
        auto windows = find_windows(program_->display(), kMainTitle);
        if (windows.empty()) return std::nullopt;
        return windows.front();
    }

    // The main window's size as the X server and as the page see it.
    bool window_is(int width, int height) {
        auto window = main_window();
        if (!window || window->width != width || window->height != height) return false;
        return run("return [innerWidth, innerHeight];") == json({width, height});
    }

    std::string window_size() {
        auto window = main_window();
        std::string x =
            window ? std::to_string(window->width) + "x" + std::to_string(window->height) : "none";
        return "X window " + x + ", page " + run("return [innerWidth, innerHeight];").dump();
    }
};

TEST_F(SettingsTabs, ACapturedShortcutMovesTheRealGrabAndEscapeBringsItBack) {
    start();
    // The rows are drawn in the step that registers the factory list.
    ASSERT_TRUE(wait_until([&] { return keys().size() == 5; }, 20s)) << context();
    EXPECT_EQ(keys(), json({"Ctrl+Shift+F1", "Ctrl+Shift+F2", "Ctrl+Shift+0", "Ctrl+Shift+L",
                            "Ctrl+Shift+9"}));
    settle();
    EXPECT_TRUE(held("F1"));
    EXPECT_TRUE(held("F2"));
    listen(page());
    listen(program_->overlay_page());

    // "Tu rojo" takes Ctrl+Shift+F1 away from "Tu azul". While the capture
    // waits, no shortcut holds its key.
    click_key(1);
    EXPECT_EQ(keys()[1], "Pulsa la combinación…");
    settle();
    EXPECT_FALSE(held("F1"));
    EXPECT_FALSE(held("F2"));
    EXPECT_FALSE(held("0"));
    page().press_keys({kControl, kShift, kF1});
    ASSERT_TRUE(wait_until([&] { return keys()[1] == "Ctrl+Shift+F1"; }, 10s)) << keys().dump();
    EXPECT_EQ(keys(), json({"—", "Ctrl+Shift+F1", "Ctrl+Shift+0", "Ctrl+Shift+L", "Ctrl+Shift+9"}));
    settle();
    EXPECT_TRUE(held("F1"));
    EXPECT_FALSE(held("F2"));
    EXPECT_TRUE(held("0"));
    EXPECT_EQ(stored()["hotkeys"]["camp:ownBlue"], "");
    EXPECT_EQ(stored()["hotkeys"]["camp:ownRed"], "Ctrl+Shift+F1");

    // A real press of the combination now reaches both pages as the new
    // action's hotkey.
    xdotool({"key", "ctrl+shift+F1"});
    const json red = json::array({json::array({"hotkey", "camp:ownRed"})});
    EXPECT_TRUE(
        wait_until([&] { return got(page()) == red && got(program_->overlay_page()) == red; }, 10s))
        << got(page()).dump() << " / " << got(program_->overlay_page()).dump();

    // Escape ends a capture without a change and registers the list again.
    click_key(2);
    settle();
    EXPECT_FALSE(held("0"));
    EXPECT_FALSE(held("F1"));
    page().press_keys({kEscape});
    ASSERT_TRUE(wait_until([&] { return keys()[2] == "Ctrl+Shift+0"; }, 10s)) << keys().dump();
    EXPECT_EQ(keys(), json({"—", "Ctrl+Shift+F1", "Ctrl+Shift+0", "Ctrl+Shift+L", "Ctrl+Shift+9"}));
    settle();
    EXPECT_TRUE(held("0"));
    EXPECT_TRUE(held("F1"));
    auto entries = log();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("Atajo", 0) == 0; }),
              0)
        << context();
}

TEST_F(SettingsTabs, ACombinationAnotherProgramHoldsIsLoggedAndStillShown) {
    start();
    ASSERT_TRUE(wait_until([&] { return keys().size() == 5; }, 20s)) << context();
    const std::string grab_log = program_->home() + "/grab.log";
    Child holder({TARVO_TEST_GRAB_KEY, "F5", "ctrl,shift", "hold"},
                 {{"DISPLAY", program_->display()}}, grab_log);
    ASSERT_TRUE(
        wait_until([&] { return read_text(grab_log).find("grabbed") != std::string::npos; }, 10s))
        << read_text(grab_log);
    listen(page());

    click_key(0);
    page().press_keys({kControl, kShift, kF5});
    const std::string prefix = "Atajo no registrado: Ctrl+Shift+F5: ";
    auto refused = [&] {
        auto entries = log();
        return std::count_if(entries.begin(), entries.end(), [&](const std::string& e) {
            return e.rfind(prefix, 0) == 0 && e.size() > prefix.size();
        });
    };
    ASSERT_TRUE(wait_until([&] { return refused() == 1; }, 10s)) << context();
    EXPECT_EQ(run("return document.querySelector('#log li').className;"), "bad");
    EXPECT_EQ(keys()[0], "Ctrl+Shift+F5");
    EXPECT_EQ(stored()["hotkeys"]["camp:ownBlue"], "Ctrl+Shift+F5");
    // The other shortcuts are registered again.
    settle();
    EXPECT_TRUE(held("F2"));

    // The key stays the other program's: the page hears nothing of it.
    xdotool({"key", "ctrl+shift+F5"});
    EXPECT_TRUE(
        wait_until([&] { return read_text(grab_log).find("press") != std::string::npos; }, 10s));
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(got(page()), json::array());
    EXPECT_EQ(refused(), 1);
}

TEST_F(SettingsTabs, FirstRunStepsSetBorderlessThroughTheClientAndHandOverTheCalibration) {
    client_.league({{"phase", "Lobby"},
                    {"region", "EUW"},
                    {"patch_error", {{"status", 500}, {"message", "settings locked"}}}});
    open_client();
    start({{"base", panel_.base()}});
    const json fullscreen = {
        "", "El juego está en pantalla completa: el overlay solo se ve en modo sin bordes"};
    ASSERT_TRUE(wait_until([&] { return steps().is_array() && steps()[1] == fullscreen; }, 30s))
        << steps().dump() << "\n"
        << context();
    EXPECT_EQ(steps()[0], json({"ok", "Cliente conectado como Ana#LAN (EUW)"}));
    EXPECT_TRUE(wait_for_entry(
        "Tu cliente es de EUW: perfil y partidas de tu región; builds y tier list, de LAN "
        "Esmeralda+"))
        << context();

    // The client refuses the change: its text is shown, nothing is saved.
    client_.clear();
    click_text("Poner sin bordes");
    ASSERT_TRUE(
        wait_for_entry("No se pudo cambiar el modo de ventana (cámbialo en Opciones › "
                       "Vídeo): 500: \"settings locked\""))
        << context();
    EXPECT_TRUE(wait_until([&] { return !client_.requests(kGameSettings).empty(); }, 10s));
    EXPECT_EQ(client_.requests(kSave).size(), 0u);
    json state = client_.league();
    EXPECT_EQ(state["game_settings"]["General"]["WindowMode"], 0);
    EXPECT_EQ(state["saves"], json::array());

    // Then it takes it: the change is merged, saved once, and read again.
    client_.league({{"patch_error", nullptr}});
    client_.clear();
    click_text("Poner sin bordes");
    ASSERT_TRUE(wait_until(
        [&] {
            return steps().is_array() &&
                   steps()[1] == json({"ok", "El juego está en modo sin bordes"});
        },
        10s))
        << steps().dump() << "\n"
        << context();
    EXPECT_TRUE(wait_for_entry("Modo sin bordes guardado: aplica en la siguiente partida"));
    std::vector<std::string> calls;
    for (const auto& r : client_.requests())
        if (r.path == kGameSettings || r.path == kSave || r.path == kRegion)
            calls.push_back(r.method + " " + r.path);
    EXPECT_EQ(calls, (std::vector<std::string>{"PATCH " + kGameSettings, "POST " + kSave,
                                               "GET " + kRegion, "GET " + kGameSettings}));
    auto patches = client_.requests(kGameSettings);
    ASSERT_FALSE(patches.empty());
    EXPECT_EQ(json::parse(patches.front().body), json({{"General", {{"WindowMode", 2}}}}));
    state = client_.league();
    const json merged = {{"General", {{"WindowMode", 2}, {"Width", 1920}, {"Height", 1080}}},
                         {"HUD", {{"MinimapScale", 1.5}}}};
    EXPECT_EQ(state["game_settings"], merged);
    EXPECT_EQ(state["saves"], json::array({merged}));

    // The calibration shows the overlay with its demo and clickable mode.
    // The driver serves one window at a time: each look at the overlay
    // switches to it.
    auto overlay = [&]() -> WebDriver& { return program_->overlay_page(); };
    listen(overlay(), "overlay:demo");
    listen(overlay(), "hotkey");
    click_text("Abrir la calibración");
    ASSERT_TRUE(
        wait_for_entry("Arrastra el cuadro sobre tu minimapa y pulsa Ctrl+Shift+0 al terminar"))
        << context();
    EXPECT_TRUE(wait_until([&] { return overlay_mapped(); }, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
            return got(overlay()) == json::array({json::array({"overlay:demo", nullptr}),
                                                  json::array({"hotkey", "overlay:interactive"})});
        },
        10s))
        << got(overlay()).dump();
    EXPECT_EQ(overlay().execute("return document.body.classList.contains('interactive');"),
              json(true));
    EXPECT_EQ(stored()["calibrated"], true);
    EXPECT_EQ(steps()[2], json({"ok", "Calibra el minimapa una vez:"}));

    // "Listo" closes the steps for good while the game is borderless.
    click_text("Listo");
    EXPECT_EQ(steps(), json(nullptr));
    EXPECT_EQ(stored()["onboarded"], true);
}

TEST_F(SettingsTabs, TheProfileTabFramesThePanelPageInAWidenedWindow) {
    client_.league({{"phase", "Lobby"}, {"region", "EUW"}});
    open_client();
    start({{"base", panel_.base() + "/"}});
    ASSERT_TRUE(wait_for_pill("Ana#LAN · Lobby", 30s)) << context();
    // The region is read once the player is known; the frame follows it.
    ASSERT_TRUE(wait_until([&] { return !client_.requests(kRegion).empty(); }, 10s));
    ASSERT_TRUE(wait_until([&] { return window_is(460, 760); }, 10s)) << window_size();

    auto frame_shows = [&](const std::string& address) {
        std::string last;
        bool shown = wait_until(
            [&] {
                // Switching to the window would leave the frame again.
                WebDriver& main = page();
                main.switch_to_frame(0);
                json where = main.execute(
                    "const e = document.getElementById('where'); return e ? e.textContent : null;");
                main.switch_to_parent_frame();
                last = where.is_string() ? where.get<std::string>() : where.dump();
                return last == address;
            },
            15s);
        EXPECT_TRUE(shown) << "the frame shows " << last << ", not " << address;
    };

    run("document.getElementById('tab-profile-btn').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return window_is(1120, 820); }, 10s)) << window_size();
    frame_shows(panel_.base() + "/#euw1/Ana%23LAN");
    EXPECT_FALSE(panel_.requests("/").empty());
    // The frame takes the window's whole width and the rest of its height.
    json box =
        run("const r = document.getElementById('profile-frame').getBoundingClientRect();"
            "return [r.width, r.bottom, r.height > 400];");
    EXPECT_EQ(box, json({1120, 820, true})) << box.dump();

    run("document.getElementById('tab-game-btn').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return window_is(460, 760); }, 10s)) << window_size();

    // The legal link opens the panel's privacy page in the profile tab.
    run("document.getElementById('legal-link').click(); return true;");
    ASSERT_TRUE(wait_until([&] { return window_is(1120, 820); }, 10s)) << window_size();
    frame_shows(panel_.base() + "/legal.html");
    // The link's own navigation was cancelled: the top page is still ours.
    EXPECT_EQ(run("return document.title;"), "Tarvo");
    EXPECT_FALSE(panel_.requests("/legal.html").empty());
}

TEST_F(SettingsTabs, TheTierListLoadsEachRoleFromThePanelAndOnlyTheNewestDraws) {
    auto entry = [](int id, const char* tier, double winrate, double pickrate, double banrate,
                    int games) {
        return json{{"championId", id},     {"tier", tier},       {"winrate", winrate},
                    {"pickrate", pickrate}, {"banrate", banrate}, {"games", games}};
    };
    panel_.global_status({{"matches", 1234567}});
    panel_.tierlist(
        "TOP",
        {{"patch", "14.1"},
         {"champions",
          {entry(103, "S", 52.4, 9.1, 12.5, 15230), entry(238, "B", 49.8, 6.2, 20.1, 8012)}}});
    panel_.tierlist("JUNGLE",
                    {{"patch", "14.1"}, {"champions", {entry(9, "A", 50, 3.3, 1.2, 2100)}}});
    panel_.tierlist("ARAM",
                    {{"patch", "14.2"}, {"champions", {entry(238, "C", 47.5, 2.2, 0, 123456)}}});
    start({{"base", panel_.base()}});

    auto table = [&] {
        return run(
            "return [...document.querySelectorAll('#tier-table > .tier-row')].map((row) => "
            "[row.title, ...[...row.children].map((c) => c.tagName === 'IMG' ? "
            "'img:' + c.title : c.textContent)]);");
    };
    auto status = [&] {
        return run("return document.getElementById('tier-status').textContent;").get<std::string>();
    };
    auto choose = [&](const std::string& role) {
        run("const s = document.getElementById('tier-role'); s.value = arguments[0];"
            "s.dispatchEvent(new Event('change')); return true;",
            json::array({role}));
    };
    const json rift_head = {"", "", "", "Campeón", "Victoria", "Elección", "Veto"};

    run("document.getElementById('tierlist').open = true; return true;");
    const json top = {
        rift_head,
        {"15,230 partidas", "S", "img:Ahri", "Ahri", "52.4\u00a0%", "9.1\u00a0%", "12.5\u00a0%"},
        {"8,012 partidas", "B", "img:Zed", "Zed", "49.8\u00a0%", "6.2\u00a0%", "20.1\u00a0%"}};
    ASSERT_TRUE(wait_until([&] { return table() == top; }, 15s)) << table().dump() << "\n"
                                                                 << status() << "\n"
                                                                 << context();
    EXPECT_EQ(status(), "Parche 14.1 · 1,234,567 partidas en total · 2 campeones con muestra");

    choose("JUNGLE");
    const json jungle = {rift_head,
                         {"2,100 partidas", "A", "img:Fiddlesticks", "Fiddlesticks", "50.0\u00a0%",
                          "3.3\u00a0%", "1.2\u00a0%"}};
    ASSERT_TRUE(wait_until([&] { return table() == jungle; }, 15s)) << table().dump();

    choose("ARAM");
    const json aram = {
        {"", "", "", "Campeón", "Victoria", "Elección", "Partidas"},
        {"123,456 partidas", "C", "img:Zed", "Zed", "47.5\u00a0%", "2.2\u00a0%", "123,456"}};
    ASSERT_TRUE(wait_until([&] { return table() == aram; }, 15s)) << table().dump();
    EXPECT_EQ(status(), "Parche 14.2 · 1,234,567 partidas en total · 1 campeones con muestra");

    // A slow answer for the role left behind never replaces the newer one.
    panel_.tierlist("TOP", {{"patch", "14.1"}, {"champions", {entry(103, "S", 1, 1, 1, 1)}}}, 200,
                    2500);
    choose("TOP");
    choose("JUNGLE");
    ASSERT_TRUE(wait_until([&] { return table() == jungle; }, 15s)) << table().dump();
    ASSERT_TRUE(
        wait_until([&] { return panel_.requests("/api/global/tierlist").size() == 5; }, 10s));
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(table(), jungle);

    // A role the panel has no list for: the status says so, the log says
    // why, the table stays.
    choose("BOTTOM");
    ASSERT_TRUE(wait_until(
        [&] {
            return status() ==
                   "Sin datos globales: el panel no respondió. Vuelve a abrir la lista en un rato.";
        },
        15s))
        << status();
    EXPECT_TRUE(wait_for_entry("Tier list: 400: \"bad position\"")) << context();
    EXPECT_EQ(table(), jungle);

    std::vector<std::string> queries;
    for (const auto& r : panel_.requests("/api/global/tierlist")) queries.push_back(r.query);
    EXPECT_EQ(queries,
              (std::vector<std::string>{"position=TOP&mode=rift", "position=JUNGLE&mode=rift",
                                        "mode=aram", "position=TOP&mode=rift",
                                        "position=JUNGLE&mode=rift", "position=BOTTOM&mode=rift"}));
    // The global totals never carry a platform.
    for (const auto& r : panel_.requests("/api/global/status")) EXPECT_EQ(r.query, "");
}

}  // namespace
}  // namespace tarvo::testing::gui
