// The GL renderer probe (gl_renderer.hpp): a 1x1 pixel buffer and a context
// on the display GDK uses, asked for its renderer, then everything released
// again before the web engine makes a display of its own.
#include "platform/linux/gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace tarvo::platform {

// Every EGL object made here is released again before returning, whether the query succeeded or
// not, so the probe leaves no context, surface or initialised display behind.
std::optional<std::string> gl_renderer() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk == nullptr) return std::nullopt;
    EGLenum platform = 0;
    void* native = nullptr;
#ifdef GDK_WINDOWING_X11
    // The EGL platform has to match the kind of native display GDK runs on; any other GDK backend
    // leaves native null, which gives none.
    if (GDK_IS_X11_DISPLAY(gdk)) {
        platform = EGL_PLATFORM_X11_KHR;
        native = gdk_x11_display_get_xdisplay(gdk);
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gdk)) {
        platform = EGL_PLATFORM_WAYLAND_KHR;
        native = gdk_wayland_display_get_wl_display(gdk);
    }
#endif
    if (native == nullptr) return std::nullopt;
    EGLDisplay display = eglGetPlatformDisplay(platform, native, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
    std::optional<std::string> renderer;
    // An ES2 config that can back a pixel buffer is asked for because the 1x1 pbuffer is the
    // surface made current; no window is needed.
    const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES2_BIT, EGL_NONE};
    const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLint surface_wanted[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglBindAPI(EGL_OPENGL_ES_API) &&
        eglChooseConfig(display, config_wanted, &config, 1, &configs) && configs > 0) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_wanted);
        EGLSurface surface = eglCreatePbufferSurface(display, config, surface_wanted);
        // glGetString needs a current context, so the string is read only when both objects exist
        // and eglMakeCurrent succeeded; the context is made non-current again before it is
        // destroyed.
        if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
            eglMakeCurrent(display, surface, surface, context)) {
            // glGetString through EGL, so the program links no GL library.
            using GetString = const unsigned char* (*)(unsigned);
            constexpr unsigned kGlRenderer = 0x1F01;
            auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
            const unsigned char* text = get != nullptr ? get(kGlRenderer) : nullptr;
            // The text belongs to the GL implementation, so it is copied into the string before
            // the context goes.
            if (text != nullptr) renderer = reinterpret_cast<const char*>(text);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
    eglTerminate(display);
    // Drops the per-thread EGL state that eglBindAPI and eglMakeCurrent left on this thread.
    eglReleaseThread();
    return renderer;
}

}  // namespace tarvo::platform
