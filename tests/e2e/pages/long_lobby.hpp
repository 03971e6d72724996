// The loading card's record with real-length texts, in the stages the main
// window sends it: the teams, the premade badges, the lane duel, the
// composition, each record holding what came before.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvo::testing::gui {

using nlohmann::json;

// Riot IDs of the full 16 characters, three badges a row, counts in the
// thousands.
inline const char* const kNames[] = {"ElReyDelAramLAN1", "Señorita Jungler", "xXSombraOscuraXx",
                                     "Maestro del Farm", "PanConQuesoYCafé", "LaBestiaDelNorte",
                                     "NoMeDejesSoloPls", "MMMMMMMMMMMMMMMM", "Capitán Barón 99",
                                     "TuPeorPesadilla1"};

inline json lobby_rows(int from) {
    json rows = json::array();
    for (int n = from; n < from + 5; ++n) {
        rows.push_back({{"puuid", "p-" + std::to_string(n)},
                        {"name", kNames[n]},
                        {"championId", 266 + n},
                        {"me", n == 0},
                        {"rank", "Esmeralda III · 77 LP"},
                        {"tier", "EMERALD"},
                        {"division", "III"},
                        {"winrate", 49.9 + n},
                        {"games", 1234 + 1111 * n},
                        {"streak", true},
                        {"newOnChamp", true}});
    }
    return rows;
}

// Each stage's record holds what came before it.
// In an ARAM game the lane duel comes as null.
inline std::vector<std::pair<std::string, json>> lobby_stages(bool aram = false) {
    json record = {{"allies", lobby_rows(0)}, {"enemies", lobby_rows(5)}};
    std::vector<std::pair<std::string, json>> stages{{"teams", record}};
    json badges = json::object();
    for (int n = 0; n < 10; ++n) {
        std::string label = n % 5 < 3 ? "Grupo de 3" : "Dúo";
        badges["p-" + std::to_string(n)] = {{"group", n % 5 < 3 ? n / 5 * 2 : n / 5 * 2 + 1},
                                            {"color", n / 5},
                                            {"size", n % 5 < 3 ? 3 : 2},
                                            {"label", label},
                                            {"title", label + ": 1,204 partidas juntos"}};
    }
    record["badges"] = badges;
    stages.emplace_back("badges", record);
    record["myRole"] = "UTILITY";
    record["matchup"] = aram ? json(nullptr) : json{{"championId", 266},     {"opponentId", 271},
                                                    {"position", "UTILITY"}, {"games", 12045},
                                                    {"wins", 6167},          {"winrate", 51.2}};
    stages.emplace_back("lane duel", record);
    json damage = json::array({{{"key", "physical"}, {"label", "Físico"}, {"pct", 62}},
                               {{"key", "magic"}, {"label", "Mágico"}, {"pct", 38}}});
    json side = {{"damage", damage},
                 {"meters", json::array()},
                 {"scaling", nullptr},
                 {"notes", json::array({"Poco daño a distancia", "Buen engage para pelear"})}};
    record["composition"] = {{"ally", side}, {"enemy", side}};
    stages.emplace_back("composition", record);
    return stages;
}

}  // namespace tarvo::testing::gui
