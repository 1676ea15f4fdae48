# Helpers shared by every component's CMakeLists.txt.

# kolv_compile_alone(<files...>)
# Files whose file-local helpers share names with those of another file of their target: a batched
# (KOLV_UNITY) build compiles them on their own.
function(kolv_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# kolv_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
# A GoogleTest program in tests/, its cases registered one by one with CTest at test time. Without
# a display its Qt windows are drawn off-screen (testing/support/qt_platform.cpp).
function(kolv_test name)
  if(NOT KOLV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  # testing/support/qt_platform.cpp: Qt draws off-screen when there is no display.
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/testing/support/qt_platform.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOLV_TEST_DIR})
  # The test environment goes through env(1) as the test launcher: a list in the ENVIRONMENT
  # property would be split at its semicolons on the way through test discovery.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;KOLV_SOURCE_DIR=${CMAKE_SOURCE_DIR};KOLV_BIN_DIR=${KOLV_BIN_DIR};KOLV_TEST_DIR=${KOLV_TEST_DIR};${T_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${KOLV_TEST_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# kolv_module(<target> OUTPUT <file name> [DIR <subfolder of bin>] SOURCES <files...> [LIBS <targets...>])
# A shared object loaded at run time with dlopen (data library, interface library, plug-in),
# named exactly as given and placed in bin/ or a subfolder of it.
function(kolv_module target)
  cmake_parse_arguments(M "" "OUTPUT;DIR" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  target_link_libraries(${target} PRIVATE ${M_LIBS})
  if(M_DIR)
    set(_dir ${KOLV_BIN_DIR}/${M_DIR})
  else()
    set(_dir ${KOLV_BIN_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${M_OUTPUT}
    LIBRARY_OUTPUT_DIRECTORY ${_dir})
endfunction()

# kolv_add_subfolders(): adds every subfolder of the current source folder that has a
# CMakeLists.txt, so a new simulator, tool or benchmark only needs its own folder.
macro(kolv_add_subfolders)
  file(GLOB _kolv_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_kolv_child IN LISTS _kolv_children)
    if(IS_DIRECTORY ${_kolv_child} AND EXISTS ${_kolv_child}/CMakeLists.txt)
      add_subdirectory(${_kolv_child})
    endif()
  endforeach()
endmacro()

# kolv_fuzz(<name> SOURCES <files...> [LIBS <targets...>])
# A libFuzzer target fuzz_<name> for one parser of outside input, in a folder of fuzz/ that holds
# its seed corpus in corpus/ and, optionally, a dictionary <name>.dict. With KOLV_FUZZ it is a
# fuzzer in <build>/fuzz/ (scripts/fuzz.sh runs it); otherwise it replays the corpus as a test.
function(kolv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(_target fuzz_${name})
  set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  if(KOLV_FUZZ)
    add_executable(${_target} ${F_SOURCES})
    target_link_libraries(${_target} PRIVATE ${F_LIBS})
    target_link_options(${_target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(_dict "")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
      set(_dict ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    endif()
    set_property(GLOBAL APPEND PROPERTY KOLV_FUZZ_TARGETS "${name} ${_corpus} ${_dict}")
  elseif(KOLV_TESTS)
    add_executable(${_target} ${F_SOURCES})
    target_link_libraries(${_target} PRIVATE ${F_LIBS} kolv_fuzz_replay)
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOLV_TEST_DIR})
    add_test(NAME fuzz_corpus.${name} COMMAND ${_target} ${_corpus})
  endif()
endfunction()
