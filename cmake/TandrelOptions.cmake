# One options target: language level, warnings and Qt hygiene for every target of the project.
add_library(tandrel_options INTERFACE)
target_compile_features(tandrel_options INTERFACE cxx_std_20)
target_compile_options(tandrel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
if(TANDREL_WERROR)
  target_compile_options(tandrel_options INTERFACE -Werror)
endif()
target_compile_definitions(tandrel_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x060400 ZX_USE_UTF8
  TANDREL_DATA_SERVICE_DEFAULT="${TANDREL_DATA_SERVICE}"
  TANDREL_CONTACT="${TANDREL_CONTACT}")
# The checkout's own paths live in one generated header (tandrel/source_paths.h), not on every compile
# line, so a second checkout or worktree reuses the compiler cache for every file that does not read them.
configure_file("${PROJECT_SOURCE_DIR}/cmake/source_paths.h.in" "${PROJECT_BINARY_DIR}/generated/tandrel/source_paths.h" @ONLY)
target_include_directories(tandrel_options INTERFACE "${PROJECT_BINARY_DIR}/generated")
if(TANDREL_SANITIZE)
  target_compile_options(tandrel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(tandrel_options INTERFACE -fsanitize=address,undefined)
endif()
if(TANDREL_FUZZ)
  # Coverage feedback everywhere; only the harness executables link libFuzzer's main. clang 14 cannot
  # emit the function-type check's prologue data beside the coverage tables, so that one check is off.
  target_compile_options(tandrel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tandrel_options INTERFACE -fsanitize=address,undefined)
endif()

# The data service key reaches only the one source that reads it (see app/diag/CMakeLists.txt), not
# every compile line. A value that is not 43 base64url characters is dropped here, with a warning that
# does not show it, so nothing unquoted ever reaches a compile line.
set(TANDREL_DATA_SERVICE_KEY_CHECKED "")
if(NOT TANDREL_DATA_SERVICE_KEY STREQUAL "")
  string(LENGTH "${TANDREL_DATA_SERVICE_KEY}" _tandrel_key_length)
  if(_tandrel_key_length EQUAL 43 AND TANDREL_DATA_SERVICE_KEY MATCHES "^[A-Za-z0-9_-]+$")
    set(TANDREL_DATA_SERVICE_KEY_CHECKED "${TANDREL_DATA_SERVICE_KEY}")
  else()
    message(WARNING "TANDREL_DATA_SERVICE_KEY is not 43 base64url characters: the build has no data service key")
  endif()
  unset(_tandrel_key_length)
endif()
