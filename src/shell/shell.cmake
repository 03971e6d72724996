# The desktop shell over the web engine: builder, application handle, page
# bridge dispatch, core window/event/app operations and the app scheme. The
# engine itself (platform/webview) is linked by each program, so tarvo and
# tarvo-test can carry different builds of it.

# Serving the app scheme, without the toolkit (unit-tested on its own).
add_library(tarvo_shell_serve STATIC ${CMAKE_CURRENT_LIST_DIR}/serve.cpp)
target_include_directories(tarvo_shell_serve PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarvo_shell_serve PUBLIC tarvo_common tarvo_shell_config)

# The pages' resource table, without the toolkit (unit-tested on its own).
add_library(tarvo_shell_resources STATIC ${CMAKE_CURRENT_LIST_DIR}/resources.cpp)
target_include_directories(tarvo_shell_resources PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tarvo_shell_resources PUBLIC Threads::Threads)

if(TARVO_GUI)
  add_library(tarvo_shell STATIC ${CMAKE_CURRENT_LIST_DIR}/shell.cpp ${CMAKE_CURRENT_LIST_DIR}/core_ops.cpp)
  target_include_directories(tarvo_shell PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarvo_shell PUBLIC tarvo_common tarvo_shell_config tarvo_shell_serve tarvo_shell_resources tarvo_net Threads::Threads)
  tarvo_embed(tarvo_shell shell_bridge_js ${CMAKE_CURRENT_LIST_DIR}/js/bridge.js)
endif()
