# Makes the one file that runs on MS-DOS and on Windows: the MS-DOS stub
# with its 64-byte header, joined with the Windows stub behind it
# (join_stubs). The MS-DOS program reads its archive from the whole file's
# end, a number its code holds, so it is assembled twice: once with a
# stand-in to measure the joined file, once with that size. The number is
# an immediate of fixed width, so the second file is as long as the first,
# and so is the joined file, which is checked.
#
#   cmake -DNASM=... -DSOURCE=stub.asm -DINCLUDE=dir -DJOIN=join_stubs
#         -DWINDOWS=sfxstub_win.exe -DWORK=dir -DOUTPUT=file -P combine.cmake
foreach(pass probe final)
  if(pass STREQUAL probe)
    set(whole 65535)
  else()
    set(whole ${size})
  endif()
  execute_process(COMMAND ${NASM} -f bin -w+orphan-labels -Werror -I ${INCLUDE}/ -DWHOLE_STUB_BYTES=${whole}
                          -l ${WORK}/sfxstub_dos64_${pass}.lst -o ${WORK}/sfxstub_dos64_${pass}.exe ${SOURCE}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nasm failed on the MS-DOS program of the joined stub")
  endif()
  if(pass STREQUAL probe)
    set(joined ${WORK}/sfxstub_dos_win_probe.exe)
  else()
    set(joined ${OUTPUT})
  endif()
  execute_process(COMMAND ${JOIN} ${WORK}/sfxstub_dos64_${pass}.exe ${WINDOWS} ${joined}
                  OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "join_stubs failed")
  endif()
  if(pass STREQUAL probe)
    set(size ${got})
  elseif(NOT got EQUAL size)
    message(FATAL_ERROR "the joined stub is ${got} bytes, not the ${size} its MS-DOS program reads from")
  endif()
endforeach()
