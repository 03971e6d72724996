// The web engine's room for the windows: a GTK window around each web view,
// every setting applied before the first show, geometry, click-through, the
// window events, and the navigation policy that keeps the top-level document
// one of the app's own. Main thread.
#include "platform/linux/webview_backend.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <X11/extensions/shape.h>
#include <glib/gstdio.h>

namespace tarvo::platform {
namespace {

// The ground a keyed window's page is drawn over, as a pixel of cairo's
// ARGB32: an opaque rgb(1, 0, 1), a colour none of the overlay's opaque
// dark boxes and their pictures draws, left out where it shows.
constexpr std::uint32_t kGround = 0xff010001;

// A premultiplied ARGB32 pixel at `alpha` (0 to 255) of its opacity.
std::uint32_t faded(std::uint32_t pixel, std::uint32_t alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((pixel >> shift & 0xff) * alpha + 127) / 255) << shift;
    return out;
}

// The painted page's boxes are opaque; the host gives each pixel the
// opacity the composited page gives it. The dark backgrounds take the
// window's opacity, the chips' backgrounds no less than the composited
// chips keep (so their times read over any map), and what is drawn on them
// (text, pictures, bars), told by its lightness, stays opaque: a pixel
// whose brightest channel is kDark or less is background, one of kLight or
// more is content, and one between is an edge of both.
constexpr int kDark = 40, kLight = 100;
constexpr std::uint32_t kChip = 0xff060a0e, kSoonChip = 0xff281e0a;
constexpr double kChipFloor = 0.78, kSoonChipFloor = 0.82;
// The edges of what a chip holds take the chip's opacity: a chip's pixel
// this far away (logical pixels, in each direction) counts.
constexpr int kChipReach = 6;

int content(std::uint32_t pixel) {
    const int most = int(std::max({pixel >> 16 & 0xff, pixel >> 8 & 0xff, pixel & 0xff}));
    return std::clamp((most - kDark) * 255 / (kLight - kDark), 0, 255);
}

// The opacity of a pixel (0 to 255) on a background of opacity `floor`.
std::uint32_t opacity_of(std::uint32_t pixel, int floor) {
    return std::uint32_t(floor + ((255 - floor) * content(pixel) + 127) / 255);
}

// A framed window's size bounded by the work area of the monitor it stands
// on (at `at`, else the primary one), in GDK's pixels: a window taller or
// wider than the screen less its panels cannot be seen whole, nor moved or
// resized by its edges. A mapped window's frame counts too.
Size within_work_area(GtkWidget* window, int width, int height, std::optional<Point> at) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gw = gtk_widget_get_window(window);
    const bool mapped = gw && gtk_widget_get_mapped(window);
    GdkMonitor* monitor = nullptr;
    if (mapped)
        monitor = gdk_display_get_monitor_at_window(display, gw);
    else if (at)
        monitor = gdk_display_get_monitor_at_point(display, at->x, at->y);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {width, height};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int frame_w = 0, frame_h = 0;
    if (mapped) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gw, &frame);
        frame_w = std::max(0, frame.width - gdk_window_get_width(gw));
        frame_h = std::max(0, frame.height - gdk_window_get_height(gw));
    }
    return {std::max(1, std::min(width, area.width - frame_w)),
            std::max(1, std::min(height, area.height - frame_h))};
}

}  // namespace

LinuxWindow::~LinuxWindow() {
    grab_escape(false);
    stop_following();
    if (drawn_) cairo_region_destroy(drawn_);
}

