# The tools every stub is built with, whatever compiler builds the rest.
#
# mksfx and the tests are ordinary host programs and build with any C++17
# compiler. The stubs are not: the MS-DOS stub is 16-bit code, which only
# clang generates here, and both stubs are linked by lld with link-time code
# generation. So the stubs look for clang and the LLVM tools themselves,
# taking the host compiler only when it is clang.
#
# kiv_stub_tools(VAR...) checks that each named tool was found and stops the
# configure with one message that names everything missing and the Debian
# packages that bring it.

# (A tool not found is looked for again at the next configure.)
set(kiv_clang_names clang++ clang++-14)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(PREPEND kiv_clang_names ${CMAKE_CXX_COMPILER})
endif()
find_program(KIV_CLANG NAMES ${kiv_clang_names} DOC "clang, which compiles both stubs")
find_program(KIV_LLD NAMES ld.lld ld.lld-14)
find_program(KIV_STRIP NAMES llvm-strip llvm-strip-14)
find_program(KIV_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14)
find_program(KIV_LLD_LINK NAMES lld-link lld-link-14)
find_program(KIV_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)

# Each tool's name in messages, and the Debian package that brings it.
set(KIV_TOOL_KIV_CLANG clang++ clang)
set(KIV_TOOL_KIV_LLD ld.lld lld)
set(KIV_TOOL_KIV_STRIP llvm-strip llvm)
set(KIV_TOOL_KIV_OBJCOPY llvm-objcopy llvm)
set(KIV_TOOL_KIV_LLD_LINK lld-link lld)
set(KIV_TOOL_KIV_DLLTOOL llvm-dlltool llvm)

function(kiv_stub_tools stub)
  set(missing)
  set(packages)
  foreach(tool IN LISTS ARGN)
    if(NOT ${tool} OR NOT EXISTS "${${tool}}")
      list(GET KIV_TOOL_${tool} 0 name)
      list(GET KIV_TOOL_${tool} 1 package)
      list(APPEND missing "${name} (${tool})")
      list(APPEND packages ${package})
    endif()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES packages)
    string(REPLACE ";" " " packages "${packages}")
    string(REPLACE ";" ", " missing "${missing}")
    message(FATAL_ERROR
      "${stub} is built with clang and the LLVM tools, whatever compiler builds the rest; "
      "not found: ${missing}. On Debian: apt-get install ${packages} "
      "(or give a tool's path, as in -DKIV_CLANG=/usr/bin/clang++)")
  endif()
endfunction()

# kiv_stub_objects(VAR PREFIX LABEL SOURCES source... FLAGS flag... [ASM_FLAGS flag...])
#
# One compile command per source, with clang and exactly the flags given:
# no flag meant for the host build (sanitizers, PIE, -O levels, the C++
# library) reaches a stub. Each object is PREFIX_stem.o in the current
# binary directory, rebuilt when the source or a header it includes
# changes; .S files take ASM_FLAGS instead of FLAGS. VAR gets the objects
# in the order of the sources.
function(kiv_stub_objects var prefix label)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "SOURCES;FLAGS;ASM_FLAGS")
  set(objects)
  foreach(source IN LISTS arg_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    get_filename_component(ext ${source} EXT)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_${stem}.o)
    if(ext STREQUAL ".S")
      set(flags ${arg_ASM_FLAGS})
    else()
      set(flags ${arg_FLAGS})
    endif()
    add_custom_command(OUTPUT ${object}
      COMMAND ${KIV_CLANG} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "${label}: compiling ${stem}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()
