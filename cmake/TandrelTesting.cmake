# tandrel_add_test(<name> SOURCES ... [LIBS ...] [LABELS unit|integration|ui|e2e|bench-smoke])
# One GoogleTest program; its cases are discovered when the tests run, so a build never runs them.
#
# With TANDREL_TEST_GROUPS (the ci and asan builds) the test programs of one folder that share a label,
# a kind (plain or widget) and an output folder become one program, and its sources are compiled in
# batches (TANDREL_TEST_BATCH files to one compile): a test source costs mostly the headers and the
# GoogleTest and Qt templates it instantiates, which a batch pays once, and a folder links one program
# instead of one per test. <name> then stays a target that takes what a test program takes
# (target_compile_definitions, target_link_libraries, target_sources, add_dependencies, properties) and
# builds the folder's program; the program itself is made at the end of the folder, from what <name>
# holds by then. Its file is $<TARGET_FILE:$<TARGET_PROPERTY:<name>,TANDREL_TEST_PROGRAM>> in both
# modes. The cases keep their names (Suite.Case) and labels, and each still runs in a process of its own.
include(GoogleTest)
# The optimisation of the test programs' own code (their sources, the test main, the kill children):
# empty keeps the build type's; the ci and fuzz builds take -O0, since the test code costs its build far
# more than its run (a batch of test files: 16 s at -O1, 11 s at -O0 with GCC; 32 s and 11 s with clang
# and the sanitizers), while the layers it tests keep their own level. The shared layers bind their calls
# to their own copies of inline functions (-Bsymbolic-functions, app/CMakeLists.txt): without that, a
# program's unoptimised copies of Qt's and the JSON library's functions took the place of the layers'
# and made the sanitizer run of the unit tests about four times slower.
set(TANDREL_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag of the test programs' own code (e.g. -O1); empty: the build type's")
add_library(tandrel_test_options INTERFACE)
if(NOT TANDREL_TEST_OPTIMIZE STREQUAL "")
  target_compile_options(tandrel_test_options INTERFACE ${TANDREL_TEST_OPTIMIZE})
  # GCC's may-be-uninitialized analysis changes with the level: at -O1 it flags values moved out of
  # std::optional inside std::function thunks that -O2 sees through (spread_stack_ui_test.cpp's
  # answer lambda); the layers keep the warning at the build type's level.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND TANDREL_TEST_OPTIMIZE MATCHES "^-O1$")
    target_compile_options(tandrel_test_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(TANDREL_FUZZ)
  # The fuzz build's coverage feedback serves the harnesses, which link no test code: the test programs
  # keep the sanitizers but not the coverage counters (a few per cent of their compile time).
  target_compile_options(tandrel_test_options INTERFACE -fno-sanitize=fuzzer-no-link)
endif()
# The folders whose unit tests a sanitizer build makes and runs (paths from the checkout's top; a folder
# holds its subfolders): the stores, the parsers and the session code, where the sanitizers find faults.
# Empty: every folder's. Elsewhere the unit programs are neither built by tandrel_unit_tests nor listed
# to ctest; the ci build runs every test whatever this holds.
set(TANDREL_SANITIZE_AREAS "" CACHE STRING "Folders whose unit tests tandrel_unit_tests builds (empty: all)")
# Sets <out> to whether the current folder's unit tests belong to this build's unit tests.
function(tandrel_unit_folder out)
  set(${out} TRUE PARENT_SCOPE)
  if(TANDREL_SANITIZE_AREAS STREQUAL "")
    return()
  endif()
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(area IN LISTS TANDREL_SANITIZE_AREAS)
    if(here STREQUAL area OR here MATCHES "^${area}/")
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()
set(TANDREL_TEST_BATCH 8 CACHE STRING "Test sources compiled together in one batch of a grouped test program")
# Test sources compiled on their own in a grouped program (paths from the checkout's top).
set(TANDREL_TEST_ALONE)

function(tandrel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(TANDREL_TEST_GROUPS)
    _tandrel_test_holder(${name} plain "${T_LABELS}" "${T_SOURCES}")
    target_link_libraries(${name} PRIVATE tandrel_options tandrel_testmain ${T_LIBS})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tandrel_options tandrel_testmain ${T_LIBS})
  set_target_properties(${name} PROPERTIES TANDREL_TEST_PROGRAM ${name})
  if("unit" IN_LIST T_LABELS)
    tandrel_unit_program(${name})
  endif()
  _tandrel_discover(${name} plain "${T_LABELS}")
endfunction()

# tandrel_add_ui_test(<name> SOURCES ... [LIBS ...]): a widget test (label "ui") whose every run, the
# listing of its cases included, gets an X server of its own; screenshots go to build/<preset>/screenshots.
function(tandrel_add_ui_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(TANDREL_TEST_GROUPS)
    _tandrel_test_holder(${name} ui ui "${T_SOURCES}")
  else()
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES TANDREL_TEST_PROGRAM ${name})
  endif()
  target_link_libraries(${name} PRIVATE tandrel_options tandrel_testmain Qt6::Widgets Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE TANDREL_SCREENSHOTS_DIR="${CMAKE_BINARY_DIR}/screenshots")
  if(NOT TANDREL_TEST_GROUPS)
    _tandrel_ui_program(${name})
    _tandrel_discover(${name} ui ui)
  endif()
endfunction()

function(_tandrel_ui_program target)
  set_target_properties(${target} PROPERTIES
    CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/with_xvfb")
endfunction()

function(_tandrel_discover target kind labels)
  tandrel_unit_folder(listed)
  if("unit" IN_LIST labels AND NOT listed)
    return()
  endif()
  if(kind STREQUAL "ui")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ui
                 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      # One value per property: the discovery step flattens a list value, so two variables in one
      # ENVIRONMENT would reach the test as a property name and be lost.
      PROPERTIES LABELS "${labels}"
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "TANDREL_TEST_TMP=set:${CMAKE_CURRENT_BINARY_DIR}/tmp")
  endif()
endfunction()

# The stand-in target of a grouped test: an object library, outside "all", whose sources go into the
# folder's batches; it carries the settings the folder's program takes from it, and depends on that program.
function(_tandrel_test_holder name kind labels sources)
  # Its one compiled file is empty: an object library with no object would drop the dependency on the
  # folder's program, and asking for the test's name would then build nothing.
  set(stand_in "${CMAKE_BINARY_DIR}/unity_tests/stand_in.cpp")
  if(NOT EXISTS "${stand_in}")
    file(CONFIGURE OUTPUT "${stand_in}" CONTENT "// Generated: what the stand-in target of a grouped test compiles.\n")
  endif()
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${sources} "${stand_in}")
  set_target_properties(${name} PROPERTIES TANDREL_TEST_KIND ${kind} TANDREL_TEST_LABELS "${labels}"
    AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  set_property(DIRECTORY APPEND PROPERTY TANDREL_DIR_TESTS ${name})
  get_property(deferred DIRECTORY PROPERTY TANDREL_DIR_TESTS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY TANDREL_DIR_TESTS_DEFERRED ON)
    cmake_language(DEFER CALL _tandrel_group_tests)
  endif()
endfunction()

# At the end of a folder: its grouped tests become one program per label, kind and output folder. Two
# tests whose definitions give one name two values go to different programs.
function(_tandrel_group_tests)
  get_property(tests DIRECTORY PROPERTY TANDREL_DIR_TESTS)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "^app/" "" id "${rel}")
  string(MAKE_C_IDENTIFIER "${id}" id)
  set(groups "")
  foreach(t IN LISTS tests)
    get_target_property(kind ${t} TANDREL_TEST_KIND)
    get_target_property(labels ${t} TANDREL_TEST_LABELS)
    get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(NOT defs)
      set(defs "")
    endif()
    string(MAKE_C_IDENTIFIER "${labels}" label_id)
    set(base "${id}_${label_id}")
    if(kind STREQUAL "ui" AND NOT label_id STREQUAL "ui")
      string(APPEND base "_ui")
    endif()
    # The first program of this key whose definitions agree with the test's; otherwise a new one.
    set(n 0)
    while(TRUE)
      if(n EQUAL 0)
        set(g "${base}_suite")
      else()
        set(g "${base}_${n}_suite")
      endif()
      if(NOT g IN_LIST groups)
        list(APPEND groups ${g})
        set(key_${g} "${kind}|${labels}|${outdir}")
        set(kind_${g} ${kind})
        set(labels_${g} "${labels}")
        set(outdir_${g} "${outdir}")
        set(members_${g} "")
        set(defs_${g} "")
        break()
      endif()
      if(key_${g} STREQUAL "${kind}|${labels}|${outdir}")
        _tandrel_defs_agree("${defs_${g}}" "${defs}" agree)
        if(agree)
          break()
        endif()
      endif()
      math(EXPR n "${n} + 1")
    endwhile()
    list(APPEND members_${g} ${t})
    list(APPEND defs_${g} ${defs})
    list(REMOVE_DUPLICATES defs_${g})
  endforeach()
  foreach(g IN LISTS groups)
    _tandrel_group_program(${g} ${kind_${g}} "${labels_${g}}" "${outdir_${g}}" "${members_${g}}" "${defs_${g}}")
  endforeach()
endfunction()

# The names a test file defines at file level (lines that start in the first column): types, functions,
# constants and macros, as "name=d"; aliases and names taken in with a using-declaration as
# "name=<the line>", which two files may share when their lines are the same.
function(_tandrel_file_names file out)
  set(id "[A-Za-z_][A-Za-z0-9_]*")
  file(STRINGS "${file}" lines REGEX "^[A-Za-z#]")
  set(names "")
  foreach(line IN LISTS lines)
    set(name "")
    set(kind d)
    if(line MATCHES "^(struct|class|enum|union|enum class|enum struct) (${id})")
      set(name "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^#define (${id})")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using (${id}) =" OR line MATCHES "^using [A-Za-z0-9_:]*::(${id});")
      set(name "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${line}" kind)
    elseif(line MATCHES "^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE|namespace|using|template|return|Q_|static_assert)")
    elseif(line MATCHES "^[A-Za-z_][A-Za-z0-9_:<>,*& ]*[ *&](${id}) *(\\(|=|\\{|\\[)")
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(NOT name STREQUAL "")
      list(APPEND names "${name}=${kind}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Whether two lists of definitions give no name two different values.
function(_tandrel_defs_agree have add out)
  foreach(d IN LISTS add)
    string(REGEX REPLACE "=.*" "" dname "${d}")
    foreach(h IN LISTS have)
      string(REGEX REPLACE "=.*" "" hname "${h}")
      if(dname STREQUAL hname AND NOT d STREQUAL h)
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(_tandrel_group_program g kind labels outdir members defs)
  set(cpps "")
  set(alone "")
  set(libs "")
  set(opts "")
  set(incs "")
  set(lopts "")
  set(deps "")
  set(listed "")
  foreach(t IN LISTS members)
    get_target_property(sources ${t} SOURCES)
    foreach(src IN LISTS sources)
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
      endif()
      if(src STREQUAL "${CMAKE_BINARY_DIR}/unity_tests/stand_in.cpp")
        continue()
      endif()
      list(APPEND listed "${src}")
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      # The stand-in compiles nothing; the program compiles the source once, in a batch where it can.
      set_source_files_properties("${src}" PROPERTIES HEADER_FILE_ONLY ON)
      get_source_file_property(sdefs "${src}" COMPILE_DEFINITIONS)
      get_source_file_property(sopts "${src}" COMPILE_OPTIONS)
      file(RELATIVE_PATH srel "${PROJECT_SOURCE_DIR}" "${src}")
      if(srel MATCHES "^\\.\\.")
        set(srel "${src}")
      endif()
      if(sdefs OR sopts OR srel IN_LIST TANDREL_TEST_ALONE OR IS_ABSOLUTE "${srel}")
        # A batch of its own, with the file's own flags.
        if(NOT srel IN_LIST alone)
          list(APPEND alone "${srel}")
          set(alone_defs_${srel} "${sdefs}")
          set(alone_opts_${srel} "${sopts}")
        endif()
      elseif(NOT srel IN_LIST cpps)
        list(APPEND cpps "${srel}")
      endif()
    endforeach()
    foreach(prop libs:LINK_LIBRARIES opts:COMPILE_OPTIONS incs:INCLUDE_DIRECTORIES lopts:LINK_OPTIONS
                 deps:MANUALLY_ADDED_DEPENDENCIES)
      string(REGEX MATCH "^[a-z]+" var "${prop}")
      string(REGEX REPLACE "^[a-z]+:" "" pname "${prop}")
      get_target_property(value ${t} ${pname})
      if(value)
        list(APPEND ${var} ${value})
      endif()
    endforeach()
  endforeach()
  # Each file goes to the first batch with room where no file names the same thing at file level
  # (helpers in anonymous namespaces, fixtures, constants, macros): two test files often carry a helper
  # of one name, which a batch would make a redefinition or an ambiguous call.
  set(batches "")
  foreach(srel IN LISTS cpps)
    _tandrel_file_names("${PROJECT_SOURCE_DIR}/${srel}" names)
    # The X11 headers define macros and types of common names (Time, KeyPress, None): such a file
    # is compiled on its own.
    file(STRINGS "${PROJECT_SOURCE_DIR}/${srel}" x11 REGEX "^#include <(X11|xcb)/")
    set(placed "")
    foreach(b IN LISTS batches)
      list(LENGTH files_${b} size)
      if(NOT x11 AND NOT alone_${b} AND size LESS TANDREL_TEST_BATCH)
        set(clash FALSE)
        foreach(entry IN LISTS names)
          string(REGEX REPLACE "=.*" "" name "${entry}")
          string(REGEX REPLACE "^[^=]*=" "" name_kind "${entry}")
          if(DEFINED kind_${b}_${name} AND (name_kind STREQUAL "d" OR NOT kind_${b}_${name} STREQUAL name_kind))
            set(clash TRUE)
            break()
          endif()
        endforeach()
        if(NOT clash)
          set(placed ${b})
          break()
        endif()
      endif()
    endforeach()
    if(placed STREQUAL "")
      list(LENGTH batches placed)
      list(APPEND batches ${placed})
      set(files_${placed} "")
      if(x11)
        set(alone_${placed} TRUE)
      endif()
    endif()
    list(APPEND files_${placed} "${srel}")
    foreach(entry IN LISTS names)
      string(REGEX REPLACE "=.*" "" name "${entry}")
      string(REGEX REPLACE "^[^=]*=" "" kind_${placed}_${name} "${entry}")
    endforeach()
  endforeach()
  set(batch_sources "")
  set(n 0)
  foreach(b IN LISTS batches)
    set(content "// Generated: one batch of the test program ${g}.\n")
    foreach(srel IN LISTS files_${b})
      string(APPEND content "#include \"${srel}\"\n")
    endforeach()
    set(out "${CMAKE_BINARY_DIR}/unity_tests/${g}_${n}.cpp")
    file(CONFIGURE OUTPUT "${out}" CONTENT "${content}")
    list(APPEND batch_sources "${out}")
    math(EXPR n "${n} + 1")
  endforeach()
  foreach(srel IN LISTS alone)
    set(out "${CMAKE_BINARY_DIR}/unity_tests/${g}_${n}.cpp")
    file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated: a file of the test program ${g} compiled alone.\n#include \"${srel}\"\n")
    if(alone_defs_${srel})
      set_property(SOURCE "${out}" APPEND PROPERTY COMPILE_DEFINITIONS "${alone_defs_${srel}}")
    endif()
    if(alone_opts_${srel})
      set_property(SOURCE "${out}" APPEND PROPERTY COMPILE_OPTIONS "${alone_opts_${srel}}")
    endif()
    list(APPEND batch_sources "${out}")
    math(EXPR n "${n} + 1")
  endforeach()
  list(REMOVE_DUPLICATES listed)
  # The tests' own files are listed too (compiled through the batches): moc reads them there.
  add_executable(${g} ${batch_sources} ${listed})
  foreach(var libs opts incs lopts deps)
    if(${var})
      list(REMOVE_DUPLICATES ${var})
    endif()
  endforeach()
  target_link_libraries(${g} PRIVATE ${libs})
  if(defs)
    target_compile_definitions(${g} PRIVATE ${defs})
  endif()
  # A batch makes a test file's anonymous-namespace types neighbours of the next file's coroutines.
  target_compile_options(${g} PRIVATE ${opts} $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(incs)
    target_include_directories(${g} PRIVATE ${incs})
  endif()
  if(lopts)
    target_link_options(${g} PRIVATE ${lopts})
  endif()
  if(deps)
    add_dependencies(${g} ${deps})
  endif()
  if(outdir)
    set_target_properties(${g} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${outdir}")
  endif()
  foreach(t IN LISTS members)
    set_target_properties(${t} PROPERTIES TANDREL_TEST_PROGRAM ${g})
    # Building a test's own name builds the program its cases run in.
    add_dependencies(${t} ${g})
  endforeach()
  if(kind STREQUAL "ui")
    _tandrel_ui_program(${g})
  endif()
  if("unit" IN_LIST labels)
    tandrel_unit_program(${g})
  endif()
  _tandrel_discover(${g} ${kind} "${labels}")
endfunction()

# tandrel_unit_program(<target>): a program that "unit" tests registered with a plain add_test run, so
# that the sanitizer build (target tandrel_unit_tests) builds it.
function(tandrel_unit_program target)
  tandrel_unit_folder(listed)
  if(NOT listed)
    return()
  endif()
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
