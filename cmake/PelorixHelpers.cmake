# Build helpers: solver instances, object-module deliverables and unit tests.

set(PELORIX_SRC_DIR ${PROJECT_SOURCE_DIR}/pelorix/SRC)
set(PELORIX_SOURCES
  ${PELORIX_SRC_DIR}/Bounds.cpp
  ${PELORIX_SRC_DIR}/Constraints.cpp
  ${PELORIX_SRC_DIR}/CyclingManager.cpp
  ${PELORIX_SRC_DIR}/Indexlist.cpp
  ${PELORIX_SRC_DIR}/MessageHandling.cpp
  ${PELORIX_SRC_DIR}/QProblem.cpp
  ${PELORIX_SRC_DIR}/QProblemB.cpp
  ${PELORIX_SRC_DIR}/SolutionCertificate.cpp
  ${PELORIX_SRC_DIR}/SubjectTo.cpp
  ${PELORIX_SRC_DIR}/Utils.cpp)

# pelorix_add_solver(<name> NV <variables> NC <constraints>)
# One static library of the QP solver with capacities compiled in. Every instance has the same
# class names, so a program links exactly one of them. SolutionAnalysis, which no solver routine
# calls, is also the object library <name>_analysis: a program that links it directly contains
# the unit even though nothing refers to it.
function(pelorix_add_solver name)
  cmake_parse_arguments(ARG "" "NV;NC" "" ${ARGN})
  if(NOT ARG_NV OR NOT ARG_NC)
    message(FATAL_ERROR "pelorix_add_solver(${name}) needs NV and NC")
  endif()
  add_library(${name}_analysis OBJECT ${PELORIX_SRC_DIR}/EXTRAS/SolutionAnalysis.cpp)
  add_library(${name} STATIC ${PELORIX_SOURCES} $<TARGET_OBJECTS:${name}_analysis>)
  foreach(target ${name}_analysis ${name})
    target_include_directories(${target} PUBLIC ${PELORIX_SRC_DIR} ${PELORIX_SRC_DIR}/EXTRAS)
    target_compile_definitions(${target} PUBLIC PELORIX_NV=${ARG_NV} PELORIX_NC=${ARG_NC})
  endforeach()
endfunction()

# pelorix_add_object_module(<name> SOURCE <file> [DEFINITIONS ...] [INCLUDES ...])
# A relocatable object module of one unit, delivered as <build>/<name>.o.
function(pelorix_add_object_module name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEFINITIONS;INCLUDES" ${ARGN})
  add_library(${name}_unit OBJECT ${ARG_SOURCE})
  target_compile_definitions(${name}_unit PRIVATE ${ARG_DEFINITIONS})
  target_include_directories(${name}_unit PRIVATE ${ARG_INCLUDES})
  set(out ${CMAKE_BINARY_DIR}/${name}.o)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${name}_unit> ${out}
    DEPENDS ${name}_unit $<TARGET_OBJECTS:${name}_unit>
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

# add_unit_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest program registered with CTest; it runs in its own build folder.
function(add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
