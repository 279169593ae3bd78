// What the drive opener (tarnvik-open-drives, run as root through pkexec) and the program that
// started it say to each other. The opener takes the drive paths as its arguments and answers on
// its standard output, which is one end of a SOCK_SEQPACKET Unix socket pair: one datagram per
// path, in the order given, either "<index> ok" carrying the drive's descriptors (SCM_RIGHTS:
// read-only, then read-only for unbuffered reads where the drive allows that), or
// "<index> refused <reason>" carrying none. Then it exits 0. It opens nothing but block devices
// under /dev, and only for reading.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnvik::os::linux_os {

// The most drives one run of the opener takes, and the most descriptors one reply carries.
inline constexpr std::size_t kOpenerMaxDrives = 256;
inline constexpr std::size_t kOpenerMaxDescriptors = 2;
// The opener's exit codes besides 0 (every path answered). Never 126 or 127, which pkexec
// keeps for its own failures.
inline constexpr int kOpenerUsage = 2;      // no paths, too many, or an empty one
inline constexpr int kOpenerCannotSend = 3;  // its standard output is not the socket, or the peer went

struct OpenedDrive {
    int fd = -1;         // read-only
    int direct_fd = -1;  // read-only with O_DIRECT; -1 when the drive refuses it
    std::string refusal;  // set, with no descriptors, when the path was not opened
};

// The opener's work for one path: a block device node under /dev, opened read-only without
// following a final symbolic link out of /dev, checked to be the same block device after
// opening. Anything else is refused with the reason.
OpenedDrive open_drive_for_handover(const std::string& path);

// Sends the reply for the path at index: the descriptors when refusal is empty, else the
// refusal. False when the datagram could not be sent.
bool send_opener_reply(int socket, std::size_t index, const OpenedDrive& drive);

struct OpenerReply {
    std::size_t index = 0;
    bool ok = false;
    std::string refusal;
    std::vector<int> fds;  // the receiver owns them; at least one when ok
};

enum class ReplyRead { Reply, End, Malformed };

// Reads one reply. End when the opener has closed its side; Malformed (any descriptors that came
// with it closed) for a datagram that is not one of the two forms, or an "ok" without
// descriptors.
ReplyRead receive_opener_reply(int socket, OpenerReply& reply);

}  // namespace tarnvik::os::linux_os
