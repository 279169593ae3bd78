// Listings of The Sleuth Kit's "fls -r -p" beside the quick scan's, for comparing the paths
// both find on the same volume, with a table of the differences known to be no fault.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "scan/ScanEntry.h"

namespace tarnvik::testkit {

// (path with a leading "/", deleted) pairs.
using Listing = std::set<std::pair<std::string, bool>>;

// fls -r -p of an image. Empty with the reason in error when fls fails.
Listing fls_listing(const std::filesystem::path& image, std::string& error);
Listing listing_of(const scan::ScanResults& results);

// A path one side lists and the other does not, by design.
struct KnownDifference {
    enum class Side { Fls, Tarnvik };
    Side listed_by;
    std::string_view text;  // the paths starting with it, or containing it when anywhere
    bool anywhere;
    const char* why;
};

// Removes from each listing the paths its side's known differences explain.
void drop_known_differences(Listing& fls, Listing& ours, std::span<const KnownDifference> known);

// Fails the current test unless the quick scan's results and fls on the image list the same
// paths, deleted alike, apart from the known differences. Gives fls's listing without them.
Listing expect_same_listing_as_fls(const std::filesystem::path& image, const scan::ScanResults& results,
                                   std::span<const KnownDifference> known);

}  // namespace tarnvik::testkit
