#include "platform/tray.hpp"

#include <unistd.h>

#include <atomic>

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/linux/glib_ptr.hpp"

namespace tarvo::platform {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
// How often, and how far apart, the item looks for its exported menu before
// it registers with the watcher all the same.
constexpr int menu_tries = 50;
constexpr guint menu_retry_ms = 20;
constexpr const char* entry_id_key = "tarvo-tray-entry-id";
// How long a notification area has to embed the classic icon before the
// icon counts as not shown. The embedding takes a round trip or two to the
// area's process; a desktop without one never embeds it.
constexpr guint embed_wait_ms = 1500;

constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// dbusmenu reads "_" as the mark of an access key; a literal one is doubled.
std::string dbusmenu_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Nothing may unwind into GLib or GTK.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// Thread affinity: everything here runs on the main thread, in the main
// context; D-Bus and GTK deliver their callbacks there.
struct Tray::Impl {
    TraySpec spec;
    Backend backend = Backend::none;

    GDBusConnection* bus = nullptr;
    std::string bus_name;
    bool owns_name = false;
    guint object_id = 0;
    guint watch_id = 0;
    guint retry_id = 0;  // a pending look for the exported menu
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<DbusmenuServer> menu_server;
    GObjectPtr<DbusmenuMenuitem> menu_root;

    GtkStatusIcon* status_icon = nullptr;
    GtkWidget* status_menu = nullptr;
    guint embed_wait_id = 0;  // pending: the classic icon counts as not shown

    std::optional<bool> shown;

    ~Impl() {
        // The owner may already be tearing down what the callbacks reach
        // (the icon reports that it is no longer embedded as it goes): none
        // of them runs from here on.
        spec.on_activate = nullptr;
        spec.on_menu = nullptr;
        spec.on_shown = nullptr;
        if (cancellable) g_cancellable_cancel(cancellable.get());
        hide_status_icon();
        drop_bus();
    }

    void report_shown(bool now) {
        if (shown == now) return;
        shown = now;
        if (spec.on_shown) guarded([&] { spec.on_shown(now); });
    }

    // Leaves the session bus: the item, its name and the menu go.
    void drop_bus() {
        if (watch_id) g_bus_unwatch_name(watch_id);
        watch_id = 0;
        if (retry_id) g_source_remove(retry_id);
        retry_id = 0;
        menu_server.reset();
        menu_root.reset();
        if (!bus) return;
        if (object_id) g_dbus_connection_unregister_object(bus, object_id);
        object_id = 0;
        if (owns_name) {
            g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ReleaseName",
                                   g_variant_new("(s)", bus_name.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        }
        owns_name = false;
        bus_name.clear();
        g_object_unref(bus);
        bus = nullptr;
    }

    // ---- StatusNotifierItem ------------------------------------------------

    GVariant* icon_pixmap() const {
        // ARGB32 in network byte order: A, R, G, B for each pixel.
        const auto& rgba = spec.icon.rgba;
        std::vector<std::uint8_t> argb(rgba.size());
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            argb[i] = rgba[i + 3];
            argb[i + 1] = rgba[i];
            argb[i + 2] = rgba[i + 1];
            argb[i + 3] = rgba[i + 2];
        }
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
        g_variant_builder_add(
            &builder, "(ii@ay)", spec.icon.width, spec.icon.height,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
        return g_variant_builder_end(&builder);
    }

    static GVariant* empty_pixmap() {
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    }

    GVariant* property(const char* name) const {
        std::string_view n = name;
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(spec.id.c_str());
        if (n == "Title") return g_variant_new_string(spec.title.c_str());
        if (n == "Status") return g_variant_new_string("Active");
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconPixmap") return icon_pixmap();
        if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmap();
        if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" ||
            n == "AttentionIconName" || n == "AttentionMovieName") {
            return g_variant_new_string("");
        }
        if (n == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", empty_pixmap(), spec.tooltip.c_str(), "");
        }
        if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (n == "Menu") return g_variant_new_object_path(menu_path);
        return nullptr;
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer data) {
        GVariant* value = static_cast<Impl*>(data)->property(name);
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
        return value;
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string_view m = method;
        // Reply first: the handler may take its time (it raises a window).
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Activate is the host's primary click. The context menu comes from the
        // exported menu, secondary clicks and scrolling mean nothing here.
        if (m == "Activate" && self->spec.on_activate) guarded(self->spec.on_activate);
    }