Result<void> LinuxWindow::build(WebKitWebContext* context, const EngineOptions& options) {
    const WindowSettings& s = settings_;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = gtk_window();
    gtk_window_set_title(win, s.title.c_str());
    Size first{int(std::lround(s.width)), int(std::lround(s.height))};
    if (s.decorations) {
        std::optional<Point> at;
        if (s.x && s.y) at = Point{int(std::lround(*s.x)), int(std::lround(*s.y))};
        first = within_work_area(window_, first.width, first.height, at);
    }
    gtk_window_set_default_size(win, first.width, first.height);
    // A window the user cannot resize stays resizable for GTK; its size
    // limits pin it instead (apply_size_limits), so the program's own
    // set_size still works.
    gtk_window_set_decorated(win, s.decorations);
    gtk_window_set_deletable(win, s.closable);
    gtk_window_set_keep_above(win, s.always_on_top);
    always_on_top_ = s.always_on_top;
    gtk_window_set_keep_below(win, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, s.skip_taskbar);
    gtk_window_set_accept_focus(win, s.focusable);
    gtk_window_set_focus_on_map(win, s.focus && s.focusable);
    if (s.visible_on_all_workspaces) gtk_window_stick(win);
    if (!s.minimizable || !s.maximizable) {
        // GTK has no per-button switch; a dialog-like hint drops both.
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (s.x && s.y) gtk_window_move(win, int(std::lround(*s.x)), int(std::lround(*s.y)));
    if (s.maximized) gtk_window_maximize(win);
    if (s.fullscreen) gtk_window_fullscreen(win);
    if (!s.resizable) fixed_size_ = first;
    if (s.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(window_, visual);
        gtk_widget_set_app_paintable(window_, TRUE);
    }
    apply_size_limits();

    // The view: its own content manager, so the message signal knows the window
    // (webview_bridge.cpp).
    ucm_ = new_content_manager(options);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, !s.javascript_disabled);
    webkit_settings_set_enable_developer_extras(settings, s.devtools);
    webkit_settings_set_media_playback_requires_user_gesture(settings, !s.autoplay_without_gesture);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (!engine_.composited())
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
    if (!s.background_throttling) {
        // No settings property exists for it; hidden pages would otherwise
        // slow their timers down.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            const char* id = webkit_feature_get_identifier(f);
            if (id && std::string(id) == "HiddenPageDOMTimerThrottling")
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
        webkit_feature_list_unref(features);
    }
    // Sound without a prior user gesture, where the window asks for it.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay",
        s.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
        nullptr);

#ifdef TARVO_TEST_HOOKS
    constexpr gboolean automated = TRUE;
#else
    constexpr gboolean automated = FALSE;
#endif
    // Every view after the first shares the first one's web process (and so
    // its context): one process less, about 26 MiB of PSS with both pages
    // loaded. Each view keeps its own content manager and settings; a crash
    // of the shared process reloads every page (on_web_process_terminated),
    // each in a process of its own from then on.
    if (WebKitWebView* first = engine_.first_view()) {
        // Automation comes with the related view too.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                             "user-content-manager", ucm_, "settings", settings,
                                             "website-policies", policies, nullptr));
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", ucm_, "settings", settings,
                                             "website-policies", policies,
                                             "is-controlled-by-automation", automated, nullptr));
    }
    g_object_unref(settings);
    g_object_unref(policies);
    g_object_unref(ucm_);  // the view holds it now
    // Without compositing the engine keeps a copy of the page's pixels and
    // lays each update over it (source over), so an update of a
    // translucent pixel adds to what it showed before and one of a
    // transparent pixel leaves it as it was: a transparent window would
    // show old layouts under new ones and its shades grow darker with each
    // update. Such a window's page is drawn over an opaque ground instead,
    // so that every update replaces what it covers, and the host leaves the
    // ground out and gives the rest the window's opacity as it draws
    // (on_keyed_draw); the page draws its boxes opaque (set_opacity tells
    // it).
    keyed_ = s.transparent && !engine_.composited();
    if (s.transparent || s.background_color) {
        GdkRGBA bg{0, 0, 0, 0};
        if (keyed_) {
            bg = GdkRGBA{(kGround >> 16 & 0xff) / 255.0, (kGround >> 8 & 0xff) / 255.0,
                         (kGround & 0xff) / 255.0, 1.0};
        } else if (s.background_color) {
            const auto& c = *s.background_color;
            bg = GdkRGBA{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
        }
        webkit_web_view_set_background_color(view_, &bg);
    }
    if (keyed_) g_signal_connect(view_, "draw", G_CALLBACK(&LinuxWindow::on_keyed_draw), this);
    if (s.transparent) {
        g_object_set_data(G_OBJECT(window_), "tarvo-window", this);
        g_signal_connect_object(gtk_widget_get_screen(window_), "composited-changed",
                                G_CALLBACK(&LinuxWindow::on_composited_changed), window_,
                                G_CONNECT_SWAPPED);
        on_composited_changed(window_);
    }

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&LinuxWindow::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(&LinuxWindow::on_web_process_terminated), this);
    g_signal_connect(view_, "create", G_CALLBACK(&LinuxWindow::on_create), this);
    if (!s.zoom_hotkeys_enabled)
        g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&LinuxWindow::on_zoom_changed),
                         this);
    if (!s.devtools)
        g_signal_connect(view_, "context-menu", G_CALLBACK(&LinuxWindow::on_context_menu), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&LinuxWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&LinuxWindow::on_destroy), this);
    g_signal_connect(window_, "map", G_CALLBACK(&LinuxWindow::on_map), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&LinuxWindow::on_map_event), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&LinuxWindow::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&LinuxWindow::on_focus_out), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&LinuxWindow::on_configure), this);
    // On the view, which takes the press before its window would see it.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&LinuxWindow::on_button_press), this);

    // Realized though hidden: the X window exists from the first moment.
    gtk_widget_realize(window_);
    if (GdkWindow* gw = gtk_widget_get_window(window_)) {
        if (!s.shadow || !s.decorations) gdk_window_set_shadow_width(gw, 0, 0, 0, 0);
    }
    // Nothing drawn yet: without a compositing manager nothing shows.
    if (shaped()) apply_bounding_shape();
    webkit_web_view_load_uri(view_, s.url.c_str());
    return {};
}

