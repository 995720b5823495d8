# Tests of the builder: the compressor's pieces and round trips through the
# extractor core on the in-memory host (mksfx_compress_test), and the real
# build/mksfx and build/sfxstub on real files in temporary directories
# (mksfx_tool_test).
add_executable(mksfx_tests mksfx_compress_test.cpp mksfx_tool_test.cpp)
target_link_libraries(mksfx_tests PRIVATE kivtestfix mksfxverify GTest::gtest_main)
add_dependencies(mksfx_tests mksfx sfxstub)
gtest_discover_tests(mksfx_tests)
target_sources(mksfx_tests PRIVATE mksfx_stream_test.cpp)
