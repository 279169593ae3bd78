// An entry of `tarnvik quick --json` turned back into a ScanEntry, so that the command-line
// tests read files back with the same helper as the parser tests.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "scan/ScanEntry.h"

namespace tarnvik::testkit {

// Path, size, valid size and extents; the other fields keep their defaults.
inline scan::ScanEntry scan_entry_from_json(const nlohmann::json& entry) {
    scan::ScanEntry e;
    e.path = entry.at("path").get<std::string>();
    e.size = entry.at("size").get<std::uint64_t>();
    if (entry.contains("valid_size")) e.valid_size = entry.at("valid_size").get<std::uint64_t>();
    for (const auto& x : entry.at("extents"))
        e.extents.push_back(
            {x.at("offset").get<std::uint64_t>(), x.at("length").get<std::uint64_t>(), x.value("sparse", false)});
    return e;
}

}  // namespace tarnvik::testkit
