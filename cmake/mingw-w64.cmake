# Cross build for Windows x64 with Debian's mingw-w64, run under wine.
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DMINGW_PREFIX=/path/to/vtk-mingw
#
# MINGW_PREFIX is the unpacked tree of static Windows libraries (VTK and its
# third-party libraries); it may also come from the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MESHMARK_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix-threads compilers: the win32-threads g++ 12 has no std::mutex.
set(CMAKE_C_COMPILER ${MESHMARK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MESHMARK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MESHMARK_MINGW_TRIPLET}-windres)

# binutils' ar needs minutes to index a big-object archive; llvm-ar takes a
# fraction of a second and writes archives that ld reads alike.
find_program(MESHMARK_LLVM_AR NAMES llvm-ar-14 llvm-ar)
find_program(MESHMARK_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib)
if(MESHMARK_LLVM_AR AND MESHMARK_LLVM_RANLIB)
  set(CMAKE_AR ${MESHMARK_LLVM_AR})
  set(CMAKE_RANLIB ${MESHMARK_LLVM_RANLIB})
else()
  set(CMAKE_AR ${MESHMARK_MINGW_TRIPLET}-gcc-ar-posix)
  set(CMAKE_RANLIB ${MESHMARK_MINGW_TRIPLET}-gcc-ranlib-posix)
endif()

# try_compile projects see only the environment, not the cache.
if(NOT DEFINED MINGW_PREFIX AND DEFINED ENV{MINGW_PREFIX})
  set(MINGW_PREFIX $ENV{MINGW_PREFIX})
endif()
if(DEFINED MINGW_PREFIX)
  set(ENV{MINGW_PREFIX} ${MINGW_PREFIX})
endif()

# Target headers, libraries and packages come from the mingw sysroot and the
# prefix only, never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${MESHMARK_MINGW_TRIPLET} ${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first, so that nothing but Windows' own DLLs is imported.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(ZLIB_USE_STATIC_LIBS ON)

# try_run and CTest run the Windows programs under wine. Wine maps the build
# machine's root directory to drive Z:, so a build path P is "Z:P" there.
find_program(MESHMARK_WINE NAMES wine wine64)
if(MESHMARK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MESHMARK_WINE})
  set(MESHMARK_TARGET_PATH_PREFIX "Z:")
endif()
