// A small tmpfs mounted on a fresh folder for tests that need a file system that fills up;
// unmounted (and the folder removed) on destruction. Needs root; mounted() tells.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace tarnvik::testkit {

class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& size = "1m");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Why mounting failed, for the skip message.
    const std::string& failure() const { return failure_; }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace tarnvik::testkit

// Declares a TmpfsMount named var, skipping the test when it cannot be mounted.
#define TARNVIK_REQUIRE_TMPFS(var, size)      \
    TARNVIK_REQUIRE_ROOT();                   \
    ::tarnvik::testkit::TmpfsMount var(size); \
    if (!var.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << var.failure()
