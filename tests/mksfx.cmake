# Tests of the builder: the compressor's pieces and round trips through the
# extractor core on the in-memory host (mksfx_compress_test), and the real
# build/mksfx and build/sfxstub on real files in temporary directories
# (mksfx_tool_test), its command line (mksfx_options_test), and its reading
# of good and bad files (mksfx_read_test).
add_executable(mksfx_tests mksfx_compress_test.cpp mksfx_tool_test.cpp mksfx_options_test.cpp mksfx_read_test.cpp)
target_link_libraries(mksfx_tests PRIVATE kivtestfix kivmemhost GTest::gtest_main)
add_dependencies(mksfx_tests mksfx sfxstub)
gtest_discover_tests(mksfx_tests)
# Where the CPU harness is built (dos_cpu.cmake, read after this file),
# the read tests run the MS-DOS stub on the files whose headers disagree
# with its code.
target_link_libraries(mksfx_tests PRIVATE $<TARGET_NAME_IF_EXISTS:kivdoscpu>)
target_compile_definitions(mksfx_tests PRIVATE $<$<TARGET_EXISTS:kivdoscpu>:KIV_DOS_CPU=1>)
target_sources(mksfx_tests PRIVATE mksfx_stream_test.cpp)  # the streamed build
# mksfx extract and mksfx test on real files: names, failures, prompts at a
# pseudo-terminal, signals, and large members under a memory limit.
add_executable(mksfx_extract_tests mksfx_extract_test.cpp mksfx_host_names_test.cpp mksfx_agree_test.cpp posix_files_test.cpp)
target_link_libraries(mksfx_extract_tests PRIVATE kivtestfix kivstreams mksfxverify GTest::gtest_main util)
add_dependencies(mksfx_extract_tests mksfx sfxstub)
gtest_discover_tests(mksfx_extract_tests)
# Not a test: writes such a file for measuring mksfx test by hand.
add_executable(make_large_sfx make_large_sfx.cpp)
target_link_libraries(make_large_sfx PRIVATE kivtestfix kivstreams)
# The table of member names through the Linux stub, and mksfx test, mksfx
# extract and the builder for each stub (the MS-DOS stub runs it through
# the case table, the Windows stub under wine).
add_executable(name_table_tests name_table_test.cpp name_table.cpp)
target_link_libraries(name_table_tests PRIVATE kivtestfix kivstreams GTest::gtest_main)
add_dependencies(name_table_tests mksfx sfxstub)
foreach(stub sfxstub_exe sfxstub_win)
  if(TARGET ${stub})
    add_dependencies(name_table_tests ${stub})
  endif()
endforeach()
gtest_discover_tests(name_table_tests)

# The builder's one-way rule (tools/mksfx/include_rules.cmake) over its own
# sources, and over a small tree that breaks it three ways (an include up,
# one sideways from the match finders into the parses, one not from the
# root), each of which the check must name, and nothing else.
set(kiv_include_rules ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -P ${PROJECT_SOURCE_DIR}/tools/mksfx/include_rules.cmake)
add_test(NAME mksfx_include_rules COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/tools/mksfx ${kiv_include_rules})
add_test(NAME mksfx_include_rules_refuse
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/include_rules ${kiv_include_rules})
set_tests_properties(mksfx_include_rules_refuse PROPERTIES PASS_REGULAR_EXPRESSION
  "^archive/names.cpp: #include \"cli/commands.h\": [^\n]*\ncompress/match/finder.h: #include \"compress/parse/path.h\": [^\n]*\nfiles/paths.cpp: #include \"paths.h\": not a path [^\n]*\nCMake Error[^\n]*\n  3 include")
