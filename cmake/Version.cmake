# One version for every program: project(... VERSION ...) in the top-level
# CMakeLists.txt. quillon_version.h (in the build tree) carries it and the
# build date to the programs; link the interface library quillon_version to
# include it.
include(${CMAKE_CURRENT_LIST_DIR}/BuildDate.cmake)
quillon_build_date(QUILLON_BUILD_DATE)

set(QUILLON_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon_version.h.in ${QUILLON_VERSION_DIR}/quillon_version.h @ONLY)
add_library(quillon_version INTERFACE)
target_include_directories(quillon_version INTERFACE ${QUILLON_VERSION_DIR})
