# A fuzz target is a source with one LLVMFuzzerTestOneInput. Built with CORVINA_LIBFUZZER (Clang;
# scripts/fuzz.sh sets it) it is a libFuzzer program. Otherwise it links replay_main.cpp and ctest
# runs it over the seeds corvina-fuzz-seeds writes and the inputs kept under
# tests/fuzz/crashes/<name>: every build compiles it and every test run checks its properties on
# those inputs, under the sanitizers in the sanitizer tree.
set(CORVINA_FUZZ_SEEDS ${PROJECT_BINARY_DIR}/tests/fuzz/seeds)

function(corvina_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(target corvina-fuzz-${name})
  if(CORVINA_LIBFUZZER)
    add_executable(${target} ${arg_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${arg_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME Fuzz.${name}
             COMMAND ${target} ${CORVINA_FUZZ_SEEDS}/${name}
                     ${PROJECT_SOURCE_DIR}/tests/fuzz/crashes/${name})
    set_tests_properties(Fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_seeds LABELS fuzz)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
endfunction()
