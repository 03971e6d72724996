# Finding a top-level window by its title and reading its client area (X11).
if(TARVO_GUI)
  pkg_check_modules(TARVO_GAME_WINDOW_DEPS REQUIRED IMPORTED_TARGET x11)
  add_library(tarvo_platform_game_window STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/game_window.cpp)
  target_link_libraries(tarvo_platform_game_window PUBLIC tarvo_common PRIVATE PkgConfig::TARVO_GAME_WINDOW_DEPS)
endif()
