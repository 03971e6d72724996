#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <system_error>
#include <thread>

#include <glib-unix.h>
#include <glib.h>

namespace tarvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view message_magic{"TARVO-LAUNCH-1\0", 15};
constexpr guint connection_timeout_ms = 5000;  // a peer that stalls is dropped
constexpr guint accept_pause_ms = 1000;        // out of descriptors: try again later
constexpr std::string_view ack{"ok\n"};
constexpr auto retry_interval = std::chrono::milliseconds(20);

std::string system_error_text(int code) { return std::system_category().message(code); }

// Owns a file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
           length == sizeof cred && cred.uid == ::getuid();
}

// Creates the folder (mode 0700) or accepts an existing one only when it is a
// real folder owned by this user: otherwise another user could plant a socket
// that receives our launches, or a lock that blocks them. A folder of ours that
// is open to others (the web view's cache shares it when there is no runtime
// folder) is closed to them rather than refused.
Result<void> ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    auto parent = folder.parent_path();
    if (!std::filesystem::exists(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return fail(ec.message());
        std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(system_error_text(errno));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            return fail("La carpeta de instancia única no es segura: " + folder.string());
        return fail(system_error_text(errno));
    }
    struct stat info {};
    bool owned = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
    if (owned && (info.st_mode & 077) != 0) owned = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!owned) return fail("La carpeta de instancia única no es segura: " + folder.string());
    return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return fail("Ruta de socket demasiado larga: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Sends the launch over a connected socket and waits for the running instance's
// acknowledgement, so that the launch ends only once its hand-over arrived.
Result<void> send_launch(int fd, const LaunchInfo& launch, Clock::time_point deadline) {
    if (!peer_is_this_user(fd)) return fail("La instancia en marcha es de otro usuario");
    std::string frame = encode_launch(launch);
    std::string_view rest = frame;
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                int r = ::poll(&p, 1, static_cast<int>(left_until(deadline).count()));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return fail("La instancia en marcha no responde");
                continue;
            }
            return fail(system_error_text(errno));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string reply;
    while (reply.size() < ack.size()) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left_until(deadline).count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail("La instancia en marcha no responde");
        char buffer[8];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return fail("La instancia en marcha cerró la conexión");
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    if (reply.substr(0, ack.size()) != ack)
        return fail("Respuesta inesperada de la instancia en marcha");
    return {};
}

void destroy_source(GSource*& source) {
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
}

}  // namespace

std::string encode_launch(const LaunchInfo& launch) {
    std::string body(message_magic);
    for (const std::string* field : {&launch.cwd, &launch.startup_id}) {
        body += *field;
        body += '\0';
    }
    for (const auto& arg : launch.args) {
        body += arg;
        body += '\0';
    }
    std::uint32_t size = static_cast<std::uint32_t>(body.size());
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return frame + body;
}

namespace {

// Parses one frame's body; fields are NUL-terminated (texts of a launch cannot
// hold a NUL).
std::optional<LaunchInfo> decode(std::string_view body) {
    if (body.substr(0, message_magic.size()) != message_magic) return std::nullopt;
    body.remove_prefix(message_magic.size());
    std::vector<std::string> fields;
    while (!body.empty()) {
        auto end = body.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        fields.emplace_back(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
    if (fields.size() < 2) return std::nullopt;
    LaunchInfo launch;
    launch.cwd = std::move(fields[0]);
    launch.startup_id = std::move(fields[1]);
    launch.args.assign(std::make_move_iterator(fields.begin() + 2),
                       std::make_move_iterator(fields.end()));
    return launch;
}

}  // namespace

LaunchFrame read_launch_frame(std::string_view received) {
    LaunchFrame frame;
    if (received.size() < 4) return frame;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= std::uint32_t(static_cast<unsigned char>(received[i])) << (8 * i);
    if (size > max_launch_message) {
        frame.read = LaunchFrame::Read::refused;  // refused unread
        return frame;
    }
    if (received.size() - 4 < size) return frame;
    if (auto launch = decode(received.substr(4, size))) {
        frame.read = LaunchFrame::Read::launch;
        frame.launch = std::move(*launch);
    } else {
        frame.read = LaunchFrame::Read::refused;
    }
    return frame;
}

LaunchInfo LaunchInfo::current(int argc, char** argv) {
    LaunchInfo launch;
    for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);
    std::error_code ec;
    launch.cwd = std::filesystem::current_path(ec).string();
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) launch.startup_id = id;
    return launch;
}

