# End-to-end tests of the Linux stub: the real build/sfxstub on
# self-extracting files made from hand-made archives, in temporary
# directories, from pipes and from a pseudo-terminal.
add_executable(e2e_tests e2e_stub_test.cpp e2e_fault_test.cpp e2e_terminal_test.cpp)
target_link_libraries(e2e_tests PRIVATE kivtestfix kivstreams GTest::gtest_main util)
add_dependencies(e2e_tests sfxstub)
gtest_discover_tests(e2e_tests)
