#include "bridge/bridge.hpp"

#include <cstddef>

namespace tarvo::embedded {
extern const unsigned char riot_ca_pem[];
extern const std::size_t riot_ca_pem_size;
}  // namespace tarvo::embedded

namespace tarvo::bridge {

std::string_view riot_ca_pem() {
    return {reinterpret_cast<const char*>(embedded::riot_ca_pem), embedded::riot_ca_pem_size};
}

net::ClientSettings lcu_client_settings(std::string ca_pem) {
    net::ClientSettings settings;
    settings.total_timeout = std::chrono::seconds(3);
    settings.ca_pem = std::move(ca_pem);
    // Trust comes from the local interfaces' own authority alone, which signs
    // nothing else; the names in the client's and the game's certificates
    // are theirs to choose and need not be 127.0.0.1.
    settings.verify_host = false;
    settings.schemes = {"https"};
    settings.environment_proxy = false;
    settings.max_body_bytes = kLeagueAnswerLimit;
    return settings;
}

net::ClientSettings panel_client_settings() {
    net::ClientSettings settings;
    settings.total_timeout = std::chrono::seconds(15);
    settings.schemes = {"http", "https"};
    // The hosted panel may sit behind the user's proxy; local servers never.
    settings.environment_proxy = true;
    settings.max_body_bytes = kPanelAnswerLimit;
    return settings;
}

Result<std::unique_ptr<Bridge>> make_bridge(std::string lcu_ca_pem, net::Runtime& runtime) {
    if (lcu_ca_pem.empty()) {
        // An empty authority would mean the system's store: never for lcu.
        return fail("invalid certificate authority: empty");
    }
    auto lcu = net::HttpClient::create(lcu_client_settings(std::move(lcu_ca_pem)), runtime);
    if (!lcu) {
        return fail(lcu.error());
    }
    auto panel = net::HttpClient::create(panel_client_settings(), runtime);
    if (!panel) {
        return fail(panel.error());
    }
    return std::make_unique<Bridge>(std::move(lcu.value()), std::move(panel.value()));
}

}  // namespace tarvo::bridge
