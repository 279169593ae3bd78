# The layer check must catch what it exists for: writes a small tree with one upward include,
# one include from a folder that is no layer below, one Qt include in the engine, and programs
# reaching past the shared layer (the command line into the parsers, a view through the services
# into the deep scan), runs the check on it and fails unless the check fails naming each of them
# (and nothing else: the programs' includes of the shared layer and of record headers pass).
#   cmake -DCHECKER=<cmake/CheckLayers.cmake> -DWORK_DIR=<scratch folder> -P CheckLayers_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/dal/Fine.h "#include \"os/IRawDevice.h\"\n#include \"records/ReadResult.h\"\n#include <vector>\n")
file(WRITE ${WORK_DIR}/dal/Upward.cpp "#include \"Fine.h\"\n#include \"recover/ReconstructFile.h\"\n")
file(WRITE ${WORK_DIR}/scan/Sideways.h "  #  include \"cli/Commands.h\"\n")
file(WRITE ${WORK_DIR}/partition/WithQt.cpp "#include <QString>\n")
file(WRITE ${WORK_DIR}/cli/Top.cpp "#include \"operations/Anything.h\"\n#include <QString>\n")
file(WRITE ${WORK_DIR}/cli/Records.cpp "#include \"scan/ScanEntry.h\"\n#include \"records/ReadResult.h\"\n#include \"os/Terminal.h\"\n")
file(WRITE ${WORK_DIR}/cli/Reaching.cpp "#include \"scan/ParserSet.h\"\n")
file(WRITE ${WORK_DIR}/desktop/services/Service.cpp "#include \"deep/ScanProgress.h\"\n#include \"os/Terminal.h\"\n")
file(WRITE ${WORK_DIR}/desktop/views/View.cpp "#include \"desktop/services/Service.h\"\n#include \"deep/DeepScanSession.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with upward includes:\n${out}${err}")
endif()
foreach(expected "dal/Upward.cpp: includes \"recover/ReconstructFile.h\""
                 "scan/Sideways.h: includes \"cli/Commands.h\""
                 "partition/WithQt.cpp: includes <QString>"
                 "cli/Reaching.cpp: includes \"scan/ParserSet.h\""
                 "desktop/services/Service.cpp: includes \"os/Terminal.h\""
                 "desktop/views/View.cpp: includes \"deep/DeepScanSession.h\"")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the layer check did not report ${expected}:\n${err}")
  endif()
endforeach()
foreach(unexpected "dal/Fine.h" "cli/Top.cpp" "cli/Records.cpp" "desktop/services/Service.cpp: includes \"deep"
                   "desktop/views/View.cpp: includes \"desktop")
  string(FIND "${err}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the layer check reported an allowed include in ${unexpected}:\n${err}")
  endif()
endforeach()