void LinuxWindow::apply_size_limits() {
    const WindowSettings& s = settings_;
    GdkGeometry g{};
    int mask = 0;
    if (fixed_size_) {
        g.min_width = g.max_width = fixed_size_->width;
        g.min_height = g.max_height = fixed_size_->height;
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (s.min_width || s.min_height) {
            g.min_width = s.min_width ? int(std::lround(*s.min_width)) : 1;
            g.min_height = s.min_height ? int(std::lround(*s.min_height)) : 1;
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (s.max_width || s.max_height) {
            g.max_width = s.max_width ? int(std::lround(*s.max_width)) : G_MAXSHORT;
            g.max_height = s.max_height ? int(std::lround(*s.max_height)) : G_MAXSHORT;
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(gtk_window(), nullptr, mask ? &g : nullptr, GdkWindowHints(mask));
}

void LinuxWindow::show_impl() {
    if (!window_) return;
    gtk_widget_show(window_);
    apply_input_shape();
    // No window manager stacks it: it goes on top itself, where the
    // managers leave it (they stack their own windows below their marks).
    if (unmanaged_) gdk_window_raise(gtk_widget_get_window(window_));
    grab_escape(unmanaged_ && !click_through_);
    follow_workspace();
}

void LinuxWindow::set_unmanaged_impl(bool unmanaged) {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw) || unmanaged == unmanaged_) return;
    // The attribute counts when the window is mapped.
    const bool shown = gtk_widget_get_visible(window_);
    if (shown) gtk_widget_hide(window_);
    gdk_window_set_override_redirect(gw, unmanaged);
    unmanaged_ = unmanaged;
    if (shown) show_impl();
}

// The engine draws the page's pixels for the region GTK asks into frames
// of the host's own, band by band, so that a whole window's draw takes no
// more memory than a band; in each the ground becomes transparent and every
// other pixel takes its opacity (opacity_of), and the band replaces its
// part of the region. A band that cannot be had is left for the next frame and the
// rest is drawn. Where no compositing manager runs, the pixels left out are
// cut from the window's shape as well.
gboolean LinuxWindow::on_keyed_draw(GtkWidget* view, cairo_t* cr, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    GdkRectangle region;
    if (!gdk_cairo_get_clip_rectangle(cr, &region) || region.width <= 0) return TRUE;
    const int scale = gtk_widget_get_scale_factor(view);
    const int card = int(std::lround(w->opacity_ * 255));
    const int chip = std::max(card, int(std::lround(kChipFloor * 255)));
    const int soon = std::max(card, int(std::lround(kSoonChipFloor * 255)));
    // Where a chip keeps more than the window's opacity, each band is drawn
    // with a margin, so that a pixel near its edge sees the chip beyond it
    // as it would in a whole draw.
    const int margin = soon > card ? kChipReach * scale : 0;
    constexpr int kBandBytes = 256 * 1024;
    const int band = std::max(1, kBandBytes / (region.width * scale * scale * 4));
    const bool shaped = w->shaped();
    std::vector<cairo_rectangle_int_t> runs;
    std::vector<std::uint8_t> kind, near;  // 0 card, 1 chip, 2 soon chip
    auto* engine_class = GTK_WIDGET_CLASS(g_type_class_peek(WEBKIT_TYPE_WEB_VIEW));
    for (int top = region.y; top < region.y + region.height; top += band) {
        const int rows = std::min(band, region.y + region.height - top);
        const int width = region.width * scale, height = rows * scale;
        const int fw = width + 2 * margin, fh = height + 2 * margin;
        cairo_surface_t* frame = w->new_band(fw, fh);
        if (cairo_surface_status(frame) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(frame);
            gtk_widget_queue_draw_area(view, region.x, top, region.width, rows);
            continue;
        }
        cairo_surface_set_device_scale(frame, scale, scale);
        cairo_t* page = cairo_create(frame);
        cairo_translate(page, -region.x + double(margin) / scale, -top + double(margin) / scale);
        engine_class->draw(view, page);
        cairo_destroy(page);

        cairo_surface_flush(frame);
        unsigned char* bytes = cairo_image_surface_get_data(frame);
        const int stride = cairo_image_surface_get_stride(frame);
        auto row_at = [&](int y) {
            return reinterpret_cast<std::uint32_t*>(bytes + std::ptrdiff_t(y) * stride);
        };
        if (margin) {
            // Each pixel's nearest chip kind within the reach, through a
            // row pass and a column pass.
            kind.assign(std::size_t(fw) * fh, 0);
            near.assign(kind.size(), 0);
            for (int y = 0; y < fh; ++y) {
                const std::uint32_t* row = row_at(y);
                for (int x = 0; x < fw; ++x)
                    kind[std::size_t(y) * fw + x] = row[x] == kChip       ? 1
                                                    : row[x] == kSoonChip ? 2
                                                                          : 0;
            }
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x) {
                    std::uint8_t most = 0;
                    for (int d = std::max(0, x - margin); d <= std::min(fw - 1, x + margin); ++d)
                        most = std::max(most, kind[std::size_t(y) * fw + d]);
                    near[std::size_t(y) * fw + x] = most;
                }
            for (int y = margin; y < margin + height; ++y)
                for (int x = margin; x < margin + width; ++x) {
                    std::uint8_t most = 0;
                    for (int d = y - margin; d <= y + margin; ++d)
                        most = std::max(most, near[std::size_t(d) * fw + x]);
                    kind[std::size_t(y) * fw + x] = most;
                }
        }
        runs.clear();
        for (int y = 0; y < height; ++y) {
            std::uint32_t* row = row_at(y + margin) + margin;
            const std::uint8_t* kinds =
                margin ? &kind[std::size_t(y + margin) * fw + margin] : nullptr;
            int run = -1;  // where the row's current run of drawn pixels began
            for (int x = 0; x <= width; ++x) {
                const bool ground = x == width || row[x] == kGround;
                if (ground) {
                    if (x < width) row[x] = 0;
                    if (run >= 0 && shaped) {
                        // In logical pixels, each one touched by the run.
                        const int x0 = run / scale, x1 = (x + scale - 1) / scale;
                        runs.push_back({region.x + x0, top + y / scale, x1 - x0, 1});
                    }
                    run = -1;
                    continue;
                }
                if (run < 0) run = x;
                if (card == 255) continue;
                const int floor = !kinds          ? card
                                  : kinds[x] == 2 ? soon
                                  : kinds[x] == 1 ? chip
                                                  : card;
                const std::uint32_t alpha = opacity_of(row[x], floor);
                if (alpha != 255) row[x] = faded(row[x], alpha);
            }
        }
        cairo_surface_mark_dirty(frame);

        cairo_save(cr);
        cairo_rectangle(cr, region.x, top, region.width, rows);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, frame, region.x - double(margin) / scale,
                                 top - double(margin) / scale);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(frame);

        if (shaped) {
            const cairo_rectangle_int_t whole{region.x, top, region.width, rows};
            cairo_region_subtract_rectangle(w->drawn_, &whole);
            cairo_region_t* drawn = cairo_region_create_rectangles(runs.data(), int(runs.size()));
            cairo_region_union(w->drawn_, drawn);
            cairo_region_destroy(drawn);
        }
    }
    if (shaped) w->apply_bounding_shape();
    return TRUE;
}

