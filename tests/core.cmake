# Unit tests of the extraction core on the in-memory host, with hand-made
# archives and compressed streams.
add_library(kivstreams STATIC fixtures/streams.cpp)
target_include_directories(kivstreams PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
target_link_libraries(kivstreams PUBLIC mksfxlib GTest::gtest)

add_executable(core_tests
  core_bits_test.cpp
  core_console_test.cpp
  core_data_test.cpp
  core_decode_test.cpp
  core_header_test.cpp
  core_loop_test.cpp)
target_include_directories(core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(core_tests PRIVATE kivmemhost kivtestfix kivstreams GTest::gtest_main)
gtest_discover_tests(core_tests)

# The fast path against the exact decoder, on the same archives (twin.h).
add_executable(diff_tests diff_decode_test.cpp)
target_include_directories(diff_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(diff_tests PRIVATE kivmemhost kivtestfix kivstreams GTest::gtest_main)
gtest_discover_tests(diff_tests)
