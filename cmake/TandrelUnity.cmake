# The batches of the unity build (TANDREL_UNITY, on in the ci and asan builds): each layer's sources, eight
# to a batch within one area folder, in the order the area adds them, so that a file added to one area
# leaves every other batch as it was.

# Sources compiled on their own, each for a helper whose name another file of its batch also defines in
# its anonymous namespace. Paths are relative to app/.
set(TANDREL_UNITY_ALONE
  binders/store/binder_json.cpp
  binders/store/binder_landing.cpp
  binders/store/binder_store_load.cpp
  identify/magic/magic_corner_line.cpp
  identify/magic/magic_title_doors.cpp
  packs/magic/pack_printings.cpp
  model/profiles/game_profiles_yugioh.cpp
  scan_core/frame/commit_plan.cpp
  scan_screen/flags/debug_screen_state.cpp
  scan_screen/controls/last_card_widgets.cpp
  session/binder_undo.cpp
  session/scan_calendar.cpp
  platform/desktop/system_theme.cpp
)
set(TANDREL_UNITY_BATCH 8)

# The batch files are written here rather than by CMake's own unity build: they include each source by its
# path from the checkout's top ("app/..."), so two checkouts compile the same batch text and share the
# compiler cache. A batch file is rewritten only when its list changes.
function(tandrel_unity_batches)
  foreach(layer tandrel_platform tandrel_core tandrel_ui)
    if(NOT TARGET ${layer})
      continue()
    endif()
    # A coroutine frame holding a type from a file's anonymous namespace trips -Wsubobject-linkage once
    # the file is part of a batch; the warning guards headers, and no header is involved there.
    target_compile_options(${layer} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    get_target_property(sources ${layer} SOURCES)
    set(batches "")
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      # A file with flags of its own is compiled on its own.
      get_source_file_property(defs "${src}" TARGET_DIRECTORY ${layer} COMPILE_DEFINITIONS)
      get_source_file_property(opts "${src}" TARGET_DIRECTORY ${layer} COMPILE_OPTIONS)
      if(defs OR opts)
        continue()
      endif()
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/app" "${src}")
      if(rel IN_LIST TANDREL_UNITY_ALONE OR rel MATCHES "^\\.\\.")
        continue()
      endif()
      # Batches never cross an area folder, so a file added to one area leaves the others' batches alone.
      get_filename_component(area "${rel}" DIRECTORY)
      string(MAKE_C_IDENTIFIER "${area}" area)
      if(NOT DEFINED count_${area})
        set(count_${area} 0)
      endif()
      math(EXPR n "${count_${area}} / ${TANDREL_UNITY_BATCH}")
      math(EXPR count_${area} "${count_${area}} + 1")
      set(batch "${area}_${n}")
      set_source_files_properties("${src}" TARGET_DIRECTORY ${layer} PROPERTIES HEADER_FILE_ONLY ON)
      if(NOT batch IN_LIST batches)
        list(APPEND batches ${batch})
        set(content_${batch} "// Generated: one batch of the unity build.\n")
      endif()
      string(APPEND content_${batch} "#include \"app/${rel}\"\n")
    endforeach()
    foreach(batch IN LISTS batches)
      set(out "${CMAKE_BINARY_DIR}/unity/${layer}_${batch}.cpp")
      file(CONFIGURE OUTPUT "${out}" CONTENT "${content_${batch}}")
      target_sources(${layer} PRIVATE "${out}")
    endforeach()
  endforeach()
endfunction()
