# The Windows stub under wine: the MS-DOS stub's case table and the
# Windows-only rows (tests/wine_stub_test.cpp). One wine prefix serves the
# whole ctest run: the fixture's setup makes it afresh in the build tree
# (wineboot takes 10 to 20 s) and starts wine's server for it to stay (-p,
# until a minute after its last client, should the cleanup never come),
# so that no test's run starts one of its own, with that run's limits and
# session (a file size limit, a terminal that hangs up as it ends); its
# cleanup stops the server and removes the prefix. A missing wine fails the
# tests with its name rather than skipping them.
if(TARGET sfxstub_win)
  find_program(KIV_WINE_PROGRAM wine)
  find_program(KIV_WINEBOOT_PROGRAM wineboot)
  find_program(KIV_WINESERVER_PROGRAM NAMES wineserver wineserver32 wineserver64
    PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine)
  foreach(tool WINE WINEBOOT WINESERVER)
    if(NOT KIV_${tool}_PROGRAM)
      message(WARNING "${tool} not found (Debian: wine, wine32:i386): the Windows stub's tests will fail")
      string(TOLOWER ${tool} name)
      set(KIV_${tool}_PROGRAM ${name})
    endif()
  endforeach()

  add_executable(wine_stub_tests wine_stub_test.cpp dos_cases.cpp name_table.cpp)
  target_compile_definitions(wine_stub_tests PRIVATE KIV_WINE="${KIV_WINE_PROGRAM}")
  target_link_libraries(wine_stub_tests PRIVATE kivtestfix kivstreams GTest::gtest_main util)
  add_dependencies(wine_stub_tests sfxstub_win mksfx)
  if(TARGET sfxstub_dos_win)
    add_dependencies(wine_stub_tests sfxstub_dos_win)
  endif()

  set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
  add_test(NAME wine_prefix_setup COMMAND sh -c
    "rm -rf \"$0\" && export WINEPREFIX=\"$0\" WINEDEBUG=-all && \"$1\" -i >/dev/null 2>&1 && test -d \"$0/drive_c\" && \"$2\" -w && \"$2\" -p60 </dev/null >/dev/null 2>&1"
    ${wine_prefix} ${KIV_WINEBOOT_PROGRAM} ${KIV_WINESERVER_PROGRAM})
  add_test(NAME wine_prefix_cleanup COMMAND sh -c
    "WINEPREFIX=\"$0\" \"$1\" -k; rm -rf \"$0\"" ${wine_prefix} ${KIV_WINESERVER_PROGRAM})
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix)
  gtest_discover_tests(wine_stub_tests TEST_PREFIX wine_stub.
    PROPERTIES FIXTURES_REQUIRED wine_prefix ENVIRONMENT "WINEPREFIX=${wine_prefix}" TIMEOUT 240)
  # The same runs on the file that is the MS-DOS stub and the Windows stub
  # in one, which the MS-DOS suites run too (dos.cmake): its records must
  # be the plain Windows stub's.
  if(TARGET sfxstub_dos_win)
    add_test(NAME wine_dos_win_stub COMMAND wine_stub_tests --gtest_filter=Wine.*)
    set_tests_properties(wine_dos_win_stub PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 240
      ENVIRONMENT "WINEPREFIX=${wine_prefix};KIV_WINDOWS_STUB=${CMAKE_BINARY_DIR}/sfxstub_dos_win.exe")
  endif()
endif()
