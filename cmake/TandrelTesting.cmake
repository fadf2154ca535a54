# tandrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|ui|e2e|bench-smoke])
# One GoogleTest executable; its cases are discovered when the tests run, so a build never runs them.
include(GoogleTest)
function(tandrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tandrel_options tandrel_testmain ${T_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TANDREL_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")
endfunction()
