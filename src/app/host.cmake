# The host assembly and the two programs. tarvo-test differs from tarvo only
# by TARVO_TEST_HOOKS (main.cpp and the web engine's automation wiring).
if(TARVO_GUI)
  # The host over the context of this build's version, and over the next
  # version's for the update tests (tarvo-test-next).
  set(tarvo_app_variants "")
  if(TARGET tarvo_app_context_next)
    list(APPEND tarvo_app_variants _next)
  endif()
  foreach(variant IN ITEMS "" ${tarvo_app_variants})
    add_library(tarvo_app${variant} STATIC ${CMAKE_CURRENT_LIST_DIR}/app_main.cpp ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/lifecycle.cpp)
    target_include_directories(tarvo_app${variant} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tarvo_app${variant} PUBLIC tarvo_shell tarvo_shell_plugins tarvo_app_context${variant}
                                                     tarvo_bridge tarvo_overlay_commands
                                                     tarvo_platform_game_window tarvo_app_start_and_tray
                                                     tarvo_platform_single_instance tarvo_platform_tray)
  endforeach()

  # The plugins in two builds: only the one of tarvo-test reads the test
  # hooks (TARVO_TEST_UPDATER_ENDPOINT, _PUBKEY, TARVO_TEST_OPEN_LOG).
  foreach(variant IN ITEMS "" "_testhooks")
    add_library(tarvo_app_plugins${variant} STATIC ${CMAKE_CURRENT_LIST_DIR}/plugins.cpp)
    target_include_directories(tarvo_app_plugins${variant} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tarvo_app_plugins${variant} PUBLIC tarvo_shell_plugins tarvo_overlay_commands
                                                             tarvo_platform_single_instance tarvo_platform_tray)
  endforeach()
  target_compile_definitions(tarvo_app_plugins_testhooks PRIVATE TARVO_TEST_HOOKS=1)

  add_executable(tarvo ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(tarvo PRIVATE tarvo_app tarvo_app_plugins tarvo_platform_webview)

  add_executable(tarvo-test ${PROJECT_SOURCE_DIR}/src/main.cpp)
  target_compile_definitions(tarvo-test PRIVATE TARVO_TEST_HOOKS=1)
  target_link_libraries(tarvo-test PRIVATE tarvo_app tarvo_app_plugins_testhooks
                                           tarvo_platform_webview_testhooks)

  if(TARGET tarvo_app_next)
    add_executable(tarvo-test-next ${PROJECT_SOURCE_DIR}/src/main.cpp)
    target_compile_definitions(tarvo-test-next PRIVATE TARVO_TEST_HOOKS=1)
    target_link_libraries(tarvo-test-next PRIVATE tarvo_app_next tarvo_app_plugins_testhooks
                                                  tarvo_platform_webview_testhooks)
  endif()
endif()

