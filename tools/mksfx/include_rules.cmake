# The builder's one-way rule, checked over its sources: each quoted include
# names a path from tools/mksfx ("compress/match/rows.h") or from src/
# ("core/format_constants.h"), and only a folder that the including file's
# own folder may reach. Run as a script:
#
#   cmake -DROOT=tools/mksfx -DSRC=src -P include_rules.cmake
#
# It prints every include that breaks the rule and fails if there is one.
cmake_minimum_required(VERSION 3.21)

# What each folder may include, by prefix; the most specific entry for a
# file (its path, then its folder, then the folder above) decides. bytes.h,
# the byte strings every part shares, may be included from anywhere.
set(rules
  "main.cpp=cli archive"
  "cli=cli archive compress files extractor core"
  "extractor=extractor archive core platform/dos platform/linux platform/windows platform/tool"
  "files=files archive platform/posix"
  "archive=archive core platform/dos"
  # The member CRC is the core's own routine.
  "archive/crc16.cpp=archive data/crc_slices.h"
  # The member writer compresses what it writes.
  "archive/member_writer.h=archive compress"
  "archive/member_writer.cpp=archive compress core"
  "compress=compress core"
  # What the finders share and the finders themselves: none of the parses.
  "compress/match=compress/match core")

if(NOT ROOT OR NOT SRC)
  message(FATAL_ERROR "include_rules.cmake needs -DROOT=<tools/mksfx> and -DSRC=<src>")
endif()
get_filename_component(ROOT ${ROOT} ABSOLUTE)
get_filename_component(SRC ${SRC} ABSOLUTE)

# allowed_for(PATH OUT): the prefixes the file at PATH (from ROOT) may include.
function(allowed_for path out)
  set(key ${path})
  while(TRUE)
    foreach(rule IN LISTS rules)
      string(FIND "${rule}" "=" eq)
      string(SUBSTRING "${rule}" 0 ${eq} name)
      if(name STREQUAL key)
        math(EXPR start "${eq} + 1")
        string(SUBSTRING "${rule}" ${start} -1 value)
        string(REPLACE " " ";" value "${value}")
        set(${out} ${value} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    get_filename_component(up ${key} DIRECTORY)
    if(up STREQUAL "" OR up STREQUAL key)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    set(key ${up})
  endwhile()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()
set(faults 0)
foreach(path IN LISTS sources)
  allowed_for(${path} allowed)
  file(STRINGS ${ROOT}/${path} lines REGEX "^#include \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" target "${line}")
    set(why "")
    if(NOT EXISTS ${ROOT}/${target} AND NOT EXISTS ${SRC}/${target})
      set(why "not a path from tools/mksfx or src")
    elseif(NOT target STREQUAL "bytes.h")
      set(why "a folder that it may not include")
      foreach(prefix IN LISTS allowed)
        string(LENGTH "${prefix}/" n)
        string(SUBSTRING "${target}" 0 ${n} head)
        if(head STREQUAL "${prefix}/" OR target STREQUAL prefix)
          set(why "")
        endif()
      endforeach()
    endif()
    if(why)
      message("${path}: #include \"${target}\": ${why}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the builder's one-way rule")
endif()
