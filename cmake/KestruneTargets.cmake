# Helpers shared by the folder CMakeLists files.
#
# Sources are collected by folder so that each subsystem's files can be added without
# touching the build description of another.

# kestrune_sources(<var> <dir>...) collects the .cpp files directly inside each <dir>.
function(kestrune_sources var)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND found ${files})
  endforeach()
  list(SORT found)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# kestrune_test(<name> <dir> LIBS <libs>...) builds every .cpp in tests/<dir> into one
# GoogleTest program and registers its tests with ctest.
function(kestrune_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  kestrune_sources(srcs ${dir})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${dir})
  # Parameter values stay out of the test names: a value printed as raw bytes holds addresses,
  # which would give a test another name on every build.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 ${KESTRUNE_TEST_PROPERTIES})
endfunction()

# kestrune_fuzz_target(<name> LIBS <libs>...) builds tests/fuzz/<name>.cpp, whose
# LLVMFuzzerTestOneInput takes one input. With KESTRUNE_FUZZ it is a libFuzzer program (built by
# the target kestrune_fuzz); otherwise a program that feeds it every file of its seed corpus
# tests/fuzz/<name>/, registered with ctest, so an input that once crashed stays fixed.
function(kestrune_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/tests/fuzz)
  if(KESTRUNE_FUZZ)
    add_executable(${name} ${dir}/${name}.cpp)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(kestrune_fuzz ${name})
  else()
    add_executable(${name} ${dir}/${name}.cpp ${dir}/support/SeedReplay.cpp)
    add_test(NAME ${name}_seeds COMMAND ${name} ${dir}/${name})
    set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 120 ${KESTRUNE_TEST_PROPERTIES})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${dir})
endfunction()

# kestrune_bench(<name> <source> LIBS <libs>...) builds one Google Benchmark program.
function(kestrune_bench name source)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# kestrune_add_subdirectories() adds every direct subfolder that has a CMakeLists.txt.
macro(kestrune_add_subdirectories)
  file(GLOB _kestrune_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _kestrune_children)
  foreach(_child IN LISTS _kestrune_children)
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
