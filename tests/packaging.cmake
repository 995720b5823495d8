# What a user or a distribution picks up: the manual page and the bash
# completion against `mksfx --help` (doc_test.sh), the page an install
# writes, the Debian package
# installed, used and removed (package_test.sh, root only: labelled `root`,
# skipped as another user), and the plain configure and build with gcc.
find_program(KIV_MANDOC mandoc)
if(KIV_MANDOC)
  add_test(NAME man_page COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/doc_test.sh man
           $<TARGET_FILE:mksfx> ${CMAKE_BINARY_DIR}/doc/mksfx.1)
else()
  message(STATUS "mandoc not found (Debian: mandoc): the manual page is not checked")
endif()
add_test(NAME bash_completion COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/doc_test.sh completion
         $<TARGET_FILE:mksfx> ${CMAKE_BINARY_DIR}/doc/mksfx.1 ${PROJECT_SOURCE_DIR}/doc/mksfx.bash-completion)
# The page an install writes names the stubs under the install's prefix.
add_test(NAME installed_page COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/doc_test.sh installed ${CMAKE_BINARY_DIR})
set_tests_properties(installed_page PROPERTIES RESOURCE_LOCK install)
# The stubs' sizes in the README are those of the build.
add_test(NAME readme_sizes COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/doc_test.sh readme ${PROJECT_SOURCE_DIR}/README.md
         ${CMAKE_BINARY_DIR})

# The package is made of this build's own install: not of a sanitizer build,
# whose mksfx needs the sanitizers' run-time.
if(NOT KIV_SANITIZE)
  add_test(NAME deb_package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh
           ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(deb_package PROPERTIES LABELS root SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK install)
endif()

# `cmake -S . -B DIR && cmake --build DIR` with gcc and the default
# generator, as a user types it, warnings as errors; then the gcc-built
# mksfx makes a self-extracting file that the stub extracts.
find_program(KIV_GXX g++)
find_program(KIV_GCC gcc)
if(KIV_GXX AND KIV_GCC AND NOT KIV_SANITIZE)
  add_test(NAME gcc_build COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gcc_build_test.sh
           ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/gcc-build ${KIV_GCC} ${KIV_GXX} ${CMAKE_BINARY_DIR})
  set_tests_properties(gcc_build PROPERTIES PROCESSORS 2 TIMEOUT 900)
endif()
