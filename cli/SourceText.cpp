#include "cli/SourceText.h"

#include <iostream>

namespace tarnvik::cli {

void print_cannot_open(const std::string& source) { std::cerr << "tarnvik: cannot open source: " << source << "\n"; }

void print_open_failure(const operations::ScanTargetOpening& opening, const std::string& source, int partition) {
    using operations::ScanTargetError;
    switch (opening.error) {
        case ScanTargetError::None: return;
        case ScanTargetError::CannotOpen: print_cannot_open(source); return;
        case ScanTargetError::NoSuchPartition:
            std::cerr << "tarnvik: no partition with index " << partition << " on " << source << " (it has "
                      << opening.partition_count << "; see 'tarnvik partitions " << source << "')\n";
            return;
        case ScanTargetError::ExtendedContainer:
            std::cerr << "tarnvik: partition " << partition
                      << " is an extended container; scan one of the logical partitions inside it\n";
            return;
        case ScanTargetError::NoReadableSectors:
            std::cerr << "tarnvik: partition " << partition << " has no sectors that can be read\n";
            return;
    }
}

}  // namespace tarnvik::cli
