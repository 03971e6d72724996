# Global shortcuts: the accelerator parser and XGrabKey registration on an X
# connection of the facility's own, watched from the GLib main context.
if(TARVO_GUI)
  pkg_check_modules(TARVO_HOTKEYS_DEPS REQUIRED IMPORTED_TARGET glib-2.0 x11)
  add_library(tarvo_platform_hotkeys STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/hotkeys.cpp)
  target_link_libraries(tarvo_platform_hotkeys PUBLIC tarvo_common PRIVATE PkgConfig::TARVO_HOTKEYS_DEPS)
endif()
