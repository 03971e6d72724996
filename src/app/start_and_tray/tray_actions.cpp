#include "app/start_and_tray/tray_actions.hpp"

namespace tarvo::app {

const std::vector<TrayEntry>& tray_entries() {
    static const std::vector<TrayEntry> entries = {
        {"open", "Abrir Tarvo"},
        {"overlay", "Mostrar u ocultar el overlay"},
        {"update", "Buscar actualizaciones"},
        {"quit", "Salir"},
    };
    return entries;
}

void on_tray_menu(const TrayHost& host, std::string_view id) {
    if (id == "open") {
        host.show_main_window();
        return;
    }
    host.emit("tray:" + std::string(id));
    // The pages get their chance to quit (or install an update) first; the
    // delayed exit ends the program whatever they do.
    if (id != "quit") return;
    start_delayed_exit(
        [host] {
            if (host.hand_off) host.hand_off->end_run();
            host.request_exit();
        },
        host.sleep);
}

void on_tray_activate(const TrayHost& host) { host.show_main_window(); }

}  // namespace tarvo::app
