# The licence notices shipped in assets/legal/ of the build, gathered from the packages the program
# is built from (scripts/setup unpacks them into .deps; the Apache-2.0 text is the system's own).
set(TANDREL_LEGAL_DIR "${CMAKE_BINARY_DIR}/assets/legal")
set(TANDREL_APACHE_TEXT "/usr/share/common-licenses/Apache-2.0" CACHE FILEPATH "Apache-2.0 licence text")
set(TANDREL_OCR_MODELS_PKG "${PROJECT_SOURCE_DIR}/.deps/ocr-models")
set(TANDREL_ORT_PKG "${PROJECT_SOURCE_DIR}/.deps/ort-pkg")
foreach(need "${TANDREL_APACHE_TEXT}" "${TANDREL_ORT_PKG}/ThirdPartyNotices.txt" "${TANDREL_ORT_PKG}/LICENSE"
             "${TANDREL_OCR_MODELS_PKG}/package.json")
  if(NOT EXISTS "${need}")
    message(FATAL_ERROR "The licence notices need ${need}: run scripts/setup")
  endif()
endforeach()
add_executable(gather_notices "${PROJECT_SOURCE_DIR}/tools/legal/gather_notices.cpp")
target_link_libraries(gather_notices PRIVATE tandrel_options Qt6::Core nlohmann_json::nlohmann_json)
set(TANDREL_LEGAL_FILES
  "${TANDREL_LEGAL_DIR}/ocr_notices.txt" "${TANDREL_LEGAL_DIR}/ort_third_party_notices.txt"
  "${TANDREL_LEGAL_DIR}/mlkit_third_party_licenses.txt" "${TANDREL_LEGAL_DIR}/mlkit_third_party_licenses.json")
add_custom_command(OUTPUT ${TANDREL_LEGAL_FILES}
  COMMAND gather_notices "${TANDREL_ORT_PKG}" "${TANDREL_OCR_MODELS_PKG}" "${TANDREL_APACHE_TEXT}"
          "com.github.asus4.onnxruntime@0.4.9 ThirdPartyNotices.txt" "${TANDREL_LEGAL_DIR}"
  DEPENDS gather_notices "${TANDREL_ORT_PKG}/ThirdPartyNotices.txt" "${TANDREL_ORT_PKG}/LICENSE"
          "${TANDREL_OCR_MODELS_PKG}/package.json" "${TANDREL_APACHE_TEXT}"
  COMMENT "Gathering the licence notices")
add_custom_target(tandrel_legal ALL DEPENDS ${TANDREL_LEGAL_FILES})
