#pragma once
// The fake update server (tests/support/fakes/update_server.py) over a folder of its
// own, and the files it serves: the update manifest and the installers,
// signed by the test (minisign). Every request's path goes to a log the test
// reads. Needs TARVO_UPDATE_SERVER, the fake's path, from the suite's build.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/gui.hpp"

namespace tarvo::testing::gui {

class UpdateSite {
  public:
    UpdateSite() {
        const std::string out = folder_.path() + "/server.out";
        std::filesystem::create_directory(root());
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"python3", TARVO_UPDATE_SERVER, "--root", root(), "--log",
                                     folder_.path() + "/requests"},
            std::map<std::string, std::string>{}, out);
        std::string text;
        if (!wait_until(
                [&] {
                    text = read_text(out);
                    return text.find('\n') != std::string::npos;
                },
                std::chrono::seconds(20)))
            throw std::runtime_error("the update server did not start");
        port_ = std::stoi(text);
    }

    std::string root() const { return folder_.path() + "/served"; }
    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    std::string endpoint() const { return url("latest.json"); }

    // An installer that writes the arguments it was started with to `marker`.
    std::string write_installer(const std::string& name, const std::string& marker) const {
        const std::string path = root() + "/" + name;
        write(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker + "'\n");
        chmod(path.c_str(), 0644);
        return path;
    }

    // Offers `version` with the installer `installer` (a file name under
    // root()) and its signature, in the manifest's form.
    void write_manifest(const std::string& version, const std::string& installer,
                        const std::string& signature) const {
        nlohmann::json manifest = {
            {"version", version},
            {"notes", "Notas de la versión " + version},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", url(installer)}, {"signature", signature}}},
              {"windows-x86_64", {{"url", url("other.exe")}, {"signature", signature}}}}}};
        write(root() + "/latest.json", manifest.dump());
    }

    // The paths requested so far, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(folder_.path() + "/requests");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    TempDir folder_{"tarvo-updates"};
    std::unique_ptr<Child> server_;
    int port_ = 0;
};

}  // namespace tarvo::testing::gui