    Result<void> export_item() {
        static std::atomic<int> counter{0};
        bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                   std::to_string(++counter);
        GErrorPtr error;
        // DO_NOT_QUEUE (4): the name is ours at once or not at all.
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, ErrorOut(error)));
        if (!reply) return fail(error->message);
        guint32 answer = 0;
        g_variant_get(reply.get(), "(u)", &answer);
        if (answer != 1) return fail("No se pudo reservar el nombre " + bus_name);
        owns_name = true;

        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
        object_id = g_dbus_connection_register_object(
            bus, item_path, g_dbus_node_info_lookup_interface(node, item_interface), &vtable, this,
            nullptr, ErrorOut(error));
        g_dbus_node_info_unref(node);
        if (!object_id) return fail(error->message);

        menu_root.reset(dbusmenu_menuitem_new());
        for (const auto& entry : spec.menu) {
            GObjectPtr<DbusmenuMenuitem> owned(dbusmenu_menuitem_new());
            DbusmenuMenuitem* item = owned.get();
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                           dbusmenu_label(entry.label).c_str());
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
            g_object_set_data_full(G_OBJECT(item), entry_id_key, g_strdup(entry.id.c_str()),
                                   g_free);
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(on_dbusmenu_activated), this);
            dbusmenu_menuitem_child_append(menu_root.get(), item);
        }
        menu_server.reset(dbusmenu_server_new(menu_path));
        dbusmenu_server_set_root(menu_server.get(), menu_root.get());

        cancellable.reset(g_cancellable_new());
        watch_id =
            g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_watcher_appeared, on_watcher_vanished, this, nullptr);
        return {};
    }

    static void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), entry_id_key));
        if (id && self->spec.on_menu) guarded([&] { self->spec.on_menu(id); });
    }

    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->register_when_menu_is_out(0);
    }

    // The menu library exports its object once it has the bus, which it
    // gets on a thread of its own: a watcher told of the item before that
    // would find no menu. So the item is registered once the menu answers on
    // the bus (after a few tries at most, registered all the same).
    struct Try {
        Impl* self;
        int attempt;
    };

    void register_when_menu_is_out(int attempt) {
        g_dbus_connection_call(
            bus, g_dbus_connection_get_unique_name(bus), menu_path,
            "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, cancellable.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Try> tried(static_cast<Try*>(data));
                GErrorPtr error;
                GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result,
                                                                ErrorOut(error)));
                // Cancelled: the tray is gone, and `self` with it.
                if (!reply && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
                    return;
                Impl* self = tried->self;
                if (!reply && tried->attempt < menu_tries) {
                    self->retry_id =
                        g_timeout_add_full(G_PRIORITY_DEFAULT, menu_retry_ms, retry_register,
                                           new Try{self, tried->attempt + 1},
                                           [](gpointer p) { delete static_cast<Try*>(p); });
                    return;
                }
                self->register_item();
            },
            new Try{this, attempt});
    }

    static gboolean retry_register(gpointer data) {
        const Try* tried = static_cast<const Try*>(data);  // freed with the source
        tried->self->retry_id = 0;
        tried->self->register_when_menu_is_out(tried->attempt);
        return G_SOURCE_REMOVE;
    }

    void register_item() {
        g_dbus_connection_call(bus, watcher_name, watcher_path, watcher_name,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, cancellable.get(),
                               on_registered, this);
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        GErrorPtr error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, ErrorOut(error)));
        if (!reply) {
            // Cancelled: the tray is gone, and `data` with it.
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            static_cast<Impl*>(data)->show_status_icon();
            return;
        }
        auto* self = static_cast<Impl*>(data);
        self->hide_status_icon();
        self->backend = Backend::status_notifier;
        self->report_shown(true);
    }

    static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Impl*>(data)->show_status_icon();
    }

    // ---- the classic icon ------------------------------------------------------
    // GtkStatusIcon is deprecated, but it is the only classic tray icon GTK 3
    // has; the warning is allowed here and nowhere else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

    void show_status_icon() {
        if (status_icon) {
            backend = Backend::status_icon;
            return;
        }
        // The classic icon is an XEmbed client; under Wayland GTK cannot show
        // it at all.
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
            backend = Backend::none;
            report_shown(false);
            return;
        }
        GBytesPtr pixels(g_bytes_new(spec.icon.rgba.data(), spec.icon.rgba.size()));
        GObjectPtr<GdkPixbuf> pixbuf(
            gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon.width,
                                      spec.icon.height, spec.icon.width * 4));
        status_icon = gtk_status_icon_new_from_pixbuf(pixbuf.get());
        gtk_status_icon_set_name(status_icon, spec.id.c_str());
        gtk_status_icon_set_title(status_icon, spec.title.c_str());
        gtk_status_icon_set_tooltip_text(status_icon, spec.tooltip.c_str());
        g_signal_connect(status_icon, "button-release-event", G_CALLBACK(on_button_release), this);
        g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_popup_menu), this);

        status_menu = gtk_menu_new();
        g_object_ref_sink(status_menu);
        for (const auto& entry : spec.menu) {
            GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
            g_object_set_data_full(G_OBJECT(item), entry_id_key, g_strdup(entry.id.c_str()),
                                   g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_menu_item_activate), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(status_menu), item);
            gtk_widget_show(item);
        }
        g_signal_connect(status_icon, "notify::embedded", G_CALLBACK(on_embedded), this);
        gtk_status_icon_set_visible(status_icon, TRUE);
        backend = Backend::status_icon;
        if (gtk_status_icon_is_embedded(status_icon)) {
            report_shown(true);
        } else {
            embed_wait_id = g_timeout_add(embed_wait_ms, on_embed_wait_over, this);
        }
    }

    static void on_embedded(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->end_embed_wait();
        self->report_shown(gtk_status_icon_is_embedded(self->status_icon));
    }

    static gboolean on_embed_wait_over(gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->embed_wait_id = 0;
        self->report_shown(gtk_status_icon_is_embedded(self->status_icon));
        return G_SOURCE_REMOVE;
    }

    void end_embed_wait() {
        if (embed_wait_id) g_source_remove(embed_wait_id);
        embed_wait_id = 0;
    }

    void hide_status_icon() {
        end_embed_wait();
        if (status_icon) {
            // Disconnected first: the icon that leaves the notification area
            // is no news (a watcher took over, or the tray goes).
            g_signal_handlers_disconnect_by_data(status_icon, this);
            gtk_status_icon_set_visible(status_icon, FALSE);
            g_object_unref(status_icon);
            status_icon = nullptr;
        }
        if (status_menu) {
            gtk_widget_destroy(status_menu);
            g_object_unref(status_menu);
            status_menu = nullptr;
        }
    }

    // Only a left-button release activates: not a press, not another button,
    // not the double-click event (each release of it counts on its own).
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (event->type == GDK_BUTTON_RELEASE && event->button == 1 && self->spec.on_activate) {
            guarded(self->spec.on_activate);
        }
        return FALSE;
    }

    static void on_popup_menu(GtkStatusIcon* icon, guint button, guint activate_time,
                              gpointer data) {
        auto* self = static_cast<Impl*>(data);
        gtk_menu_popup(GTK_MENU(self->status_menu), nullptr, nullptr, gtk_status_icon_position_menu,
                       icon, button, activate_time);
    }