cairo_surface_t* LinuxWindow::new_band(int width, int height) {
#ifdef TARVO_TEST_HOOKS
    // The tests refuse bands as a failed allocation would: a file named by
    // the variable holds how many of the next ones fail.
    if (const char* path = std::getenv("TARVO_TEST_REFUSE_BANDS")) {
        gchar* text = nullptr;
        if (g_file_get_contents(path, &text, nullptr, nullptr)) {
            refused_bands_ += std::atoi(text);
            g_free(text);
            g_unlink(path);
        }
        if (refused_bands_ > 0) {
            --refused_bands_;
            return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
        }
    }
#endif
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

bool LinuxWindow::shaped() const { return drawn_ != nullptr; }

// Set on the X window itself, not through GDK: GDK would clip what it asks
// to be drawn again to the shape, so the shape could never grow.
void LinuxWindow::apply_bounding_shape() {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    ::Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gw));
    const int scale = gdk_window_get_scale_factor(gw);
    gdk_x11_display_error_trap_push(gdk_window_get_display(gw));
    if (!drawn_) {
        XShapeCombineMask(display, GDK_WINDOW_XID(gw), ShapeBounding, 0, 0, 0, ShapeSet);
    } else {
        const int n = cairo_region_num_rectangles(drawn_);
        std::vector<XRectangle> rects(std::size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(drawn_, i, &r);
            rects[std::size_t(i)] = {short(r.x * scale), short(r.y * scale),
                                     static_cast<unsigned short>(r.width * scale),
                                     static_cast<unsigned short>(r.height * scale)};
        }
        XShapeCombineRectangles(display, GDK_WINDOW_XID(gw), ShapeBounding, 0, 0, rects.data(), n,
                                ShapeSet, YXBanded);
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gw));
}

