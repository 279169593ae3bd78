# Writes the source of the programs' version text, run at every build so that the commit is
# current: "<version>" and, when the tree is a git checkout, " (git <commit>)", with "-modified"
# when it has uncommitted changes. The file is rewritten only when its text changes, so an
# unchanged checkout relinks nothing.
#   cmake -DVERSION=0.1.0 -DSOURCE_DIR=<tree> -DOUTPUT=<file.cpp> -P cmake/WriteVersion.cmake
cmake_minimum_required(VERSION 3.25)
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND commit)
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      set(commit "${commit}-modified")
    endif()
    set(text "${text} (git ${commit})")
  endif()
endif()
set(content "// Written by cmake/WriteVersion.cmake at build time.
#include \"common/Version.h\"

namespace tarnvik {

const char* version_text() { return \"${text}\"; }

}  // namespace tarnvik
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
