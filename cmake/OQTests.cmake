find_package(GTest REQUIRED)
include(GoogleTest)

# oq_add_test(<name> SOURCES ... LIBRARIES ...): one GoogleTest executable per source folder,
# each test case a ctest test, all run on the offscreen platform with isolated home folders.
function(oq_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE oq_testsupport ${ARG_LIBRARIES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OQ_RESOURCES_DIR=${CMAKE_SOURCE_DIR}/resources;OQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               TIMEOUT 120)
endfunction()
