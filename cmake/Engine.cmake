# The engine: one static library per layer folder of cmake/Layers.cmake (tarnvik_common,
# tarnvik_records, tarnvik_os, ...), each linking only the layers it builds on, and the
# interface library tarnvik_engine that links them all. No Qt below the programs. The platform
# folder that does not match the target system is compiled into tarnvik_os; the other is left out.
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
find_package(Threads REQUIRED)

if(WIN32)
  set(TARNVIK_PLATFORM_FOLDER os/win)
  set(TARNVIK_PLATFORM_LIBS setupapi bcrypt advapi32 shell32 uuid)
else()
  set(TARNVIK_PLATFORM_FOLDER os/linux)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
  pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
  pkg_check_modules(FDISK REQUIRED IMPORTED_TARGET fdisk)
  pkg_check_modules(HYPERSCAN IMPORTED_TARGET libhs)
  set(TARNVIK_PLATFORM_LIBS OpenSSL::Crypto PkgConfig::UDEV PkgConfig::BLKID PkgConfig::FDISK)
endif()

# tarnvik_<folder with "/" as "_">
function(tarnvik_layer_target folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} tarnvik_${name} PARENT_SCOPE)
endfunction()

set(TARNVIK_ENGINE_LIBRARIES)
set(TARNVIK_ENGINE_STATIC_LIBRARIES)
foreach(entry ${TARNVIK_LAYERS})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(FIND TARNVIK_ENGINE_FOLDERS ${folder} engine_index)
  # Platform folders are part of tarnvik_os.
  if(engine_index EQUAL -1 OR folder MATCHES "^os/")
    continue()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(folder STREQUAL "os")
    file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${TARNVIK_PLATFORM_FOLDER}/*.cpp)
    list(APPEND sources ${platform_sources})
  endif()
  # The deep scan's piece matcher: Hyperscan where it is found, else the table-driven one.
  if(folder STREQUAL "deep")
    if(HYPERSCAN_FOUND)
      list(FILTER sources EXCLUDE REGEX "/PieceMatcherWithoutHyperscan\\.cpp$")
    else()
      list(FILTER sources EXCLUDE REGEX "/HyperscanPieceMatcher\\.cpp$")
    endif()
  endif()
  # A folder without sources (or not made yet) is an interface library, so that what builds on
  # it still gets the layers below.
  tarnvik_layer_target(${folder} target)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
    list(APPEND TARNVIK_ENGINE_STATIC_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} ${scope} Threads::Threads)
  list(LENGTH parts n)
  if(n GREATER 1)
    list(GET parts 1 dep_text)
    string(REPLACE "," ";" deps "${dep_text}")
    foreach(dep ${deps})
      tarnvik_layer_target(${dep} dep_target)
      target_link_libraries(${target} ${scope} ${dep_target})
    endforeach()
  endif()
  list(APPEND TARNVIK_ENGINE_LIBRARIES ${target})
endforeach()

target_link_libraries(tarnvik_os PUBLIC ${TARNVIK_PLATFORM_LIBS})
if(HYPERSCAN_FOUND)
  target_link_libraries(tarnvik_deep PUBLIC PkgConfig::HYPERSCAN)
endif()
# zlib: the one CRC-32 (common/Crc32.h), and where a gzip member's deflate stream ends.
find_package(ZLIB REQUIRED)
target_link_libraries(tarnvik_common PUBLIC ZLIB::ZLIB)

add_library(tarnvik_engine INTERFACE)
target_link_libraries(tarnvik_engine INTERFACE ${TARNVIK_ENGINE_LIBRARIES})

# Every build checks the includes of the layer folders against the table.
add_custom_target(tarnvik_layer_check ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking the includes of every layer folder"
  VERBATIM)
