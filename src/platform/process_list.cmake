# The argument vectors of every process (used by the League-client discovery).
add_library(tarvo_platform_process_list STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/process_list.cpp)
target_include_directories(tarvo_platform_process_list PUBLIC ${PROJECT_SOURCE_DIR}/src)
