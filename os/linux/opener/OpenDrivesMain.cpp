// tarnvik-open-drives: opens the block devices named on its command line read-only and hands
// their descriptors back over the Unix socket that is its standard output, then exits. The
// desktop program starts it through pkexec when its user asks for access to the drives, so that
// the program itself never runs as root. It reads no drive, writes nothing and opens nothing but
// block devices; what it answers is described in os/linux/DriveOpenerProtocol.h.
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "os/linux/DriveOpenerProtocol.h"

using namespace tarnvik::os::linux_os;

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    if (count == 0 || count > kOpenerMaxDrives) {
        std::fprintf(stderr, "usage: tarnvik-open-drives DEVICE... (at most %zu, standard output a Unix socket)\n",
                     kOpenerMaxDrives);
        return kOpenerUsage;
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "tarnvik-open-drives: standard output is not the socket of the program that asked\n");
        return kOpenerCannotSend;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const OpenedDrive drive = open_drive_for_handover(argv[i + 1]);
        const bool sent = send_opener_reply(STDOUT_FILENO, i, drive);
        // Sent descriptors live on in the receiver; this process's copies go.
        if (drive.fd >= 0) ::close(drive.fd);
        if (drive.direct_fd >= 0) ::close(drive.direct_fd);
        if (!sent) return kOpenerCannotSend;
    }
    return 0;
}
