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
  "operations=recover,deep"
  "cli=operations"
  "desktop/services=operations"
  "desktop/views=desktop/services"
  "app=desktop/views"
)

# Folders below the programs: nothing in them may include Qt.
set(TARNVIK_ENGINE_FOLDERS common records os os/linux os/win dal partition scan deep safety
    output recover operations)
