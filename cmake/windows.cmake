# What a Windows build needs beyond the common build. Included by the
# top-level CMakeLists.txt before any target is made.

if(MINGW)
  # A few VTK headers instantiate enough templates to pass the 32k-section
  # limit of a plain COFF object.
  add_compile_options(-Wa,-mbig-obj)
  # The DLL and the programs carry their own runtime (libgcc, libstdc++,
  # winpthread), so they import Windows' own DLLs and nothing else.
  add_link_options(-static)
  # The DLL carries VTK; its symbol table alone would double its size.
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_RELEASE " -s")
endif()

# The product is "meshmark.dll", not mingw's customary "libmeshmark.dll".
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Path prefix under which the programs see a path of the build machine: empty
# natively, the wine drive when cross-compiled (set by the toolchain file).
if(NOT DEFINED MESHMARK_TARGET_PATH_PREFIX)
  set(MESHMARK_TARGET_PATH_PREFIX "")
endif()

if(CMAKE_CROSSCOMPILING)
  # The test programs list their cases when CTest runs, under the emulator,
  # so that building needs no wine.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # Packages of the build machine that have no mingw build in Debian are made
  # from their sources or headers here, and announced through small package
  # configs so that the common find_package() calls find them. The build
  # machine's /usr/include itself is never put on the include path.
  set(_meshmark_host_packages ${CMAKE_BINARY_DIR}/host-packages)

  if(MESHMARK_BUILD_TESTS AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    file(WRITE ${_meshmark_host_packages}/GTest/GTestConfig.cmake
      "# GoogleTest, built from /usr/src/googletest in this build.\n")
    set(GTest_DIR ${_meshmark_host_packages}/GTest CACHE PATH "" FORCE)
  endif()

  # CLI11 is header-only: a copy of its headers serves any target.
  if(EXISTS /usr/include/CLI/CLI.hpp)
    file(COPY /usr/include/CLI DESTINATION ${_meshmark_host_packages}/CLI11/include)
    file(WRITE ${_meshmark_host_packages}/CLI11/CLI11Config.cmake
      "if(NOT TARGET CLI11::CLI11)\n"
      "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
      "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES\n"
      "    \"\${CMAKE_CURRENT_LIST_DIR}/include\")\n"
      "endif()\n")
    set(CLI11_DIR ${_meshmark_host_packages}/CLI11 CACHE PATH "" FORCE)
  endif()

  # nlohmann/json likewise; its version file is independent of the target.
  set(_meshmark_json_config /usr/share/cmake/nlohmann_json)
  if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS ${_meshmark_json_config}/nlohmann_jsonConfigVersion.cmake)
    file(COPY /usr/include/nlohmann DESTINATION ${_meshmark_host_packages}/nlohmann_json/include)
    file(COPY ${_meshmark_json_config}/nlohmann_jsonConfigVersion.cmake
      DESTINATION ${_meshmark_host_packages}/nlohmann_json)
    file(WRITE ${_meshmark_host_packages}/nlohmann_json/nlohmann_jsonConfig.cmake
      "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
      "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
      "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES\n"
      "    \"\${CMAKE_CURRENT_LIST_DIR}/include\")\n"
      "endif()\n")
    set(nlohmann_json_DIR ${_meshmark_host_packages}/nlohmann_json CACHE PATH "" FORCE)
  endif()
endif()
