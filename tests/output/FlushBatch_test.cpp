// Files finished in batches: none takes its name or is reported before its batch is flushed,
// and a failure while a batch is flushed (a file's sync, the folder's sync) fails exactly the
// files of that batch. The folder is a real one, seen through a wrapper that makes the chosen
// sync fail as a failing disk would.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "output/FileTarget.h"
#include "output/FlushBatch.h"
#include "tests/support/TestEnvironment.h"

using namespace tarnvik;
namespace fs = std::filesystem;

namespace {

// A file whose sync fails with EIO when told to.
class SyncFailingFile final : public os::IOutputFile {
public:
    SyncFailingFile(std::unique_ptr<os::IOutputFile> real, bool fail) : real_(std::move(real)), fail_(fail) {}
    bool write(const std::uint8_t* b, std::size_t n) override { return real_->write(b, n); }
    bool write_at(std::uint64_t o, const std::uint8_t* b, std::size_t n) override { return real_->write_at(o, b, n); }
    bool resize(std::uint64_t s) override { return real_->resize(s); }
    bool reserve(std::uint64_t o, std::uint64_t l) override { return real_->reserve(o, l); }
    std::int64_t read_at(std::uint64_t o, std::uint8_t* b, std::size_t n) override { return real_->read_at(o, b, n); }
    void start_write_back(std::uint64_t o, std::uint64_t l) override { real_->start_write_back(o, l); }
    bool write_back(std::uint64_t o, std::uint64_t l) override { return real_->write_back(o, l); }
    bool set_times(const os::OutputTimes& t) override { return real_->set_times(t); }
    bool sync() override { return !fail_ && real_->sync(); }
    bool close() override { return real_->close(); }
    std::uint32_t last_error() const override { return fail_ ? EIO : real_->last_error(); }

private:
    std::unique_ptr<os::IOutputFile> real_;
    bool fail_;
};

// A real folder whose n-th file created (from 0) fails its sync, or whose n-th sync of itself fails.
class FailingFolder final : public os::IOutputDirectory {
public:
    explicit FailingFolder(const fs::path& path) : real_(os::open_output_directory(path.string()).directory) {}
    int failing_file = -1;
    int failing_folder_sync = -1;
    int folder_syncs = 0;

    const std::string& path() const override { return real_->path(); }
    os::EntryInfo entry(const std::string& n) const override { return real_->entry(n); }
    std::unique_ptr<os::IOutputDirectory> open_folder(const std::string& n, bool c, bool* m) override {
        return real_->open_folder(n, c, m);
    }
    os::OutputOpenResult open_file(const std::string& name, os::OutputMode mode) override {
        auto opened = real_->open_file(name, mode);
        if (opened.file)
            opened.file = std::make_unique<SyncFailingFile>(std::move(opened.file), opened_++ == failing_file);
        return opened;
    }
    std::unique_ptr<os::IInputFile> open_for_reading(const std::string& n) override {
        return real_->open_for_reading(n);
    }
    std::unique_ptr<os::DiskReadBack> open_read_back(const std::string& n) override { return real_->open_read_back(n); }
    os::RenameOutcome rename(const std::string& f, const std::string& t, bool r) override {
        return real_->rename(f, t, r);
    }
    os::RenameOutcome rename_deferred(const std::string& f, const std::string& t, bool r) override {
        return real_->rename_deferred(f, t, r);
    }
    std::uint32_t sync() override { return folder_syncs++ == failing_folder_sync ? EIO : real_->sync(); }
    bool remove(const std::string& n) override { return real_->remove(n); }
    bool remove_if_abandoned(const std::string& n) override { return real_->remove_if_abandoned(n); }
    std::vector<std::string> names() const override { return real_->names(); }
    std::uint64_t free_bytes() const override { return real_->free_bytes(); }
    bool set_own_times(const os::OutputTimes& t) override { return real_->set_own_times(t); }

private:
    std::unique_ptr<os::IOutputDirectory> real_;
    int opened_ = 0;
};

safety::ConfirmationToken folder_token(const std::string& folder) {
    return *safety::issue_confirmation_token({folder, folder, safety::ConfirmationScope::Folder}, folder);
}

std::string name_of(int i) { return "file" + std::to_string(i) + ".bin"; }
std::vector<std::uint8_t> bytes_of(int i) { return testkit::pseudo_random_bytes(1000 + 37 * i, 500 + i); }

struct Delivery {
    int index;
    bool finished;
    std::string name, error;
};

// Writes file i into folder and hands it to the batch, recording its delivery.
void add_file(target::FlushBatch& batch, const std::shared_ptr<FailingFolder>& folder, int i,
              std::vector<Delivery>& delivered) {
    auto file = std::make_unique<target::FileTarget>(*folder, name_of(i), folder_token(folder->path()));
    ASSERT_TRUE(file->is_open()) << file->error();
    const auto bytes = bytes_of(i);
    ASSERT_TRUE(file->write(bytes.data(), bytes.size()));
    batch.add(std::move(file), folder, [&delivered, i](target::FileTarget& f, bool finished) {
        delivered.push_back({i, finished, f.name(), f.error()});
    });
}

std::size_t temporary_files_in(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += target::is_temporary_name(e.path().filename().string());
    return n;
}

}  // namespace

