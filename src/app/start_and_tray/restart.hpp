#pragma once
// The start decision of the host: the restart mode that an update leaves for the
// next start, the --minimized option, the order of the setup step, the
// started_hidden answer and the tray's delayed exit. Pure logic and file IO, no
// GUI toolkit: the shell passes its window and exit operations in.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/utf8.hpp"

namespace tarvo::app {

// Exit codes of the process.
inline constexpr int exit_ok = 0;                 // every exit the program asks for
inline constexpr int exit_startup_failure = 101;  // every start-up failure

inline constexpr std::string_view restart_mode_file_name = "restart-mode";
inline constexpr std::string_view minimized_option = "--minimized";

// True for exactly "visible", "hidden" and "quit" (byte for byte).
bool is_restart_mode(std::string_view mode);

// The local data folder joined with "restart-mode"; none when there is no such folder.
std::optional<std::filesystem::path> restart_mode_path();

// Reads the restart-mode file, deletes it and returns its content trimmed of
// Unicode white space. None when there is no file or it cannot be read, and then
// nothing is deleted; content that is not valid UTF-8 counts as unreadable.
std::optional<std::string> take_restart_mode();

// Records the mode for the next start. Errors: "Modo de reinicio desconocido: "
// plus the mode (the file is left alone), "Sin carpeta de datos", "No se puede
// guardar el modo de reinicio: <path> no es un archivo normal" when something
// else (a FIFO, a socket, a device) holds the file's name, or the system's
// error text when the folder or the file cannot be written. Never blocks on
// what holds the name.
Result<void> mark_restart(std::string_view mode);

// The restart mode between this run and the program that follows it. The
// mode is meant for the version an install starts; a run that the tray's
// delayed exit ends before any successor started must leave none behind, or
// the next start (at login) would quit at once. Any thread: its mutex is
// held across a successor's start (a fork and an exec), never longer.
class RestartHandOff {
  public:
    // mark_restart, noted as this run's; refused with "Tarvo se está
    // cerrando" once the run is ending.
    Result<void> mark(std::string_view mode);
    // Runs `start`, which starts a program that reads the mode (an update's
    // installer, a relaunch), unless the run is ending.
    Result<void> start_successor(const std::function<Result<void>()>& start);
    // The run ends now: no successor starts any more, and the mode this run
    // wrote goes unless a successor started to read it.
    void end_run();

  private:
    std::mutex mutex_;  // guards the three flags
    bool marked_ = false;
    bool successor_started_ = false;
    bool ending_ = false;
};

// The process's own, never destroyed: the delayed exit's thread may outlive
// the application.
RestartHandOff& restart_hand_off();

// Trims the Unicode White_Space characters at both ends; U+FEFF is not one of
// them. The input must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// True when some element, the program path included, equals "--minimized" exactly.
bool has_minimized_option(const std::vector<std::string>& args);

enum class StartDecision {
    quit,         // exit with code 0 before the tray or any window exists
    stay_hidden,  // build the tray, leave main hidden
    show_main,    // build the tray, then show main
};

// "quit" wins over everything, --minimized over "visible", and "visible", an
// unknown text, an empty text or no mode all mean a normal start.
StartDecision decide_start(const std::optional<std::string>& mode,
                           const std::vector<std::string>& args);

// What the setup step needs of the shell. Every member is called on the main thread.
struct SetupHost {
    std::vector<std::string> args;
    std::function<void(int code)> request_exit;
    std::function<Result<void>()> build_tray;
    std::function<void()> show_main_window;
};

// The setup step: takes the restart mode, then exits, or builds the tray and
// shows main as decide_start says. Its only error is the tray's.
Result<void> setup_app(const SetupHost& host);

// The answer of started_hidden: true unless main is known to be visible (a
// minimised window counts as visible). `main_visible` is none when main does not
// exist or its visibility cannot be read.
bool started_hidden(std::optional<bool> main_visible);

// The tray's quit entry ends the program this long after it was chosen.
inline constexpr std::chrono::milliseconds quit_delay{5000};

// Sleeps for the given time; the real one is std::this_thread::sleep_for.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Starts a detached thread that sleeps `delay` and then calls `request_exit`
// (which must be safe to call from any thread). If no thread can be started,
// `request_exit` is called at once, since the user asked to quit; returns false then.
bool start_delayed_exit(std::function<void()> request_exit, Sleeper sleep = {},
                        std::chrono::milliseconds delay = quit_delay);

}  // namespace tarvo::app
