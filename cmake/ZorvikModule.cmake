# zorvik_module(<target> DIRS <dir>... [FILES <file>...] [EXCLUDE <file>...] [DEPS <target>...])
# One static library per source folder: a half-finished folder never stops another folder's
# tests from building. Sources are picked up by glob so adding a file needs no CMake edit.
function(zorvik_module target)
  cmake_parse_arguments(ARG "" "" "DIRS;FILES;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS ARG_FILES)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    # A folder not written yet is still a static library, so dependants (cycles among the
    # engine's folders included) can name it today.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# zorvik_test(<name> LIBS <target>...): one GoogleTest binary from the *_test.cpp files of the
# calling folder; its cases become CTest tests a suite's few at a time (ZorvikTestGroups.cmake).
#   SERIAL: its cases run while no other test does (they time what a user sees).
#   ALONE: each case runs in a process of its own (cases that leave state behind for the next).
function(zorvik_test name)
  cmake_parse_arguments(ARG "SERIAL;ALONE" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()  # a test folder whose first test is still being written
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/environment/background_work.cpp)
  # Test files are batched into units like every target's (see the top CMakeLists.txt): keep
  # helpers in a test file's anonymous namespace uniquely named within its binary.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zorvik_base GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZORVIK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  set(options)
  if(ARG_SERIAL)
    list(APPEND options SERIAL)
  endif()
  if(ARG_ALONE)
    list(APPEND options ALONE)
  endif()
  zorvik_test_groups(${name} ${options})
endfunction()

# zorvik_qml_resources(<target> <prefix> [SINGLETONS <type>...]): the target's qml/ folder
# (views, SVG symbols, images) as a QML module served from the resources at qrc:<prefix>/, so
# that files of one folder import each other by name and types named in SINGLETONS (fonts,
# colours) are shared single instances. The views are compiled ahead of time by the QML cache
# compiler: a window's first show then loads byte code instead of parsing and compiling QML.
function(zorvik_qml_resources target prefix)
  cmake_parse_arguments(ARG "" "" "SINGLETONS" ${ARGN})
  file(GLOB views CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
  file(GLOB assets CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.svg ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.png)
  if(NOT views)
    return()  # a window whose first view is still being written
  endif()
  foreach(file IN LISTS views assets)
    get_filename_component(name ${file} NAME)
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
    get_filename_component(type ${file} NAME_WE)
    if(type IN_LIST ARG_SINGLETONS)
      set_source_files_properties(${file} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endforeach()
  # "/qt/qml/Zorvik/Gallery" is the module "Zorvik.Gallery" under the resource root "/qt/qml".
  string(REGEX REPLACE "^/qt/qml/" "" uri_path ${prefix})
  string(REPLACE "/" "." uri ${uri_path})
  qt_add_qml_module(${target} URI ${uri} VERSION 1.0 RESOURCE_PREFIX /qt/qml
    QML_FILES ${views} RESOURCES ${assets}
    NO_PLUGIN NO_LINT NO_GENERATE_QMLTYPES NO_IMPORT_SCAN)
endfunction()
