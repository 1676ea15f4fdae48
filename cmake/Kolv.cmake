# Helpers shared by every component's CMakeLists.txt.

# kolv_compile_alone(<files...>)
# Files whose file-local helpers share names with those of another file of their target: a batched
# (KOLV_UNITY) build compiles them on their own.
function(kolv_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# kolv_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>])
# A GoogleTest program in tests/, its cases registered one by one with CTest at test time. The
# program sets the build's folders (KOLV_SOURCE_DIR, KOLV_BIN_DIR, KOLV_TEST_DIR) and the ENV
# entries itself where they are not set, so that it runs alike under CTest and on its own from any
# folder; without a display its Qt windows are drawn off-screen (testing/support/test_environment.cpp).
function(kolv_test name)
  if(NOT KOLV_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  set(_entries "")
  foreach(_entry "KOLV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "KOLV_BIN_DIR=${KOLV_BIN_DIR}" "KOLV_TEST_DIR=${KOLV_TEST_DIR}"
                 ${T_ENV})
    string(REPLACE "\\" "\\\\" _entry "${_entry}")
    string(REPLACE "\"" "\\\"" _entry "${_entry}")
    string(APPEND _entries "    \"${_entry}\",\n")
  endforeach()
  set(_environment ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  file(GENERATE OUTPUT ${_environment} CONTENT
    "// Made by kolv_test: the environment the build gives ${name}.\nnamespace kolvtest {\nextern const char* const kBuildEnvironment[];\nconst char* const kBuildEnvironment[] = {\n${_entries}    nullptr,\n};\n}  // namespace kolvtest\n")
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/testing/support/test_environment.cpp ${_environment})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOLV_TEST_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${KOLV_TEST_DIR}
    DISCOVERY_TIMEOUT 60)
  # The whole program once more, in a random order, from the build's top folder and without a
  # display or Qt platform, as a user runs it: a test that leans on what another left behind, or on
  # what CTest gives it, fails here (the seed is in the output).
  add_test(NAME whole.${name} COMMAND ${name} --gtest_shuffle WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # COST starts these long runs first where CTest has no times of its own yet (a fresh tree), so
  # that the longest does not run alone at the end.
  set_tests_properties(whole.${name} PROPERTIES LABELS whole COST 1000
    ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:;DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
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
# fuzzer in <build>/fuzz/ (scripts/fuzz.sh runs it); with the tests it also replays the corpus as
# a test, from tests/fuzz_<name>, so one tree can serve both. The harness is compiled once, as
# fuzz_<name>_harness, for both.
function(kolv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KOLV_FUZZ AND NOT KOLV_TESTS)
    return()
  endif()
  set(_harness fuzz_${name}_harness)
  set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  add_library(${_harness} OBJECT ${F_SOURCES})
  target_link_libraries(${_harness} PUBLIC ${F_LIBS})
  if(KOLV_FUZZ)
    # The harness carries coverage even where the libraries do not, for libFuzzer to start on.
    target_compile_options(${_harness} PRIVATE -fsanitize=fuzzer-no-link)
    add_executable(fuzz_${name})
    # The libraries named again: an object library's objects reach only a target that names it.
    target_link_libraries(fuzz_${name} PRIVATE ${_harness} ${F_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(_dict "")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
      set(_dict ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    endif()
    set_property(GLOBAL APPEND PROPERTY KOLV_FUZZ_TARGETS "${name} ${_corpus} ${_dict}")
  endif()
  if(KOLV_TESTS)
    set(_replay fuzz_${name})
    if(KOLV_FUZZ)
      set(_replay fuzz_${name}_replay)
    endif()
    add_executable(${_replay})
    target_link_libraries(${_replay} PRIVATE ${_harness} ${F_LIBS} kolv_fuzz_replay)
    set_target_properties(${_replay} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOLV_TEST_DIR} OUTPUT_NAME fuzz_${name})
    add_test(NAME fuzz_corpus.${name} COMMAND ${_replay} ${_corpus})
  endif()
endfunction()
