# Writes the manual page of an install under PREFIX: IN (mksfx.1.in) with
# the directories it names (the installed stubs, the licence) filled in,
# as OUT, and compressed as Debian keeps manual pages (gzip -9n: no name or
# time in the header, so that the same page gives the same bytes) as
# OUT.gz.
#   cmake -DIN=mksfx.1.in -DOUT=mksfx.1 -DPREFIX=/usr -DDATADIR=share
#         -DDOCDIR=share/doc/kivsfx -DGZIP=gzip -P page.cmake
# DATADIR and DOCDIR are taken as they are when absolute, under PREFIX
# otherwise, as GNUInstallDirs takes them.
foreach(dir DATADIR DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(full_${dir} "${${dir}}")
  else()
    set(full_${dir} "${PREFIX}/${${dir}}")
  endif()
endforeach()
set(KIV_STUB_DIR "${full_DATADIR}/kivsfx")
set(KIV_DOC_DIR "${full_DOCDIR}")
configure_file(${IN} ${OUT} @ONLY)
execute_process(COMMAND ${GZIP} -9n -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of ${OUT} failed: ${status}")
endif()
