# Renders one manual page from a section of README.md with readme-to-man.awk and compresses it
# as Debian ships manual pages (gzip -9n: no name or time stamp inside, so builds compare).
#   cmake -DAWK=... -DGZIP=... -DSCRIPT=readme-to-man.awk -DREADME=README.md -DSECTION=... -DPAGE=tarnvik
#         -DNAME_LINE=... -DSYNOPSIS=... -DSEE_ALSO=... -DVERSION=... -DDATE=... -DOUTPUT=tarnvik.1.gz
#         -P RenderManPage.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(page_file ${OUTPUT} NAME_WLE)
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(page ${folder}/${page_file})
execute_process(
  COMMAND ${AWK} -v "section=${SECTION}" -v "page=${PAGE}" -v "name_line=${NAME_LINE}" -v "synopsis=${SYNOPSIS}"
          -v "see_also=${SEE_ALSO}" -v "version=${VERSION}" -v "date=${DATE}" -f ${SCRIPT} ${README}
  OUTPUT_FILE ${page}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "RenderManPage: ${PAGE}(1) could not be made from ${README}")
endif()
execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "RenderManPage: gzip failed on ${page}")
endif()
