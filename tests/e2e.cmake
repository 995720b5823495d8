# End-to-end tests of the Linux stub: the real build/sfxstub on
# self-extracting files made from hand-made archives, in temporary
# directories, from pipes and from a pseudo-terminal.
add_executable(e2e_tests e2e_stub_test.cpp e2e_fault_test.cpp e2e_terminal_test.cpp)
target_link_libraries(e2e_tests PRIVATE kivtestfix kivstreams GTest::gtest_main util)
add_dependencies(e2e_tests sfxstub)
gtest_discover_tests(e2e_tests)
# The Linux stub's local time, built for this host, against the C library's.
add_executable(local_time_tests local_time_test.cpp ${PROJECT_SOURCE_DIR}/src/platform/linux/local_time.cpp)
target_include_directories(local_time_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(local_time_tests PRIVATE kivtestfix GTest::gtest_main)
gtest_discover_tests(local_time_tests)
