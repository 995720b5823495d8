# Unit tests of the core on the in-memory host.
add_executable(core_tests core_smoke_test.cpp)
target_link_libraries(core_tests PRIVATE kivmemhost kivtestfix GTest::gtest_main)
gtest_discover_tests(core_tests)
