find_package(GTest REQUIRED)
include(GoogleTest)

# oq_add_test(<name> SOURCES ... LIBRARIES ...): one GoogleTest executable per source folder,
# each test case a ctest test. The shared test main sets the offscreen platform, the source resources
# and isolated home folders.
function(oq_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE oq_testmain ${ARG_LIBRARIES})
  target_precompile_headers(${name} REUSE_FROM oq_testmain)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
