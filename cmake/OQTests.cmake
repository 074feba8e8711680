find_package(GTest REQUIRED)
include(GoogleTest)

# Qt Test defines where each target's sources and binaries are (for QFINDTESTDATA, which no test
# uses): left defined, they would make the precompiled headers every test program reuses its own.
function(oq_drop_test_data_paths target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# oq_add_test(<name> SOURCES ... LIBRARIES ...): one GoogleTest executable per source folder,
# each test case a ctest test. The shared test main sets the offscreen platform, the source resources
# and isolated home folders.
function(oq_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE oq_testmain ${ARG_LIBRARIES})
  target_precompile_headers(${name} REUSE_FROM oq_testmain)
  oq_drop_test_data_paths(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
