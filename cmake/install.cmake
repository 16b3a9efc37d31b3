# Installing the library, its header, the meshmark program, the Python module,
# and what hosts need to find them: a CMake package and a pkg-config file.
# Paths inside the installed tree are relative, so `cmake --install --prefix`
# may put it anywhere.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(meshmark PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/meshmark.h)
if(NOT WIN32)  # the Windows product keeps the plain name meshmark.dll
  set_target_properties(meshmark PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
target_include_directories(meshmark INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(meshmark::meshmark ALIAS meshmark)

install(TARGETS meshmark EXPORT meshmarkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET meshmark_api)
  set_target_properties(meshmark_api PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/meshmark_api.h)
  if(NOT WIN32)
    set_target_properties(meshmark_api PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  add_library(meshmark::meshmark_api ALIAS meshmark_api)
  install(TARGETS meshmark_api EXPORT meshmarkTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

set(MESHMARK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/meshmark)
install(EXPORT meshmarkTargets NAMESPACE meshmark:: DESTINATION ${MESHMARK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/meshmarkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/meshmarkConfig.cmake INSTALL_DESTINATION ${MESHMARK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/meshmarkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/meshmarkConfig.cmake ${PROJECT_BINARY_DIR}/meshmarkConfigVersion.cmake
  DESTINATION ${MESHMARK_CMAKE_DIR})

file(RELATIVE_PATH MESHMARK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/meshmark.pc.in ${PROJECT_BINARY_DIR}/meshmark.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/meshmark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Python package, with _layout.py telling it where the library and the
# program are, relative to itself, and the page of `meshmark serve`.
set(meshmark_python_dir ${MESHMARK_PYTHON_INSTALL_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/meshmark DESTINATION ${meshmark_python_dir}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/meshmark/serve/static DESTINATION ${meshmark_python_dir}/meshmark/serve)
if(WIN32)
  set(meshmark_library_dir ${CMAKE_INSTALL_BINDIR})
else()
  set(meshmark_library_dir ${CMAKE_INSTALL_LIBDIR})
endif()
file(RELATIVE_PATH meshmark_python_to_lib /prefix/${meshmark_python_dir}/meshmark /prefix/${meshmark_library_dir})
file(RELATIVE_PATH meshmark_python_to_bin /prefix/${meshmark_python_dir}/meshmark /prefix/${CMAKE_INSTALL_BINDIR})
file(WRITE ${PROJECT_BINARY_DIR}/meshmark_python_layout.py
  "LIBRARY_DIR = \"${meshmark_python_to_lib}\"\nPROGRAM_DIR = \"${meshmark_python_to_bin}\"\n")
install(FILES ${PROJECT_BINARY_DIR}/meshmark_python_layout.py DESTINATION ${meshmark_python_dir}/meshmark
  RENAME _layout.py)

if(TARGET meshmark-cli)
  file(RELATIVE_PATH meshmark_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(meshmark-cli PROPERTIES INSTALL_RPATH "$ORIGIN/${meshmark_bin_to_lib}")
  install(TARGETS meshmark-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
