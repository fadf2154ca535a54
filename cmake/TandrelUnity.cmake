# The batches of the unity build (TANDREL_UNITY): each layer's sources, in the order the areas add them,
# eight to a batch. The batches are numbered here rather than by CMake so that a file kept out of them
# leaves every other batch as it was.

# Sources compiled on their own, each for a helper whose name another file of its batch also defines in
# its anonymous namespace. Paths are relative to app/.
set(TANDREL_UNITY_ALONE
  binders/binder_json.cpp
  binders/binder_landing.cpp
  binders/binder_store_load.cpp
  identify/magic_corner_line.cpp
  identify/magic_title_doors.cpp
  index/pack_printings.cpp
  model/game_profiles_yugioh.cpp
  scan_core/commit_plan.cpp
  scan_screen/debug_screen_state.cpp
  scan_screen/last_card_widgets.cpp
  session/binder_undo.cpp
  session/scan_calendar.cpp
)
set(TANDREL_UNITY_BATCH 8)

function(tandrel_unity_batches)
  foreach(layer tandrel_platform tandrel_core tandrel_ui)
    if(NOT TARGET ${layer})
      continue()
    endif()
    set_target_properties(${layer} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A coroutine frame holding a type from a file's anonymous namespace trips -Wsubobject-linkage once
    # the file is part of a batch; the warning guards headers, and no header is involved there.
    target_compile_options(${layer} PRIVATE -Wno-subobject-linkage)
    get_target_property(sources ${layer} SOURCES)
    set(i 0)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      # A file with flags of its own is compiled on its own, as CMake's own batching does.
      get_source_file_property(defs "${src}" TARGET_DIRECTORY ${layer} COMPILE_DEFINITIONS)
      get_source_file_property(opts "${src}" TARGET_DIRECTORY ${layer} COMPILE_OPTIONS)
      if(defs OR opts)
        continue()
      endif()
      math(EXPR batch "${i} / ${TANDREL_UNITY_BATCH}")
      math(EXPR i "${i} + 1")
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/app" "${src}")
      if(NOT rel IN_LIST TANDREL_UNITY_ALONE)
        set_source_files_properties("${src}" TARGET_DIRECTORY ${layer} PROPERTIES UNITY_GROUP "${batch}")
      endif()
    endforeach()
  endforeach()
endfunction()