#pragma GCC diagnostic pop

    static void on_menu_item_activate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), entry_id_key));
        if (id && self->spec.on_menu) guarded([&] { self->spec.on_menu(id); });
    }
};

Result<Tray> Tray::create(TraySpec spec) {
    const auto& icon = spec.icon;
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.empty())
        return fail("La bandeja no tiene icono");
    if (icon.rgba.size() != std::size_t(icon.width) * std::size_t(icon.height) * 4) {
        return fail("El icono de la bandeja tiene un tamaño incorrecto");
    }
    auto impl = std::make_unique<Impl>();
    impl->spec = std::move(spec);
    impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (impl->bus) {
        // With the item exported, the classic icon shows once the watcher is
        // known to be absent.
        if (impl->export_item()) return Tray(std::move(impl));
        impl->drop_bus();
    }
    // Without the bus only the classic icon is left, if even that.
    impl->show_status_icon();
    return Tray(std::move(impl));
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::Tray(Tray&&) noexcept = default;
Tray& Tray::operator=(Tray&&) noexcept = default;
Tray::~Tray() = default;

Tray::Backend Tray::backend() const { return impl_->backend; }

std::optional<bool> Tray::shown() const { return impl_->shown; }

Tray::NativeHandles Tray::native_handles() const {
    return {impl_->status_icon, impl_->status_menu};
}

std::string Tray::bus_name() const { return impl_->bus_name; }

}  // namespace tarvo::platform
