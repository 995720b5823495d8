# The MS-DOS stub on an in-process CPU (tests/dos_cpu/): Unicorn 2's x86
# emulator in 16-bit real mode with int 21h served from memory. The stub
# (sfxstub_exe, 8086 assembly) and the core's own clang build
# (sfxstub_ref_exe) run the case table side by side; the stub must execute
# only 8086 instructions. KIV_DOS_STUB in the environment names another
# stub file for the runs (the planted-fault test uses it).
if(NOT TARGET sfxstub_ref_exe)
  return()
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KIV_UNICORN QUIET IMPORTED_TARGET unicorn)
endif()
if(KIV_UNICORN_FOUND)
  set(kiv_unicorn PkgConfig::KIV_UNICORN)
else()
  find_path(KIV_UNICORN_INCLUDE unicorn/unicorn.h)
  find_library(KIV_UNICORN_LIBRARY unicorn)
  if(NOT KIV_UNICORN_INCLUDE OR NOT KIV_UNICORN_LIBRARY)
    message(FATAL_ERROR "The MS-DOS CPU tests need Unicorn 2, which was not found. "
      "On Debian: apt-get install libunicorn-dev (or -DKIV_DOS=OFF)")
  endif()
  add_library(kiv_unicorn INTERFACE)
  target_include_directories(kiv_unicorn INTERFACE ${KIV_UNICORN_INCLUDE})
  target_link_libraries(kiv_unicorn INTERFACE ${KIV_UNICORN_LIBRARY})
  set(kiv_unicorn kiv_unicorn)
endif()

add_library(kivdoscpu STATIC dos_cpu/dos_cpu.cpp)
target_include_directories(kivdoscpu PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/dos_cpu)
target_link_libraries(kivdoscpu PUBLIC ${kiv_unicorn})

add_executable(dos_cpu_tests dos_cpu_test.cpp dos_cases.cpp name_table.cpp)
target_link_libraries(dos_cpu_tests PRIVATE kivdoscpu kivtestfix kivstreams GTest::gtest_main)
foreach(target sfxstub_ref_exe sfxstub_exe mksfx)
  if(TARGET ${target})
    add_dependencies(dos_cpu_tests ${target})
  endif()
endforeach()
# The case table apart from the other runs (builder, disk full, Ctrl-C,
# self-location, the harness's own check), and the speed report
# apart, so that each is named and timed by itself.
add_test(NAME dos_cpu_cases COMMAND dos_cpu_tests --gtest_filter=*Cpu.CaseTable*)
add_test(NAME dos_cpu_runs COMMAND dos_cpu_tests --gtest_filter=Versions/Cpu.*:CpuHarness.*:-*Cpu.CaseTable*)
add_test(NAME dos_cpu_speed COMMAND dos_cpu_tests --gtest_filter=CpuSpeed.*)
set_tests_properties(dos_cpu_cases dos_cpu_runs dos_cpu_speed PROPERTIES TIMEOUT 120)
# The same cases and runs through the MS-DOS program of the file that is
# the Windows stub too: its records must be the reference's, call for call.
if(TARGET sfxstub_dos_win)
  add_dependencies(dos_cpu_tests sfxstub_dos_win)
  add_test(NAME dos_cpu_dos_win COMMAND dos_cpu_tests --gtest_filter=*Cpu.CaseTable*:Versions/Cpu.*:CpuHarness.*)
  set_tests_properties(dos_cpu_dos_win PROPERTIES TIMEOUT 120
    ENVIRONMENT "KIV_DOS_STUB=${CMAKE_BINARY_DIR}/sfxstub_dos_win.exe")
endif()

# Planted faults (dos_cpu_mutation_test.cpp): mutated copies of src/dos,
# assembled by nasm as src/dos/CMakeLists.txt assembles the stub, each of
# which the case table must reject. Not in the sanitizer build: what it
# shows is the stub's, and there it would take minutes.
if(TARGET sfxstub_exe AND KIV_NASM AND NOT KIV_SANITIZE)
  add_executable(dos_cpu_mutations dos_cpu_mutation_test.cpp)
  target_compile_definitions(dos_cpu_mutations PRIVATE KIV_NASM_PROGRAM="${KIV_NASM}"
    KIV_DOS_SOURCES="${PROJECT_SOURCE_DIR}/src/dos" KIV_DOS_CPU_TESTS="$<TARGET_FILE:dos_cpu_tests>")
  target_link_libraries(dos_cpu_mutations PRIVATE kivtestfix GTest::gtest_main)
  add_dependencies(dos_cpu_mutations dos_cpu_tests)
  add_test(NAME dos_cpu_planted_faults COMMAND dos_cpu_mutations)
  set_tests_properties(dos_cpu_planted_faults PROPERTIES TIMEOUT 240)
endif()

# fuzz_dos: any archive behind the stub and behind the reference, under
# MS-DOS 5.00 and 2.11, the records compared (fuzz/fuzz_dos.cpp). It is
# built without the sanitizers, the harness and the builder's library
# compiled once more for it: Unicorn allocates on every guest write to a
# page that holds translated code (the stubs keep their data beside their
# code), and under ASan's allocator a run costs several times as much. What
# guides the fuzzer is the stub's own execution, fed to it as extra
# counters. Seeds: fuzz_stub's corpus and the self-extracting files of
# read-corpus.
if(KIV_FUZZ)
  # Plain copies (kiv_copy_library, fuzz.cmake): optimised, no sanitizers.
  function(kiv_plain_copy copy)
    kiv_copy_library(${copy} ${ARGN})
    set_target_properties(${copy} PROPERTIES COMPILE_OPTIONS "-O2" LINK_OPTIONS "")
  endfunction()
  kiv_plain_copy(mksfxlib_plain ${KIV_MKSFXLIB_PARTS})
  target_link_libraries(mksfxlib_plain PUBLIC Threads::Threads)
  kiv_plain_copy(kivdoscpu_plain kivdoscpu)
  target_link_libraries(kivdoscpu_plain PUBLIC ${kiv_unicorn})

  add_executable(fuzz_dos fuzz/fuzz_dos.cpp)
  target_include_directories(fuzz_dos PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
  set_target_properties(fuzz_dos PROPERTIES COMPILE_OPTIONS "-O2;-fsanitize=fuzzer-no-link"
                                            LINK_OPTIONS "-fsanitize=fuzzer")
  target_compile_definitions(fuzz_dos PRIVATE KIV_DOS_STUB_FILE="${CMAKE_BINARY_DIR}/sfxstub.exe"
    KIV_DOS_REF_FILE="${CMAKE_BINARY_DIR}/sfxstub_ref.exe")
  target_link_libraries(fuzz_dos PRIVATE kivdoscpu_plain mksfxlib_plain)
  foreach(target sfxstub_ref_exe sfxstub_exe)
    if(TARGET ${target})
      add_dependencies(fuzz_dos ${target})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${KIV_FUZZ_WORK}/dos-corpus ${KIV_FUZZ_WORK}/dos-artifacts)
  add_test(NAME fuzz_dos
    COMMAND fuzz_dos -max_total_time=${KIV_FUZZ_SECONDS} -timeout=30 -rss_limit_mb=2048 -max_len=8192
            -print_final_stats=1 -artifact_prefix=${KIV_FUZZ_WORK}/dos-artifacts/
            ${KIV_FUZZ_WORK}/dos-corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/read-corpus)
  set_tests_properties(fuzz_dos PROPERTIES TIMEOUT 300 LABELS fuzz)
endif()
