#pragma once
// Owning pointers for the GLib and GObject handles of the Linux backends (the
// web engine, the tray, the hotkeys): the one place that unrefs and frees
// them, so no early return leaks one. Used on the thread that owns the
// handle, the GTK main thread in the program.

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace tarvo::platform {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Any GObject type: GObjectPtr<WebKitWebContext>, GObjectPtr<GDBusConnection>.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A source attached to a main context: destroyed (detached), then released.
struct GSourceDetach {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using AttachedSourcePtr = std::unique_ptr<GSource, GSourceDetach>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
// Text that GLib hands over with g_free as its release.
using GCharPtr = std::unique_ptr<char, GFree>;

// Fills a GError out-parameter into a GErrorPtr: call(..., ErrorOut(error)).
class ErrorOut {
  public:
    explicit ErrorOut(GErrorPtr& owner) : owner_(owner) {}
    ~ErrorOut() { owner_.reset(raw_); }
    ErrorOut(const ErrorOut&) = delete;
    ErrorOut& operator=(const ErrorOut&) = delete;
    operator GError**() { return &raw_; }

  private:
    GErrorPtr& owner_;
    GError* raw_ = nullptr;
};

}  // namespace tarvo::platform
