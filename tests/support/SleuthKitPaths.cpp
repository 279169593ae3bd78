/*
 * Runs fls on an image and turns its lines into a map from path to flags, splitting each line at
 * its first tab.
 */
#include "tests/support/SleuthKitPaths.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

std::map<std::string, SleuthKitEntry> sleuth_kit_paths(const std::filesystem::path& image) {
    std::map<std::string, SleuthKitEntry> paths;
    const auto listing = run_command("fls -r -p " + shell_quote(image.string()));
    if (listing.exit_code != 0) {
        ADD_FAILURE() << "fls failed: " << listing.output;
        return paths;
    }
    // "r/r * 171:\told-draft.txt": types, "*" when deleted, the address, a tab, the path.
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string path = line.substr(tab + 1);
        // Only the start of the path is tested, so a $ name inside an ordinary folder is kept.
        if (path.rfind('$', 0) == 0) continue;
        SleuthKitEntry e;
        e.directory = line[0] == 'd';
        // Without a marker find gives npos, which is never below tab; a " * " within the name lies
        // after it.
        e.deleted = line.find(" * ") < tab;
        paths["/" + path] = e;
    }
    return paths;
}

}  // namespace tarnvik::testkit