TEST(FlushBatch, NothingIsNamedOrDeliveredBeforeItsBatchIsFlushed) {
    testkit::TempDir dir;
    auto folder = std::make_shared<FailingFolder>(dir.path());
    std::vector<Delivery> delivered;
    {
        target::FlushBatch batch({4, 1ULL << 30, std::chrono::hours(1)});
        for (int i = 0; i < 3; ++i) add_file(batch, folder, i, delivered);
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(temporary_files_in(dir.path()), 3u);  // written, under temporary names only
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(dir / name_of(i))) << i;
        batch.flush_if_due();  // not due for an hour
        EXPECT_TRUE(delivered.empty());

        add_file(batch, folder, 3, delivered);  // the fourth fills the batch: flushed at once
        ASSERT_EQ(delivered.size(), 4u);
        add_file(batch, folder, 4, delivered);
        EXPECT_EQ(delivered.size(), 4u);
    }  // the last is flushed with the batch
    ASSERT_EQ(delivered.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(delivered[i].index, i);  // in the order given
        EXPECT_TRUE(delivered[i].finished) << delivered[i].error;
        EXPECT_EQ(testkit::read_file_bytes(dir / name_of(i)), bytes_of(i)) << i;
    }
    EXPECT_EQ(temporary_files_in(dir.path()), 0u);
    EXPECT_EQ(folder->folder_syncs, 2);  // once per batch, not per file
}

// Three batches of three files; the second one's flush fails at the given step.
TEST(FlushBatch, AFailedFlushFailsExactlyTheFilesOfItsBatch) {
    struct Case {
        const char* what;
        int failing_file;         // the file (from 0) whose sync fails
        int failing_folder_sync;  // the folder sync (from 0) that fails
    };
    const Case cases[] = {
        {"the sync of the second batch's middle file", 4, -1},
        {"the sync of the second batch's last file", 5, -1},
        {"the folder's sync after the second batch was named", -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TempDir dir;
        auto folder = std::make_shared<FailingFolder>(dir.path());
        folder->failing_file = c.failing_file;
        folder->failing_folder_sync = c.failing_folder_sync;
        std::vector<Delivery> delivered;
        {
            target::FlushBatch batch({3, 1ULL << 30, std::chrono::hours(1)});
            for (int i = 0; i < 9; ++i) add_file(batch, folder, i, delivered);
        }
        ASSERT_EQ(delivered.size(), 9u);
        for (int i = 0; i < 9; ++i) {
            const bool in_failed_batch = i >= 3 && i < 6;
            EXPECT_EQ(delivered[i].finished, !in_failed_batch) << i << ": " << delivered[i].error;
            if (in_failed_batch) {
                EXPECT_EQ(delivered[i].error.rfind("Write to target file failed: ", 0), 0u) << delivered[i].error;
                EXPECT_FALSE(fs::exists(dir / name_of(i))) << i;  // never left under its name
            } else {
                EXPECT_EQ(testkit::read_file_bytes(dir / name_of(i)), bytes_of(i)) << i;
            }
        }
        EXPECT_EQ(temporary_files_in(dir.path()), 0u);
    }
}
