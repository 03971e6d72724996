# Per-user folders (XDG base directories). No GUI dependency.
add_library(tarvo_platform_paths STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/paths.cpp)
target_link_libraries(tarvo_platform_paths PUBLIC tarvo_common)
