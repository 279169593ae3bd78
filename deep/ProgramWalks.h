// Structure walks of programs and code: Windows PE executables, ELF binaries, Java class files
// and WebAssembly modules.
#pragma once

#include "deep/StructureWalk.h"

namespace tarnvik::scan {

StructureOutcome walk_pe(StructureReader& in);          // headers, section table, symbols, certificate table
StructureOutcome walk_elf(StructureReader& in);         // headers, program and section tables, the furthest end
StructureOutcome walk_java_class(StructureReader& in);  // constant pool, fields, methods, attributes
StructureOutcome walk_wasm(StructureReader& in);        // sections, in their order

}  // namespace tarnvik::scan
