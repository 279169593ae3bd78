/*
 * Turns fls output and scan results into the same kind of set, so that the two can be compared
 * directly. The known differences are taken out of the side that lists them before the rest is
 * expected to be equal. Order and repeats do not matter, but a path seen both live and deleted
 * makes two entries.
 */
#include "tests/support/FlsListing.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

Listing fls_listing(const std::filesystem::path& image, std::string& error) {
    const auto r = run_command("fls -r -p " + shell_quote(image.string()) + " 2>&1");
    if (r.exit_code != 0) {
        error = "fls failed: " + r.output;
        return {};
    }
    // "r/r 69-128-2:\tname", "-/r * 68-128-2:\tdir/name" for a deleted one.
    Listing out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        // Standard error is merged into the output, so lines that are not entries can appear;
        // those without a tab are skipped.
        if (tab == std::string::npos) continue;
        // Looks only before the tab, so a file name containing " * " does not mark a live file as
        // deleted.
        const bool deleted = line.substr(0, tab).find(" * ") != std::string::npos;
        out.emplace("/" + line.substr(tab + 1), deleted);
    }
    return out;
}

Listing listing_of(const scan::ScanResults& results) {
    Listing out;
    for (const auto& e : results.entries) out.emplace(e.path, e.deleted);
    return out;
}

void drop_known_differences(Listing& fls, Listing& ours, std::span<const KnownDifference> known) {
    for (const KnownDifference& k : known) {
        Listing& side = k.listed_by == KnownDifference::Side::Fls ? fls : ours;
        std::erase_if(side, [&](const auto& entry) {
            const std::string& path = entry.first;
            return k.anywhere ? path.find(k.text) != std::string::npos : path.starts_with(k.text);
        });
    }
}

Listing expect_same_listing_as_fls(const std::filesystem::path& image, const scan::ScanResults& results,
                                   std::span<const KnownDifference> known) {
    std::string error;
    Listing fls = fls_listing(image, error);
    // Does not stop the test: after an fls failure the comparison still runs, against an empty
    // listing.
    EXPECT_TRUE(error.empty()) << error;
    Listing ours = listing_of(results);
    drop_known_differences(fls, ours, known);
    EXPECT_EQ(ours, fls);
    return fls;
}

}  // namespace tarnvik::testkit
