/*
 * Goes down one folder per step, extending the path on disk and the listed path together so that
 * both stay in line.
 */
#include "tests/support/DeepTree.h"

#include <fstream>

namespace tarnvik::testkit {

std::set<std::string> write_deep_tree(const std::filesystem::path& root, int levels) {
    std::set<std::string> written;
    std::filesystem::path at = root;
    std::string path;
    for (int level = 0; level < levels; ++level) {
        const std::string name = "level" + std::to_string(level);
        at /= name;
        path += "/" + name;
        // Makes a single level, so root itself must already exist.
        std::filesystem::create_directory(at);
        std::ofstream(at / "file.txt", std::ios::binary) << std::string(10 + level, 'x');
        written.insert(path);
        written.insert(path + "/file.txt");
    }
    return written;
}

}  // namespace tarnvik::testkit
