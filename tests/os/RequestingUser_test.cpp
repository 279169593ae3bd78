// Who the files an elevated run creates are handed to: the user pkexec or sudo names, read from
// the environment only when the process runs as root.
#include <gtest/gtest.h>

#include "os/RequestingUser.h"

using namespace tarnvik::os;

namespace {

// Takes the place of the system's group lookup, so the results do not depend on the accounts of
// the machine running the test. Only user 4244 has a group.
std::optional<std::uint32_t> group_of_4244(std::uint32_t user) {
    return user == 4244 ? std::optional<std::uint32_t>(100) : std::nullopt;
}

}  // namespace

TEST(RequestingUser, OwnerComesFromPkexecOrSudoWhenRunningAsRoot) {
    // The values of RunningAs are: running as root, pkexec's user id, sudo's user id, sudo's group
    // id. A valid pkexec id wins and takes its group from the lookup, so sudo's 1001 is not mixed
    // in. 4294967295 is the id chown reads as "leave unchanged", and 4294967296 cut to 32 bits
    // would be 0, which is root.
    const struct {
        const char* what;
        RunningAs who;
        std::optional<OwnerIds> expected;
    } cases[] = {
        {"sudo", {true, nullptr, "1000", "1001"}, OwnerIds{1000, 1001}},
        {"sudo without a group", {true, nullptr, "1000", nullptr}, OwnerIds{1000, std::nullopt}},
        {"pkexec, with the user's primary group", {true, "4244", nullptr, nullptr}, OwnerIds{4244, 100}},
        {"pkexec before sudo", {true, "4244", "1000", "1001"}, OwnerIds{4244, 100}},
        {"pkexec for a user without a group", {true, "4245", nullptr, nullptr}, OwnerIds{4245, std::nullopt}},
        {"not root: the files are the user's already", {false, "4244", "1000", "1001"}, std::nullopt},
        {"root by itself", {true, nullptr, nullptr, nullptr}, std::nullopt},
        {"root's own id", {true, nullptr, "0", "0"}, std::nullopt},
        {"not a number", {true, "12ab", "x", "1"}, std::nullopt},
        {"a bad pkexec id leaves sudo's", {true, "-1", "1000", "1001"}, OwnerIds{1000, 1001}},
        {"chown's 'unchanged'", {true, nullptr, "4294967295", nullptr}, std::nullopt},
        {"beyond 32 bits", {true, nullptr, "4294967296", nullptr}, std::nullopt},
        {"a bad group is left as made", {true, nullptr, "1000", "1x"}, OwnerIds{1000, std::nullopt}},
        {"empty", {true, "", "", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto owner = owner_for(c.who, group_of_4244);
        // Has to stop the test on a mismatch, because the lines below dereference both optionals.
        ASSERT_EQ(owner.has_value(), c.expected.has_value());
        if (!owner) continue;
        EXPECT_EQ(owner->user, c.expected->user);
        EXPECT_EQ(owner->group, c.expected->group);
    }
}
