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
  if("unit" IN_LIST T_LABELS)
    tandrel_unit_program(${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    # One value per property: the discovery step flattens a list value, so two variables in one
    # ENVIRONMENT would reach the test as a property name and be lost.
    PROPERTIES LABELS "${T_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "TANDREL_TEST_TMP=set:${CMAKE_CURRENT_BINARY_DIR}/tmp")
endfunction()

# tandrel_add_ui_test(<name> SOURCES ... [LIBS ...]): a widget test (label "ui") whose every run, the
# listing of its cases included, gets an X server of its own; screenshots go to build/<preset>/screenshots.
function(tandrel_add_ui_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tandrel_options tandrel_testmain Qt6::Widgets Qt6::Test ${T_LIBS})
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/with_xvfb")
  target_compile_definitions(${name} PRIVATE TANDREL_SCREENSHOTS_DIR="${CMAKE_BINARY_DIR}/screenshots")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ui
               ENVIRONMENT "QT_QPA_PLATFORM=xcb")
endfunction()

# tandrel_unit_program(<target>): a program that "unit" tests registered with a plain add_test run, so
# that the sanitizer build (target tandrel_unit_tests) builds it.
function(tandrel_unit_program target)
  set_property(GLOBAL APPEND PROPERTY TANDREL_UNIT_TEST_TARGETS ${target})
endfunction()

# Runs once every folder has added its tests (deferred from the top CMakeLists.txt): tandrel_unit_tests
# builds the programs of the "unit" tests and what they start, and nothing else. The sanitizer build asks
# for that target alone: its tests are the unit tests, so integration and end-to-end programs and the
# tools would be compiled a second time for nothing.
function(tandrel_finish_tests)
  get_property(unit GLOBAL PROPERTY TANDREL_UNIT_TEST_TARGETS)
  add_custom_target(tandrel_unit_tests)
  if(unit)
    add_dependencies(tandrel_unit_tests ${unit})
  endif()
endfunction()
