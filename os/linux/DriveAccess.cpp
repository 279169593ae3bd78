// Drive descriptors handed to this process on Linux: the table of those held, and the run of
// the drive opener through its launcher.
#include "os/DriveAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/linux/DriveOpenerProtocol.h"

extern char** environ;

namespace tarnvik::os {
namespace {

using linux_os::OpenerReply;
using linux_os::ReplyRead;

// A plain record without a destructor: copying it copies descriptor numbers only. The table owns
// the descriptors, and they are closed through close_held.
struct HeldDrive {
    int fd = -1;
    int direct_fd = -1;
    bool block = false;  // a block device, whose node can be checked against it
    dev_t rdev = 0;
};

// The descriptors live as long as the process (or until forgotten); open_raw_device may run on
// any thread.
std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, HeldDrive>& table() {
    static std::map<std::string, HeldDrive> t;
    return t;
}

// The caller must erase or overwrite the entry afterwards; otherwise the same numbers could be
// closed again after the system has reused them.
void close_held(const HeldDrive& held) {
    if (held.fd >= 0) ::close(held.fd);
    if (held.direct_fd >= 0) ::close(held.direct_fd);
}

// Takes ownership of both descriptors. The device number is recorded now so that
// duplicate_drive_descriptor can later tell whether the path still names the same device.
void hold(const std::string& path, int fd, int direct_fd) {
    HeldDrive held{fd, direct_fd, false, 0};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        held.block = true;
        held.rdev = st.st_rdev;
    }
    std::lock_guard lock(table_mutex());
    // emplace leaves an existing entry unchanged, so the older descriptors are closed before the
    // new ones take their place.
    auto [it, added] = table().emplace(path, held);
    if (!added) {
        close_held(it->second);
        it->second = held;
    }
}

// Closes the pipe or socket end if open and marks it closed.
void close_end(int& fd) {
    // The -1 matters beyond tidiness: poll ignores negative descriptors, the read loop uses it to
    // see that an end is finished, and a second call does nothing.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string trimmed_last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

DriveAccessOutcome failed(std::string message) {
    DriveAccessOutcome outcome;
    outcome.status = DriveAccessStatus::Failed;
    outcome.message = std::move(message);
    return outcome;
}

}  // namespace

// On success the table owns fd and the caller must not close it. No direct descriptor comes with
// it, so a later direct duplicate for this path gives -1.
bool accept_drive_descriptor(const std::string& path, int fd) {
    if (fd < 0) return false;
    hold(path, fd, -1);
    return true;
}

bool holds_drive_descriptor(const std::string& path) {
    std::lock_guard lock(table_mutex());
    return table().count(path) > 0;
}

void forget_drive_descriptor(const std::string& path) {
    std::lock_guard lock(table_mutex());
    const auto it = table().find(path);
    if (it == table().end()) return;
    close_held(it->second);
    table().erase(it);
}

// Returns a new descriptor that the caller must close, leaving the held one in the table. The lock
// is kept throughout, so no other thread can forget or replace the entry between the check and the
// copy.
int duplicate_drive_descriptor(const std::string& path, bool direct) {
    std::lock_guard lock(table_mutex());
    const auto it = table().find(path);
    if (it == table().end()) return -1;
    const HeldDrive& held = it->second;
    if (held.block) {
        // A node that now names another device (or none) means the drive went away.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != held.rdev) {
            // held refers to the map entry, so its descriptors are closed before the erase
            // destroys it.
            close_held(held);
            table().erase(it);
            return -1;
        }
    }
    const int source = direct ? held.direct_fd : held.fd;
    // The copy shares its file offset and status flags with the held descriptor, so a seek through
    // one moves the other. A missing source and a failed fcntl both give -1.
    return source < 0 ? -1 : ::fcntl(source, F_DUPFD_CLOEXEC, 0);
}

