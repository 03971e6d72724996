# One running instance per user: a lock file and a Unix socket served from the
# GLib main loop.
pkg_check_modules(TARVO_SINGLE_INSTANCE_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
add_library(tarvo_platform_single_instance STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/single_instance.cpp)
target_link_libraries(tarvo_platform_single_instance
  PUBLIC tarvo_common tarvo_platform_paths
  PRIVATE PkgConfig::TARVO_SINGLE_INSTANCE_GLIB)
