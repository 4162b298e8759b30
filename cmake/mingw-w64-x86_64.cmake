# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX threads, for std::thread).
#   cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
#         -DOMBEL_WIN_DEPS=<prefix made by scripts/install-windows-deps>
# The Windows programs and tests run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OMBEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OMBEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMBEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OMBEL_MINGW_TRIPLE}-windres)

# The prefix of our own Windows builds of the dependencies; try_compile and
# the dependency builds themselves see it too.
set(OMBEL_WIN_DEPS "" CACHE PATH "Prefix of the Windows dependencies (scripts/install-windows-deps)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBEL_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${OMBEL_MINGW_TRIPLE})
if(OMBEL_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${OMBEL_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libstdc++, libgcc or winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 and later; the W functions by default.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

get_filename_component(_ombel_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_ombel_source_root}/scripts/wine-run)
