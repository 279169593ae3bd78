# The layer check must catch what it exists for: writes a small tree with one upward include,
# one include from a folder that is no layer below, and one Qt include in the engine, runs the
# check on it and fails unless the check fails naming each of the three (and nothing else).
#   cmake -DCHECKER=<cmake/CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckLayers_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/dal/Fine.h "#include \"os/IRawDevice.h\"\n#include \"records/ReadResult.h\"\n#include <vector>\n")
file(WRITE ${WORK_DIR}/dal/Upward.cpp "#include \"Fine.h\"\n#include \"recover/ReconstructFile.h\"\n")
file(WRITE ${WORK_DIR}/scan/Sideways.h "  #  include \"cli/Commands.h\"\n")
file(WRITE ${WORK_DIR}/partition/WithQt.cpp "#include <QString>\n")
file(WRITE ${WORK_DIR}/cli/Top.cpp "#include \"operations/Anything.h\"\n#include <QString>\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with upward includes:\n${out}${err}")
endif()
foreach(expected "dal/Upward.cpp: includes \"recover/ReconstructFile.h\""
                 "scan/Sideways.h: includes \"cli/Commands.h\""
                 "partition/WithQt.cpp: includes <QString>")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report ${expected}:\n${err}")
  endif()
endforeach()
foreach(unexpected "dal/Fine.h" "cli/Top.cpp")
  string(FIND "${err}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check reported an allowed include in ${unexpected}:\n${err}")
  endif()
endforeach()
