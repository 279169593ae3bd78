/*
 * Mounts on construction and unmounts on destruction through shell commands, keeping the reason
 * for a failure instead of throwing.
 */
#include "tests/support/TmpfsMount.h"

namespace tarnvik::testkit {

TmpfsMount::TmpfsMount(const std::string& size) {
    if (!running_as_root()) {
        failure_ = "needs root";
        return;
    }
    auto r = run_command("mount -t tmpfs -o size=" + shell_quote(size) + " tarnvik-test " +
                         shell_quote(dir_.path().string()));
    mounted_ = r.exit_code == 0;
    if (!mounted_) failure_ = r.output;
}

TmpfsMount::~TmpfsMount() {
    if (!mounted_) return;
    // A busy mount is detached lazily instead, before dir_ removes its folder after this body.
    if (run_command("umount " + shell_quote(dir_.path().string())).exit_code != 0)
        run_command("umount -l " + shell_quote(dir_.path().string()));
}

}  // namespace tarnvik::testkit
