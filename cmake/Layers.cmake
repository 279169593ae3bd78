# The layers of the program, lowest first: each folder with the folders it may include from.
# Only direct dependencies are listed; a folder may include from every folder that its
# dependencies may include from, and from nothing else. The engine libraries are built from
# this table (cmake/Engine.cmake) and cmake/CheckLayers.cmake checks every #include against it,
# so a folder that reaches up into a higher one fails the build.
#
# Entries are "folder=dep1,dep2"; a folder's subfolders are layers of their own when listed.
set(TARNVIK_LAYERS
  "common="
  "records=common"
  "os=records"
  "os/linux=os"
  "os/win=os"
  "dal=os"
  "partition=dal"
  "scan=partition"
  "deep=dal"
  "safety=common"
  "output=safety,dal"
  "recover=output,scan"
  "lost=scan,deep"
  "operations=recover,deep,lost"
  "cli=operations"
  "desktop/services=operations"
  "desktop/views=desktop/services"
  "app=desktop/views"
)

# The programs reach the engine through the shared layer only: a folder listed here may include,
# of the folders below the programs, operations/ and the shared headers below, and nothing else,
# so that a program that starts doing again what a job does fails the build. Folders built on it
# (desktop/views on desktop/services, app on desktop/views) are held to the same.
set(TARNVIK_SHARED_LAYER_ONLY cli desktop/services)
# The headers the jobs of operations/ take and give: plain records, their names and texts (the
# catalogue of the types a deep scan names, the programs' version), the confirmation a program
# issues from what the user typed. A folder name stands for its headers.
set(TARNVIK_SHARED_HEADERS
  records
  common/CapacityText.h common/Utf8Path.h common/Utf8Text.h common/RateEstimator.h common/Version.h
  common/FileTime.h common/DateRange.h common/LocalTimeZone.h
  partition/PartitionLayout.h
  scan/ScanEntry.h scan/FileTimes.h
  deep/CarvedFile.h deep/DeepScanResult.h deep/ScanProgress.h deep/ScanState.h deep/FileTypes.h
  safety/OperationStatus.h safety/ConfirmationRequest.h safety/ConfirmationToken.h
  output/CloneResult.h
  recover/RecoverResult.h
)
# What one of those folders may include besides: the command line asks the platform for its
# arguments and streams, whether it talks to a terminal, and for Ctrl-C, which no job does.
set(TARNVIK_EXTRA_HEADERS_cli os/Terminal.h os/StandardInput.h os/CommandLine.h os/InterruptSignals.h)

# Folders below the programs: nothing in them may include Qt.
set(TARNVIK_ENGINE_FOLDERS common records os os/linux os/win dal partition scan deep lost safety
    output recover operations)
