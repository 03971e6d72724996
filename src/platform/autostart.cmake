# Start at login through an XDG autostart entry. No GUI dependency.
add_library(tarvo_platform_autostart STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/autostart.cpp)
target_link_libraries(tarvo_platform_autostart PUBLIC tarvo_common PRIVATE tarvo_platform_paths)