// A compositing manager started or stopped: with one, the window is whole
// and its transparent pixels show the desktop; without, its shape is what
// the page drew, from a whole draw on. A window composited through GL
// (chosen under a compositing manager that has gone since) cannot tell
// what it drew: it is cut away whole until one comes back, so that the
// game is seen rather than black.
void LinuxWindow::on_composited_changed(GtkWidget* window) {
    auto* w = static_cast<LinuxWindow*>(g_object_get_data(G_OBJECT(window), "tarvo-window"));
    if (!w || !w->view_) return;
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window));
    if (composited && w->drawn_) {
        cairo_region_destroy(w->drawn_);
        w->drawn_ = nullptr;
        w->apply_bounding_shape();
        if (!w->keyed_) w->emit(WindowEventKind::cut_away_changed);
    } else if (!composited && !w->drawn_) {
        w->drawn_ = cairo_region_create();
        if (w->keyed_) {
            gtk_widget_queue_draw(GTK_WIDGET(w->view_));
        } else {
            w->apply_bounding_shape();
            w->emit(WindowEventKind::cut_away_changed);
        }
    }
}

bool LinuxWindow::is_cut_away_impl() const { return drawn_ && !keyed_; }

bool LinuxWindow::set_opacity_impl(double opacity) {
    if (!keyed_) return false;
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != opacity_) {
        opacity_ = opacity;
        // The engine's copy holds the page as it is: only the host's draw
        // changes.
        if (view_) gtk_widget_queue_draw(GTK_WIDGET(view_));
    }
    return true;
}

void LinuxWindow::hide_impl() {
    return_keyboard();
    grab_escape(false);
    if (window_) gtk_widget_hide(window_);
}

Size LinuxWindow::inner_size_impl() const {
    if (!window_) return {};
    int w = 0, h = 0;
    gtk_window_get_size(const_cast<GtkWindow*>(gtk_window()), &w, &h);
    int scale = gtk_widget_get_scale_factor(window_);
    return {w * scale, h * scale};
}

Size LinuxWindow::outer_size_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw || !gtk_widget_get_mapped(window_)) return inner_size_impl();
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    int scale = gtk_widget_get_scale_factor(window_);
    return {r.width * scale, r.height * scale};
}

Point LinuxWindow::inner_position_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return {};
    int x = 0, y = 0;
    if (gtk_widget_get_mapped(window_))
        gdk_window_get_origin(gw, &x, &y);
    else
        gtk_window_get_position(const_cast<GtkWindow*>(gtk_window()), &x, &y);
    int scale = gtk_widget_get_scale_factor(window_);
    return {x * scale, y * scale};
}

Point LinuxWindow::outer_position_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return {};
    int x = 0, y = 0;
    if (gtk_widget_get_mapped(window_)) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        x = r.x;
        y = r.y;
    } else {
        gtk_window_get_position(const_cast<GtkWindow*>(gtk_window()), &x, &y);
    }
    int scale = gtk_widget_get_scale_factor(window_);
    return {x * scale, y * scale};
}

