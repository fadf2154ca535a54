# Finds the stack: Qt 6, QCoro, OpenCV modules, ONNX Runtime (from scripts/setup), zxing-cpp, JSON.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network Concurrent DBus WebSockets HttpServer Test)
if(TANDREL_UI)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Svg Multimedia WebEngineWidgets)
endif()
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)

# The OpenCV module packages ship no CMake config; find headers and libraries by hand.
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(tandrel_opencv INTERFACE)
target_include_directories(tandrel_opencv SYSTEM INTERFACE "${OpenCV_INCLUDE_DIR}")
foreach(m core imgproc)
  find_library(OpenCV_${m}_LIB opencv_${m} REQUIRED)
  target_link_libraries(tandrel_opencv INTERFACE "${OpenCV_${m}_LIB}")
endforeach()
# The codecs and the video capture: a few hundred shared libraries come with them (GDAL, the media
# frameworks), so only app/camera/capture/opencv_io_module.cpp links them.
add_library(tandrel_opencv_io INTERFACE)
target_link_libraries(tandrel_opencv_io INTERFACE tandrel_opencv)
foreach(m imgcodecs videoio)
  find_library(OpenCV_${m}_LIB opencv_${m} REQUIRED)
  target_link_libraries(tandrel_opencv_io INTERFACE "${OpenCV_${m}_LIB}")
endforeach()

# ONNX Runtime: unpacked by scripts/setup into .deps/onnxruntime.
set(TANDREL_ORT_DIR "${PROJECT_SOURCE_DIR}/.deps/onnxruntime" CACHE PATH "ONNX Runtime folder")
find_path(ORT_INCLUDE_DIR onnxruntime_cxx_api.h PATHS "${TANDREL_ORT_DIR}/include" NO_DEFAULT_PATH REQUIRED)
find_library(ORT_LIB onnxruntime PATHS "${TANDREL_ORT_DIR}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(tandrel_onnxruntime INTERFACE)
target_include_directories(tandrel_onnxruntime SYSTEM INTERFACE "${ORT_INCLUDE_DIR}")
target_link_libraries(tandrel_onnxruntime INTERFACE "${ORT_LIB}")
set(CMAKE_BUILD_RPATH "${TANDREL_ORT_DIR}/lib")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

find_path(ZXING_INCLUDE_DIR ZXing/ReadBarcode.h REQUIRED)
find_library(ZXING_LIB ZXing REQUIRED)
add_library(tandrel_zxing INTERFACE)
target_include_directories(tandrel_zxing SYSTEM INTERFACE "${ZXING_INCLUDE_DIR}")
target_link_libraries(tandrel_zxing INTERFACE "${ZXING_LIB}")

# libqrencode (libqrencode-dev from scripts/setup): the QR picture of a share link.
find_path(QRENCODE_INCLUDE_DIR qrencode.h REQUIRED)
find_library(QRENCODE_LIB qrencode REQUIRED)
add_library(tandrel_qrencode INTERFACE)
target_include_directories(tandrel_qrencode SYSTEM INTERFACE "${QRENCODE_INCLUDE_DIR}")
target_link_libraries(tandrel_qrencode INTERFACE "${QRENCODE_LIB}")

# BLAKE2 (libb2-dev from scripts/setup): the effect-text word masks hash with it.
find_path(B2_INCLUDE_DIR blake2.h REQUIRED)
find_library(B2_LIB b2 REQUIRED)
add_library(tandrel_blake2 INTERFACE)
target_include_directories(tandrel_blake2 SYSTEM INTERFACE "${B2_INCLUDE_DIR}")
target_link_libraries(tandrel_blake2 INTERFACE "${B2_LIB}")

find_package(benchmark QUIET)
