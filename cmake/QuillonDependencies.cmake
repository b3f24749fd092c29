# Every outside library comes from Debian 12 packages; scripts/packages.txt lists them.
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Xml PrintSupport Svg SerialPort Test Designer
             LinguistTools)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs photo)
# The codecs are loaded when a picture is first read or written (platform/imagecodecs).
list(REMOVE_ITEM OpenCV_LIBS opencv_imgcodecs)
list(APPEND OpenCV_LIBS QuillonImageCodecs)
find_package(DCMTK REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system filesystem thread)
find_package(SQLite3 REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)
# The package's own config file reports its result under the name QUAZIP; that is what we
# want, so CMake is told the names differ on purpose (else it warns on every configure).
set(FPHSA_NAME_MISMATCHED TRUE)
find_package(QuaZip5 REQUIRED PATHS /usr/share/quazip)
unset(FPHSA_NAME_MISMATCHED)
find_package(CURL REQUIRED)
# libcups: print jobs handed to the queue and its answer read (the toolkit's print engine drops it).
find_package(Cups REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
if(QUILLON_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUILLON_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(NOT TARGET QuaZip::QuaZip)
  add_library(QuaZip::QuaZip INTERFACE IMPORTED)
  set_target_properties(QuaZip::QuaZip PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${QUAZIP_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${QUAZIP_LIBRARIES};Qt5::Core")
endif()
