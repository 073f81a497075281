# Shared build helpers.
#
# trako_module(NAME [LIBS ...] [TEST_LIBS ...] [TEST_ENV ...])
#   Builds a static library NAME from every *.cpp in the current folder except *_test.cpp and
#   *_main.cpp, and, when *_test.cpp files exist, a GoogleTest executable NAME_tests registered with
#   CTest. Sources are globbed, so adding a file needs no edit here.
function(trako_module name)
  cmake_parse_arguments(A "" "" "LIBS;TEST_LIBS;TEST_ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_main.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(mains)
    list(REMOVE_ITEM srcs ${mains})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
  if(tests)
    trako_test(${name}_tests SOURCES ${tests} LIBS ${name} ${A_TEST_LIBS} ENV ${A_TEST_ENV})
  endif()
endfunction()

# trako_test(NAME SOURCES ... [LIBS ...] [ENV ...])
#   A GoogleTest executable run by CTest from its source folder. Tests find the project root in
#   TRAKO_SOURCE_DIR and the shared test data beside it in TRAKO_TESTDATA_DIR.
function(trako_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TRAKO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TRAKO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    TRAKO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${A_ENV}" TIMEOUT 600)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(trako_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
