# The tray icon: StatusNotifierItem with a dbusmenu menu, GtkStatusIcon as the
# fallback.
if(TARVO_GUI)
  add_library(tarvo_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/tray.cpp)
  target_link_libraries(tarvo_platform_tray PUBLIC tarvo_common PRIVATE PkgConfig::GTK PkgConfig::DBUSMENU)
endif()
