/*
 * Opens block devices read-only and passes their descriptors between two processes over a Unix
 * socket, one datagram per drive. On the opening side a path is resolved, checked and opened into
 * an OpenedDrive, whose descriptors or refusal text then become one reply. The receiving side
 * collects the descriptors first and parses the text afterwards, so that a reply it rejects can
 * have them closed. Both sides share the text limit and the descriptor limit, which size their
 * buffers.
 */
#include "os/linux/DriveOpenerProtocol.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik::os::linux_os {
namespace {

// A reply's text is short: the index, the word, a reason of one line.
constexpr std::size_t kMaxReplyText = 512;

// Opens the block device at node (already resolved) with flags added to read-only, and checks
// that what was opened is the block device rdev; -1 with errno set otherwise.
int open_block_device(const std::string& node, dev_t rdev, int flags) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | flags);
    if (fd < 0) return -1;
    struct stat st {};
    // The node could be replaced between the caller's stat and this open, so the device number is
    // compared on the descriptor itself.
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != rdev) {
        ::close(fd);
        // Set after close, which may itself change errno; the caller turns this value into the
        // refusal text.
        errno = ENODEV;
        return -1;
    }
    // O_NONBLOCK only let a drive without a medium open; reads block as usual.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

void close_all(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

}  // namespace

OpenedDrive open_drive_for_handover(const std::string& path) {
    OpenedDrive drive;
    if (path.empty() || path.front() != '/' || path.find('\n') != std::string::npos) {
        drive.refusal = "not an absolute path";
        return drive;
    }
    // Links such as /dev/disk/by-id/... are followed, but only to a node under /dev.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        drive.refusal = std::strerror(errno);
        return drive;
    }
    const std::string node = resolved;
    // Tested on the resolved path, so /dev/../etc/fstab has already become /etc/fstab and is
    // refused here.
    if (node.rfind("/dev/", 0) != 0) {
        drive.refusal = "not a device under /dev";
        return drive;
    }
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0) {
        drive.refusal = std::strerror(errno);
        return drive;
    }
    // Checked before opening, because merely opening some character devices or a FIFO can have
    // side effects.
    if (!S_ISBLK(st.st_mode)) {
        drive.refusal = "not a block device";
        return drive;
    }
    drive.fd = open_block_device(node, st.st_rdev, 0);
    if (drive.fd < 0) {
        drive.refusal = std::strerror(errno);
        return drive;
    }
    // A failure here is not a refusal: direct_fd stays -1 and the reply carries one descriptor
    // instead of two.
    drive.direct_fd = open_block_device(node, st.st_rdev, O_DIRECT);
    return drive;
}

// The kernel gives the receiver its own duplicates, so the descriptors in drive stay open here and
// still belong to the caller.
bool send_opener_reply(int socket, std::size_t index, const OpenedDrive& drive) {
    std::string text = std::to_string(index);
    std::vector<int> fds;
    if (drive.refusal.empty() && drive.fd >= 0) {
        text += " ok";
        fds.push_back(drive.fd);
        if (drive.direct_fd >= 0) fds.push_back(drive.direct_fd);
    } else {
        text += " refused " + (drive.refusal.empty() ? std::string("not opened") : drive.refusal);
    }
    if (text.size() > kMaxReplyText) text.resize(kMaxReplyText);

    iovec iov{text.data(), text.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kOpenerMaxDescriptors)] = {};
    if (!fds.empty()) {
        msg.msg_control = control;
        // Only the space in use is announced. On 64-bit Linux one descriptor gives a cmsg_len of
        // 20 in a space of 24; two fill the 24 exactly.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent) == text.size();
        if (errno != EINTR) return false;
    }
}

ReplyRead receive_opener_reply(int socket, OpenerReply& reply) {
    reply = OpenerReply{};
    char text[kMaxReplyText + 1];
    iovec iov{text, kMaxReplyText};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kOpenerMaxDescriptors)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    // A sent reply always has at least its index as text, so zero bytes can only mean the end.
    if (got == 0) return ReplyRead::End;
    if (got < 0) return ReplyRead::Malformed;

    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The header's length is taken off first: 24 - 16 leaves 8 bytes, two descriptors.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            reply.fds.push_back(fd);
        }
    }
    const std::string_view line(text, static_cast<std::size_t>(got));
    const auto space = line.find(' ');
    const std::string_view number = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    // Six digits at most keep std::stoul below from throwing on overflow.
    bool digits = !number.empty() && number.size() <= 6;
    for (char ch : number) digits = digits && ch >= '0' && ch <= '9';
    const bool truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    if (digits && !truncated) reply.index = std::stoul(std::string(number));
    if (digits && !truncated && rest == "ok" && !reply.fds.empty()) {
        reply.ok = true;
        return ReplyRead::Reply;
    }
    // For "4 refused not a block device", rest starts after "4 " and dropping 8 more characters
    // leaves the reason.
    if (digits && !truncated && rest.rfind("refused ", 0) == 0 && reply.fds.empty()) {
        reply.refusal = std::string(rest.substr(8));
        return ReplyRead::Reply;
    }
    close_all(reply.fds);
    return ReplyRead::Malformed;
}

}  // namespace tarnvik::os::linux_os