// Runs the opener once for all paths, collects its replies while it runs, and uses them only after
// it has exited with code 0. Any other ending closes the descriptors received, so nothing is
// partly granted.
DriveAccessOutcome open_drives_with_helper(const DriveOpenerCommand& command, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        DriveAccessOutcome outcome;
        outcome.status = DriveAccessStatus::Granted;
        return outcome;
    }
    if (paths.size() > linux_os::kOpenerMaxDrives) return failed("Too many drives to open at once.");
    if (command.opener.empty()) return failed("The drive opener is not installed.");

    int sockets[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one receive takes one reply. With SOCK_CLOEXEC
    // the child gets only the copies made as its standard descriptors.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0)
        return failed(std::string("Cannot make a socket for the drive opener: ") + std::strerror(errno));
    int errors[2] = {-1, -1};
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        close_end(sockets[0]);
        close_end(sockets[1]);
        return failed(std::string("Cannot make a pipe for the drive opener: ") + std::strerror(errno));
    }

    std::vector<std::string> words = command.launcher;
    words.push_back(command.opener);
    words.insert(words.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside words, which must not change or go away before the
    // spawn.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The socket becomes the child's standard output (pkexec passes on only the standard
    // descriptors), its errors go to the pipe, and it reads nothing.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence the use of spawned in
    // the message below.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends; while they stay open, the end of the
    // stream never arrives and the loop below would not finish.
    close_end(sockets[1]);
    close_end(errors[1]);
    if (spawned != 0) {
        close_end(sockets[0]);
        close_end(errors[0]);
        return failed("Cannot start " + words.front() + ": " + std::strerror(spawned));
    }

    // Replies and error text are read together until the child has closed both, so neither
    // can fill up and stall it. The text kept is bounded.
    constexpr std::size_t kMaxErrorText = 4096;
    std::vector<OpenerReply> replies;
    std::string error_text;
    std::size_t malformed = 0;
    while (sockets[0] >= 0 || errors[0] >= 0) {
        pollfd fds[2] = {{sockets[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) {
            OpenerReply reply;
            switch (linux_os::receive_opener_reply(sockets[0], reply)) {
            case ReplyRead::Reply:
                // No more replies are kept than drives were asked for. The descriptors of a
                // surplus reply are already open in this process, so they are closed here or they
                // would leak.
                if (replies.size() < paths.size()) replies.push_back(std::move(reply));
                else for (int fd : reply.fds) ::close(fd);
                break;
            case ReplyRead::End: close_end(sockets[0]); break;
            case ReplyRead::Malformed:
                // More damaged datagrams than drives asked for: the opener is not speaking
                // the protocol, and nothing more is taken from it.
                if (++malformed > paths.size() || !(fds[0].revents & POLLIN)) close_end(sockets[0]);
                break;
            }
        }
        if (fds[1].revents) {
            char buffer[512];
            const ssize_t got = ::read(errors[0], buffer, sizeof buffer);
            // Once the limit is reached, text is still read but dropped, so the child does not
            // block on a full pipe. The last append may overshoot, to at most 4095 + 512 = 4607
            // bytes.
            if (got > 0 && error_text.size() < kMaxErrorText) error_text.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (got < 0 && errno != EINTR)) close_end(errors[0]);
        }
    }
    close_end(sockets[0]);
    close_end(errors[0]);
    int status = 0;
    // Repeats when a signal interrupts the wait, so the child is collected and its status is known
    // before it is examined.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    // The failure and cancel returns below need this, because received descriptors are plain
    // numbers that nothing closes by itself.
    const auto discard_replies = [&] {
        for (auto& r : replies)
            for (int fd : r.fds) ::close(fd);
    };
    const std::string detail = trimmed_last_line(error_text);
    if (WIFSIGNALED(status)) {
        discard_replies();
        return failed("The drive opener was stopped by signal " + std::to_string(WTERMSIG(status)) + ".");
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Tested before the general failure case, since a user closing the prompt is reported as
    // Cancelled, without a message.
    if (code == kLauncherDismissed) {
        discard_replies();
        DriveAccessOutcome outcome;
        outcome.status = DriveAccessStatus::Cancelled;
        return outcome;
    }
    if (code != 0) {
        discard_replies();
        if (code == kLauncherNotAuthorized)
            return failed(detail.empty() ? std::string("Authorisation was not obtained.") : detail);
        return failed("The drive opener ended with code " + std::to_string(code) +
                      (detail.empty() ? std::string(".") : ": " + detail));
    }

    DriveAccessOutcome outcome;
    outcome.status = DriveAccessStatus::Granted;
    std::vector<bool> answered(paths.size(), false);
    for (auto& reply : replies) {
        // The range test must come before answered is indexed. For a repeated index the first
        // answer stands and the later one's descriptors are closed; malformed then changes the
        // reason given for drives left unanswered.
        if (reply.index >= paths.size() || answered[reply.index]) {
            for (int fd : reply.fds) ::close(fd);
            ++malformed;
            continue;
        }
        answered[reply.index] = true;
        const std::string& path = paths[reply.index];
        if (!reply.ok) {
            outcome.refused.push_back({path, reply.refusal});
            continue;
        }
        // The table takes over the descriptors here, so they are not closed with the reply. The
        // second one, when present, serves direct access.
        hold(path, reply.fds[0], reply.fds.size() > 1 ? reply.fds[1] : -1);
        outcome.granted.push_back(path);
    }
    // Gives each requested position a result, granted or refused. With three drives asked for and
    // answers for 0 and 2 only, drive 1 is refused here.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!answered[i])
            outcome.refused.push_back({paths[i], malformed > 0 ? "the drive opener's answer was damaged"
                                                           : "the drive opener gave no answer"});
    return outcome;
}

}  // namespace tarnvik::os
