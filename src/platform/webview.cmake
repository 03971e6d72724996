# The web engine (GTK 3 + WebKitGTK 4.1). Two object libraries from one
# source: tarvo-test's carries the WebDriver automation wiring, tarvo's
# does not contain it at all.
if(TARVO_GUI)
  pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
  # Xlib: the overlay, outside the window manager, takes the keyboard itself,
  # gives it back and follows the game's workspace.
  pkg_check_modules(TARVO_WEBVIEW_X11 REQUIRED IMPORTED_TARGET x11)
  foreach(variant IN ITEMS "" "_testhooks")
    set(t tarvo_platform_webview${variant})
    add_library(${t} OBJECT
      ${CMAKE_CURRENT_LIST_DIR}/linux/webview_engine.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/webview_window.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/webview_follow.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/webview_scheme.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/webview_bridge.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/main_loop.cpp
      ${CMAKE_CURRENT_LIST_DIR}/linux/gl_renderer.cpp)
    target_include_directories(${t} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${t} PUBLIC tarvo_common PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::EGL
                          PkgConfig::TARVO_WEBVIEW_X11 tarvo_platform_game_window)
    if(variant STREQUAL "_testhooks")
      target_compile_definitions(${t} PRIVATE TARVO_TEST_HOOKS=1)
    endif()
  endforeach()
endif()