// Thread affinity: everything here runs on the thread that called acquire, in
// its main context; no lock is needed.
struct SingleInstance::Impl {
    struct Connection {
        Impl* owner;
        Fd fd;
        std::string buffer;
        GSource* io = nullptr;
        GSource* timer = nullptr;
    };

    Role role = Role::forwarded;
    Handler handler;
    std::filesystem::path socket_path;
    Fd lock;
    Fd listener;
    GMainContext* context = nullptr;
    GSource* accept_source = nullptr;
    GSource* resume_source = nullptr;
    std::list<Connection> connections;

    ~Impl() {
        handler = nullptr;  // the owner may be tearing down what it reaches
        release();
        if (context) g_main_context_unref(context);
    }

    void release() {
        stop_listening();
        lock.reset();
    }

    void stop_listening() {
        destroy_source(accept_source);
        destroy_source(resume_source);
        while (!connections.empty()) close_connection(&connections.front());
        if (listener) {
            listener.reset();
            ::unlink(socket_path.c_str());
        }
    }

    void close_connection(Connection* connection) {
        destroy_source(connection->io);
        destroy_source(connection->timer);
        connections.remove_if([&](const Connection& c) { return &c == connection; });
    }

    Result<void> listen_on_socket() {
        auto address = socket_address(socket_path);
        if (!address) return fail(address.error());
        // The lock is ours, so a socket file left here is stale: the instance
        // that made it is gone.
        ::unlink(socket_path.c_str());
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return fail(system_error_text(errno));
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()),
                   sizeof(sockaddr_un)) != 0 ||
            ::listen(fd.get(), 16) != 0) {
            return fail(system_error_text(errno));
        }
        listener = std::move(fd);
        start_accepting();
        return {};
    }

    void start_accepting() {
        accept_source = g_unix_fd_source_new(listener.get(), G_IO_IN);
        g_source_set_callback(accept_source, G_SOURCE_FUNC(on_accept), this, nullptr);
        g_source_attach(accept_source, context);
    }

    // A waiting connection that cannot be accepted keeps the listener
    // readable; stop watching it for a while instead of spinning the loop.
    void pause_accepting() {
        destroy_source(accept_source);
        resume_source = g_timeout_source_new(accept_pause_ms);
        g_source_set_callback(resume_source, on_resume, this, nullptr);
        g_source_attach(resume_source, context);
    }

    static gboolean on_resume(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        destroy_source(self->resume_source);
        self->start_accepting();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_accept(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        for (;;) {
            Fd fd(::accept4(self->listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    self->pause_accepting();
                    return G_SOURCE_REMOVE;
                }
                break;
            }
            if (!peer_is_this_user(fd.get())) continue;
            auto& connection = self->connections.emplace_back();
            connection.owner = self;
            connection.fd = std::move(fd);
            connection.io = g_unix_fd_source_new(connection.fd.get(), G_IO_IN);
            g_source_set_callback(connection.io, G_SOURCE_FUNC(on_readable), &connection, nullptr);
            g_source_attach(connection.io, self->context);
            connection.timer = g_timeout_source_new(connection_timeout_ms);
            g_source_set_callback(connection.timer, on_timeout, &connection, nullptr);
            g_source_attach(connection.timer, self->context);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_timeout(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->owner->close_connection(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        Impl* self = connection->owner;
        bool open = true;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(connection->fd.get(), chunk, sizeof chunk, 0);
            if (n > 0) {
                connection->buffer.append(chunk, static_cast<std::size_t>(n));
                if (connection->buffer.size() > max_launch_message + 4) {
                    open = false;  // more than any launch sends: refuse it
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (!(n < 0 && errno == EAGAIN)) open = false;  // end of stream or an error
            break;
        }
        LaunchFrame frame = read_launch_frame(connection->buffer);
        if (frame.read == LaunchFrame::Read::launch) {
            // Acknowledge and drop the connection first, and call the handler
            // last: it may release this very object.
            ssize_t sent = ::send(connection->fd.get(), ack.data(), ack.size(), MSG_NOSIGNAL);
            (void)sent;  // a peer that went away has nothing to learn
            self->close_connection(connection);
            self->dispatch(frame.launch);
            return G_SOURCE_REMOVE;
        }
        // A length past the limit is refused unread; a whole frame that is
        // garbage ends the connection too.
        if (frame.read == LaunchFrame::Read::refused) open = false;
        if (open) return G_SOURCE_CONTINUE;
        self->close_connection(connection);
        return G_SOURCE_REMOVE;
    }

    void dispatch(const LaunchInfo& launch) {
        if (!handler) return;
        // Nothing may unwind into GLib.
        try {
            handler(launch);
        } catch (...) {
        }
    }
};

Result<SingleInstance> SingleInstance::acquire(const LaunchInfo& self, Handler on_second_instance,
                                               std::string_view identifier,
                                               std::chrono::milliseconds wait) {
    auto folder = runtime_dir(identifier);
    if (!folder) return fail(folder.error());
    if (auto ok = ensure_private_folder(folder.value()); !ok) return fail(ok.error());

    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(on_second_instance);
    impl->socket_path = folder.value() / "instance.sock";
    auto address = socket_address(impl->socket_path);
    if (!address) return fail(address.error());

    // Close-on-exec: a relaunched program or an installer started by this one
    // must not inherit the lock.
    auto lock_path = folder.value() / "instance.lock";
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return fail(system_error_text(errno));

    const auto deadline = Clock::now() + wait;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            impl->role = Role::primary;
            impl->lock = std::move(lock);
            GMainContext* context = g_main_context_get_thread_default();
            impl->context = g_main_context_ref(context ? context : g_main_context_default());
            if (auto ok = impl->listen_on_socket(); !ok) return fail(ok.error());
            return SingleInstance(std::move(impl));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return fail(system_error_text(errno));

        // Another launch holds the lock: hand over to it once it listens.
        // Non-blocking, so that a full backlog or an instance that reads
        // nothing cannot hold this launch past its wait.
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return fail(system_error_text(errno));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.value()),
                      sizeof(sockaddr_un)) == 0) {
            if (auto sent = send_launch(fd.get(), self, deadline); !sent) return fail(sent.error());
            impl->role = Role::forwarded;
            return SingleInstance(std::move(impl));
        }
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR) {
            return fail(system_error_text(errno));
        }
        // The running instance is still starting (lock taken, socket not yet
        // listening), or it just ended and the lock is about to be free.
        if (Clock::now() >= deadline) return fail("La instancia en marcha no responde");
        std::this_thread::sleep_for(retry_interval);
    }
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const { return impl_->role; }

void SingleInstance::release() {
    if (impl_) impl_->release();
}

Result<void> SingleInstance::hand_over(const std::function<Result<void>()>& start) {
    if (!impl_ || impl_->role != Role::primary || !impl_->lock) return start();
    impl_->stop_listening();
    Result<void> started = start();
    if (started) {
        impl_->release();
        return started;
    }
    // Still the running instance: serve later launches again. Should the
    // socket not come back, the lock at least keeps a second instance out.
    if (auto listening = impl_->listen_on_socket(); !listening)
        std::fprintf(stderr, "single instance: cannot listen again: %s\n",
                     listening.error().c_str());
    return started;
}

}  // namespace tarvo::platform
