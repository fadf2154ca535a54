# Sources of the layer libraries compiled on their own in a unity build (TANDREL_UNITY), each for a
# name it shares with another file of its batch. Paths are relative to app/.
set(TANDREL_UNITY_ALONE
  scan_screen/debug_screen_state.cpp
)

function(tandrel_unity_exclusions)
  foreach(layer tandrel_platform tandrel_core tandrel_ui)
    if(NOT TARGET ${layer})
      continue()
    endif()
    get_target_property(sources ${layer} SOURCES)
    set(alone "")
    foreach(src IN LISTS sources)
      foreach(name IN LISTS TANDREL_UNITY_ALONE)
        if(src STREQUAL "${PROJECT_SOURCE_DIR}/app/${name}")
          list(APPEND alone "${src}")
        endif()
      endforeach()
    endforeach()
    if(alone)
      set_source_files_properties(${alone} TARGET_DIRECTORY ${layer} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