void LinuxWindow::set_size_impl(double w, double h) {
    if (!window_) return;
    int iw = std::max(1, int(std::lround(w)));
    int ih = std::max(1, int(std::lround(h)));
    // The overlay, unframed, covers the game window whatever its panels.
    if (settings_.decorations) {
        const Size bound = within_work_area(window_, iw, ih, std::nullopt);
        iw = bound.width;
        ih = bound.height;
    }
    if (fixed_size_) {
        fixed_size_ = Size{iw, ih};
        apply_size_limits();
    }
    gtk_window_resize(gtk_window(), iw, ih);
}

void LinuxWindow::set_position_impl(double x, double y) {
    if (window_) gtk_window_move(gtk_window(), int(std::lround(x)), int(std::lround(y)));
}

void LinuxWindow::set_ignore_cursor_events_impl(bool ignore) {
    click_through_ = ignore;
    apply_input_shape();
    if (ignore) return_keyboard();
    grab_escape(unmanaged_ && !ignore);
}

void LinuxWindow::apply_input_shape() {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    if (!gw) return;
    if (click_through_) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gw, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
    }
}

void LinuxWindow::set_icon_impl(const IconImage& icon) {
    if (!window_) return;
    if (GdkPixbuf* pb = pixbuf_from(icon)) {
        gtk_window_set_icon(gtk_window(), pb);
        g_object_unref(pb);
    }
}

std::optional<MonitorInfo> LinuxWindow::current_monitor_impl() const {
    GdkWindow* gw = window_ ? gtk_widget_get_window(window_) : nullptr;
    GdkDisplay* d = gdk_display_get_default();
    if (!gw || !d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(d, gw);
    if (!m) return std::nullopt;
    return describe_monitor(m);
}

void LinuxWindow::emit(WindowEventKind kind, bool* prevent) {
    const auto& cb = engine_.options().on_window_event;
    if (!cb) return;
    WindowEvent ev{kind, prevent};
    try {
        cb(*this, ev);
    } catch (...) {
        // A listener's failure must not cross into GTK.
    }
}

gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    bool prevent = !w->settings_.closable;
    w->emit(WindowEventKind::close_requested, &prevent);
    return prevent ? TRUE : FALSE;
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    if (!w->window_) return;  // the engine is tearing down
    w->forget_widgets();
    w->emit(WindowEventKind::destroyed);
    w->engine_.window_destroyed(w);
}

void LinuxWindow::on_map(GtkWidget*, gpointer self) {
    static_cast<LinuxWindow*>(self)->apply_input_shape();
}

// The window is on screen for the X server: a reparenting window manager has
// taken it by now and listens for its shape. It copies a client's input
// shape to the frame only on a shape change, so one set while the window was
// not yet managed (a hidden click-through window) is set again; else the
// frame catches the clicks meant to pass through.
gboolean LinuxWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->apply_input_shape();
    return FALSE;
}

// The press goes on to the page; the window takes the keyboard first
// (take_keyboard).
gboolean LinuxWindow::on_button_press(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    if (w->unmanaged_ && !w->click_through_) w->take_keyboard(gdk_event_get_time(event));
    return FALSE;
}

gboolean LinuxWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::focused);
    return FALSE;
}

gboolean LinuxWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::unfocused);
    return FALSE;
}

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<LinuxWindow*>(self)->emit(WindowEventKind::resized);
    return FALSE;
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(rd)) {
                WebKitURIRequest* req = webkit_response_policy_decision_get_request(rd);
                if (!w->engine_.is_app_uri(webkit_uri_request_get_uri(req))) {
                    // The top-level document is always one of the app's own.
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void LinuxWindow::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    std::fprintf(stderr, "web process of window '%s' ended (%d); reloading\n", w->label_.c_str(),
                 int(reason));
    // A new web process starts with the reload; go back to the first page if
    // the crashed one is no longer known.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && w->engine_.is_app_uri(uri))
        webkit_web_view_reload(view);
    else
        webkit_web_view_load_uri(view, w->settings_.url.c_str());
}

void LinuxWindow::on_zoom_changed(GObject*, GParamSpec*, gpointer self) {
    auto* w = static_cast<LinuxWindow*>(self);
    if (w->view_ && webkit_web_view_get_zoom_level(w->view_) != 1.0)
        webkit_web_view_set_zoom_level(w->view_, 1.0);
}

gboolean LinuxWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                      WebKitHitTestResult*, gpointer) {
    // Without developer tools the menu offers "Inspect Element"; drop it.
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_get_stock_action(item) ==
            WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            webkit_context_menu_remove(menu, item);
            break;
        }
    }
    return FALSE;
}

}  // namespace tarvo::platform
