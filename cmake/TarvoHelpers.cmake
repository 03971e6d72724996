# Shared build helpers.

# tarvo_add_subdirectories(): adds every direct subfolder of the current
# source folder that holds a CMakeLists.txt, in name order.
function(tarvo_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarvo_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# in namespace tarvo::embedded. The bytes are followed by one NUL that the
# size does not count, so text files can be read as C strings.
function(tarvo_embed target symbol file)
  get_filename_component(abs ${file} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${abs} ${PROJECT_SOURCE_DIR}/cmake/Embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# tarvo_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#             [RESOURCE_LOCK ...] [ENVIRONMENT ...])
# One GoogleTest executable whose cases CTest runs one by one. Every case
# carries a timeout (60 s unless given).
#
# The cases are discovered when CTest runs, so their properties are set by a
# small script that CTest includes after the discovered list: passing lists
# (two labels, two locks) through gtest_discover_tests would flatten them.
function(tarvo_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 TEST_LIST ${name}_TESTS)
  set(props "TIMEOUT [==[${T_TIMEOUT}]==]")
  foreach(prop LABELS RESOURCE_LOCK ENVIRONMENT)
    if(T_${prop})
      string(APPEND props " ${prop} [==[${T_${prop}}]==]")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${script} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# tarvo_fuzz_target(<name> SOURCES ... [LIBS ...])
# A fuzz target, whose source defines LLVMFuzzerTestOneInput. With TARVO_FUZZ
# it is the libFuzzer program fuzz_<name>, one of the target tarvo_fuzzers
# that tools/fuzz builds and runs (LIBS then hold the code under test built
# with -fsanitize=fuzzer-no-link, so the fuzzer steers by its coverage).
# Without it, the same source over the replay driver (tarvo_fuzz_replay) is
# the program replay_<name>. Both land in tests/fuzz of the build folder.
# When tests/fuzz/corpus/<name>/ exists, the CTest case fuzz_seeds.<name>
# runs the program once over every seed in it, so the cases the fuzzers
# found stay checked in every build.
function(tarvo_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(TARVO_FUZZ)
    set(program fuzz_${name})
    add_executable(${program} ${T_SOURCES})
    target_compile_options(${program} PRIVATE -fsanitize=fuzzer)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
    add_dependencies(tarvo_fuzzers ${program})
    set(once -runs=0)
  else()
    set(program replay_${name})
    add_executable(${program} ${T_SOURCES})
    target_link_libraries(${program} PRIVATE tarvo_fuzz_replay)
    set(once)
  endif()
  target_link_libraries(${program} PRIVATE ${T_LIBS})
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/fuzz)
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(IS_DIRECTORY ${corpus})
    add_test(NAME fuzz_seeds.${name} COMMAND ${program} ${once} ${corpus})
    set_tests_properties(fuzz_seeds.${name} PROPERTIES TIMEOUT 60 LABELS fuzz)
  endif()
endfunction()
