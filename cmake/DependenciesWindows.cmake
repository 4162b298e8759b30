# The Windows build's dependencies: Debian's mingw-w64 runtime and our own builds of the
# rest in OMBEL_WIN_DEPS (scripts/install-windows-deps makes that prefix).
if(NOT OMBEL_WIN_DEPS OR NOT EXISTS ${OMBEL_WIN_DEPS}/.complete)
  message(FATAL_ERROR "OMBEL_WIN_DEPS must name the prefix that scripts/install-windows-deps "
                      "prints (got '${OMBEL_WIN_DEPS}')")
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED CONFIG)
# libcurl over Schannel, static (its package adds CURL_STATICLIB and the system libraries).
find_package(CURL REQUIRED CONFIG)
include(GoogleTest)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${OMBEL_WIN_DEPS}/include)

# ICU as static libraries, its data (trimmed to IDNA and NFKC) linked in.
add_library(ICU::data STATIC IMPORTED)
set_target_properties(ICU::data PROPERTIES IMPORTED_LOCATION ${OMBEL_WIN_DEPS}/lib/libsicudt.a)
add_library(ICU::uc STATIC IMPORTED)
set_target_properties(ICU::uc PROPERTIES
  IMPORTED_LOCATION ${OMBEL_WIN_DEPS}/lib/libsicuuc.a
  INTERFACE_INCLUDE_DIRECTORIES ${OMBEL_WIN_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION
  INTERFACE_LINK_LIBRARIES "ICU::data;Threads::Threads")
add_library(ICU::i18n STATIC IMPORTED)
set_target_properties(ICU::i18n PROPERTIES
  IMPORTED_LOCATION ${OMBEL_WIN_DEPS}/lib/libsicuin.a
  INTERFACE_LINK_LIBRARIES ICU::uc)

# Brotli's decoder, static, for the framework's asset provider.
add_library(PkgConfig::BROTLIDEC STATIC IMPORTED)
set_target_properties(PkgConfig::BROTLIDEC PROPERTIES
  IMPORTED_LOCATION ${OMBEL_WIN_DEPS}/lib/libbrotlidec-static.a
  INTERFACE_INCLUDE_DIRECTORIES ${OMBEL_WIN_DEPS}/include
  INTERFACE_LINK_LIBRARIES ${OMBEL_WIN_DEPS}/lib/libbrotlicommon-static.a)
