# libFuzzer targets (clang only): fuzz_stub, the whole stub over any archive
# on the in-memory host; fuzz_roundtrip, the compressor's output of any
# bytes extracted through the core; fuzz_diff, any archive through the
# exact decoder and the fast path, compared; and fuzz_read, mksfx list and
# test on any file. The sanitizer build runs each
# for a bounded time from its seed corpus: fuzz/corpus/, which fuzz_corpus
# (built here, run by hand) writes from the hand-made streams,
# fuzz/roundtrip-corpus/, text, binary, runs and noise in each method and
# parse, and the real streams that make_diff_seeds writes at build time.
if(NOT KIV_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KIV_FUZZ needs clang (libFuzzer)")
endif()

set(KIV_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# The core and the in-memory host once more, instrumented for coverage.
add_library(kivcore_fuzz STATIC ${KIV_CORE_SOURCES} ${KIV_FAST_SOURCES})
target_include_directories(kivcore_fuzz PUBLIC ${KIV_CORE_INCLUDES} ${KIV_FLAT_WINDOW})
target_compile_options(kivcore_fuzz PRIVATE ${KIV_CORE_FLAGS} ${KIV_FUZZ_FLAGS})
target_compile_definitions(kivcore_fuzz PUBLIC KIV_FAST=1 KIV_DECODE_SWITCH=1)
# The per-bit and per-byte loops compare data on every step; tracing those
# comparisons costs most of a run and guides little, so only edges count
# there. (Source properties set here reach only the targets of this
# directory, not the core of the other builds.)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/decode/bits.cpp
  ${PROJECT_SOURCE_DIR}/src/decode/window_decoder.cpp
  ${PROJECT_SOURCE_DIR}/src/data/output.cpp
  PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)

# A copy of library targets in one: their own sources compiled again, their
# include directories and compile definitions passed on. The copy follows
# the targets' source lists wherever they move; flags and links are the
# caller's.
function(kiv_copy_library copy)
  set(paths)
  set(includes)
  set(definitions)
  foreach(target IN LISTS ARGN)
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(IS_ABSOLUTE ${source})
        list(APPEND paths ${source})
      else()
        list(APPEND paths ${dir}/${source})
      endif()
    endforeach()
    list(APPEND includes $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND definitions $<TARGET_PROPERTY:${target},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
  add_library(${copy} STATIC ${paths})
  target_include_directories(${copy} PUBLIC ${includes})
  target_compile_definitions(${copy} PUBLIC ${definitions})
endfunction()

# An instrumented copy: compiled with the fuzz flags.
function(kiv_fuzz_copy copy)
  kiv_copy_library(${copy} ${ARGN})
  target_compile_options(${copy} PRIVATE ${KIV_FUZZ_FLAGS})
endfunction()

# The parts of the builder's library (mksfxlib, tools/mksfx), for copies.
set(KIV_MKSFXLIB_PARTS mksfx_compress mksfx_archive mksfx_files kivcrc)

kiv_fuzz_copy(kivmemhost_fuzz kivmemhost)
target_link_libraries(kivmemhost_fuzz PUBLIC kivcore_fuzz)

add_executable(fuzz_stub fuzz/fuzz_stub.cpp)
target_include_directories(fuzz_stub PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_compile_options(fuzz_stub PRIVATE ${KIV_FUZZ_FLAGS})
target_link_options(fuzz_stub PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_stub PRIVATE kivmemhost_fuzz mksfxlib)

# The compressor's round trip through the core: the builder's library and
# `mksfx test`'s decoding, both instrumented, so that the fuzzer is guided
# through the compressor's paths as well as the decoder's.
kiv_fuzz_copy(mksfxlib_fuzz ${KIV_MKSFXLIB_PARTS})
target_link_libraries(mksfxlib_fuzz PUBLIC Threads::Threads)
# The compressor takes any bytes, so its comparisons hold no gate for the
# fuzzer to open; tracing them in the match finder's and the parser's loops
# would cost most of each run.
target_compile_options(mksfxlib_fuzz PRIVATE -fno-sanitize-coverage=trace-cmp)
# `mksfx test`'s decoding on mksfx's own host, for targets that run it.
kiv_fuzz_copy(kivtoolhost_fuzz kivtoolhost)
target_link_libraries(kivtoolhost_fuzz PUBLIC kivcore_fuzz)
kiv_fuzz_copy(mksfxverify_fuzz mksfx_extractor)
target_link_libraries(mksfxverify_fuzz PUBLIC mksfxlib_fuzz kivtoolhost_fuzz)
add_executable(fuzz_roundtrip fuzz/fuzz_roundtrip.cpp)
target_compile_options(fuzz_roundtrip PRIVATE ${KIV_FUZZ_FLAGS})
target_link_options(fuzz_roundtrip PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_roundtrip PRIVATE mksfxlib_fuzz kivmemhost_fuzz)

add_executable(fuzz_corpus fuzz/make_corpus.cpp)
target_include_directories(fuzz_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_link_libraries(fuzz_corpus PRIVATE kivtestfix kivstreams GTest::gtest)

# New inputs go to a corpus in the build tree; the seeds are only read.
set(KIV_FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work)
file(MAKE_DIRECTORY ${KIV_FUZZ_WORK}/corpus ${KIV_FUZZ_WORK}/artifacts
     ${KIV_FUZZ_WORK}/roundtrip-corpus ${KIV_FUZZ_WORK}/roundtrip-artifacts)
set(KIV_FUZZ_SECONDS 60 CACHE STRING "Seconds the fuzz test runs")
add_test(NAME fuzz_stub
  COMMAND fuzz_stub -max_total_time=${KIV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=8192
          -print_final_stats=1 -artifact_prefix=${KIV_FUZZ_WORK}/artifacts/
          ${KIV_FUZZ_WORK}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
set_tests_properties(fuzz_stub PROPERTIES TIMEOUT 300 LABELS fuzz)
# Inputs of up to 4 KB, which the copies of byte 1 stretch to 128 KB (16 KB
# for --best).
add_test(NAME fuzz_roundtrip
  COMMAND fuzz_roundtrip -max_total_time=${KIV_FUZZ_SECONDS} -timeout=30 -rss_limit_mb=2048 -max_len=4096
          -print_final_stats=1 -artifact_prefix=${KIV_FUZZ_WORK}/roundtrip-artifacts/
          ${KIV_FUZZ_WORK}/roundtrip-corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/roundtrip-corpus)
set_tests_properties(fuzz_roundtrip PROPERTIES TIMEOUT 300 LABELS fuzz)

# The differential target: the same core built with both decoders, each run
# of an input done both ways and compared (twin.h). Its seeds are fuzz_stub's
# and real compressed members that the build writes (make_diff_seeds); the
# inputs may be long enough for those, so that fills and cycles are crossed.
add_executable(fuzz_diff fuzz/fuzz_diff.cpp)
target_include_directories(fuzz_diff PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_compile_options(fuzz_diff PRIVATE ${KIV_FUZZ_FLAGS})
target_link_options(fuzz_diff PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_diff PRIVATE kivmemhost_fuzz mksfxlib)

add_executable(make_diff_seeds fuzz/make_diff_seeds.cpp)
target_include_directories(make_diff_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_link_libraries(make_diff_seeds PRIVATE kivtestfix)
set(KIV_DIFF_SEEDS ${KIV_FUZZ_WORK}/diff-seeds)
add_custom_command(OUTPUT ${KIV_DIFF_SEEDS}/real-6-131071
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_DIFF_SEEDS}
  COMMAND make_diff_seeds ${KIV_DIFF_SEEDS}
  DEPENDS make_diff_seeds
  COMMENT "Writing the differential fuzz seeds"
  VERBATIM)
add_custom_target(fuzz_diff_seeds ALL DEPENDS ${KIV_DIFF_SEEDS}/real-6-131071)

file(MAKE_DIRECTORY ${KIV_FUZZ_WORK}/diff-corpus)
add_test(NAME fuzz_diff
  COMMAND fuzz_diff -max_total_time=${KIV_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048 -max_len=65536
          -print_final_stats=1 -artifact_prefix=${KIV_FUZZ_WORK}/artifacts/diff-
          ${KIV_FUZZ_WORK}/diff-corpus ${KIV_DIFF_SEEDS} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
set_tests_properties(fuzz_diff PROPERTIES TIMEOUT 300 LABELS fuzz)

# mksfx list and test on any file (fuzz_read): the reading side of the
# builder's library and the commands' own entry points, all instrumented.
# Its seeds, fuzz/read-corpus/, are self-extracting files a few KB long that
# fuzz_read_seeds (built here, run by hand) makes with the builder's library.
add_executable(fuzz_read fuzz/fuzz_read.cpp ${PROJECT_SOURCE_DIR}/tools/mksfx/cli/list_command.cpp
               ${PROJECT_SOURCE_DIR}/tools/mksfx/cli/commands.cpp ${PROJECT_SOURCE_DIR}/tools/mksfx/cli/option_scanner.cpp
               ${PROJECT_SOURCE_DIR}/tools/mksfx/cli/test_command.cpp ${PROJECT_SOURCE_DIR}/tools/mksfx/cli/listing.cpp)
target_compile_options(fuzz_read PRIVATE ${KIV_FUZZ_FLAGS})
target_link_options(fuzz_read PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_read PRIVATE mksfxverify_fuzz)
add_executable(fuzz_read_seeds fuzz/make_read_seeds.cpp)
target_link_libraries(fuzz_read_seeds PRIVATE kivtestfix)
file(MAKE_DIRECTORY ${KIV_FUZZ_WORK}/read-corpus ${KIV_FUZZ_WORK}/read-artifacts)
add_test(NAME fuzz_read
  COMMAND fuzz_read -max_total_time=${KIV_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=8192
          -close_fd_mask=3 -print_final_stats=1 -artifact_prefix=${KIV_FUZZ_WORK}/read-artifacts/
          ${KIV_FUZZ_WORK}/read-corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/read-corpus)
set_tests_properties(fuzz_read PROPERTIES TIMEOUT 300 LABELS fuzz)
