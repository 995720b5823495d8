# The MS-DOS stub: its executable header checked on the host, and the stub
# itself run under DOSBox 0.74 and under DOSBox-X as an 8086, a 286, a 386
# and an 8086 under MS-DOS 2 (one emulator start for the whole suite, hence
# one ctest entry for each machine rather than one per test).
if(TARGET sfxstub_exe)
  add_executable(dos_image_tests dos_image_test.cpp)
  target_link_libraries(dos_image_tests PRIVATE kivtestfix GTest::gtest_main)
  add_dependencies(dos_image_tests sfxstub_exe sfxstub_dos_win)
  gtest_discover_tests(dos_image_tests)

  find_program(KIV_DOSBOX_PROGRAM dosbox)
  find_program(KIV_NASM nasm)
  if(KIV_DOSBOX_PROGRAM AND NOT KIV_NASM)
    message(STATUS "nasm not found: the MS-DOS stub is built but not run")
  elseif(KIV_DOSBOX_PROGRAM)
    # The tests' own MS-DOS programs, 8086 code from nasm: BREAK.COM, which
    # issues int 23h in the stub mid-member as Ctrl-C would (see
    # dos_break.asm), and DOS2.COM, which presents MS-DOS 2.11 (dos2.asm).
    set(dos_programs)
    foreach(program BREAK:dos_break DOS2:dos2)
      string(REPLACE ":" ";" program ${program})
      list(GET program 0 name)
      list(GET program 1 source)
      set(com ${CMAKE_CURRENT_BINARY_DIR}/${name}.COM)
      add_custom_command(OUTPUT ${com}
        COMMAND ${KIV_NASM} -f bin -w+all -w+error -I ${CMAKE_CURRENT_SOURCE_DIR}/ -o ${com}
                ${CMAKE_CURRENT_SOURCE_DIR}/${source}.asm
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}.asm ${CMAKE_CURRENT_SOURCE_DIR}/dos_exec.inc
        COMMENT "DOS tests: assembling ${name}.COM"
        VERBATIM)
      list(APPEND dos_programs ${com})
    endforeach()
    add_custom_target(dos_test_programs DEPENDS ${dos_programs})

    # DOSBox-X: Node.js running tests/dos_x.js over the npm package that
    # `npm ci` in tests/ installs (scripts/test.sh does), on a FAT image
    # made by mkfs.fat and filled and read back by mcopy. A missing tool
    # fails the test with its name rather than skipping it.
    find_program(KIV_NODE_PROGRAM node)
    find_program(KIV_MKFS_FAT_PROGRAM mkfs.fat PATHS /usr/sbin /sbin)
    find_program(KIV_MCOPY_PROGRAM mcopy)
    foreach(tool NODE MKFS_FAT MCOPY)
      if(NOT KIV_${tool}_PROGRAM)
        message(WARNING "${tool} not found: the MS-DOS tests under DOSBox-X will fail")
        string(TOLOWER ${tool} name)
        string(REPLACE "_" "." name ${name})
        set(KIV_${tool}_PROGRAM ${name})
      endif()
    endforeach()

    add_executable(dos_stub_tests dos_stub_test.cpp dos_cases.cpp name_table.cpp dos_harness.cpp)
    target_compile_definitions(dos_stub_tests PRIVATE KIV_DOSBOX="${KIV_DOSBOX_PROGRAM}"
      KIV_BREAK_COM="${CMAKE_CURRENT_BINARY_DIR}/BREAK.COM" KIV_DOS2_COM="${CMAKE_CURRENT_BINARY_DIR}/DOS2.COM"
      KIV_NASM="${KIV_NASM}" KIV_NODE="${KIV_NODE_PROGRAM}" KIV_DOS_X_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/dos_x.js"
      KIV_MKFS_FAT="${KIV_MKFS_FAT_PROGRAM}" KIV_MCOPY="${KIV_MCOPY_PROGRAM}")
    add_dependencies(dos_stub_tests dos_test_programs)
    target_link_libraries(dos_stub_tests PRIVATE kivtestfix kivstreams GTest::gtest_main)
    add_dependencies(dos_stub_tests sfxstub_exe)
    foreach(tool sfxstub sfxstub_ref_exe mksfx)
      if(TARGET ${tool})
        add_dependencies(dos_stub_tests ${tool})
      endif()
    endforeach()
    add_test(NAME dos_stub COMMAND dos_stub_tests --gtest_filter=-*DosboxX*)
    set_tests_properties(dos_stub PROPERTIES TIMEOUT 240)
    # DOSBox-X: each CPU type, and the 8086 under DOS2.COM. A start takes
    # about 4 s; a stub that hangs the emulator costs 20 s more (dos_x.js
    # gives up on a silent batch), one that prints without end at most the
    # 60 s that DosboxX in dos_stub_test.cpp allows.
    foreach(machine 8086 286 386 Dos2)
      string(TOLOWER ${machine} name)
      add_test(NAME dos_x_stub_${name} COMMAND dos_stub_tests --gtest_filter=DosSuite/DosboxX${machine}.*)
      set_tests_properties(dos_x_stub_${name} PROPERTIES TIMEOUT 120)
    endforeach()
    # The file that is the MS-DOS stub and the Windows stub in one: the same
    # suite through its MS-DOS program under DOSBox 0.74 and DOSBox-X at
    # the 8086 and the 386 (and under wine, wine.cmake).
    if(TARGET sfxstub_dos_win)
      add_dependencies(dos_stub_tests sfxstub_dos_win)
      foreach(run dos_win_stub:Dosbox dos_x_dos_win_stub_8086:DosboxX8086 dos_x_dos_win_stub_386:DosboxX386)
        string(REPLACE ":" ";" run ${run})
        list(GET run 0 name)
        list(GET run 1 suite)
        add_test(NAME ${name} COMMAND dos_stub_tests --gtest_filter=DosSuite/${suite}.*)
        set_tests_properties(${name} PROPERTIES TIMEOUT 240
          ENVIRONMENT "KIV_DOS_STUB=${CMAKE_BINARY_DIR}/sfxstub_dos_win.exe")
      endforeach()
    endif()
  else()
    message(STATUS "dosbox not found: the MS-DOS stub is built but not run")
  endif()
endif()
