// The floor under a cold scan of a block device: the device read once from start to end,
// unbuffered, as fast as this machine reads it, and every byte loaded once by a second thread,
// with no other work. `make bench` times it next to dd and the deep scan, so that the cost of
// merely looking at the bytes shows apart from the cost of carving them.
//   read_every_byte DEVICE [--no-look]
// One thread reads 1 MiB requests back to back into three 4 MiB pieces taken in turn (the
// fastest of the patterns measured on a loop device); unless --no-look, another thread loads
// each piece whole once it is read, and the piece is read into again only after that.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kRequest = 1024 * 1024;
constexpr std::size_t kPiece = 4 * kRequest;
constexpr std::size_t kPieces = 3;

struct Ring {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t read = 0;    // pieces read so far
    std::size_t looked = 0;  // pieces looked at so far; looked <= read <= looked + kPieces
    std::vector<std::size_t> lengths = std::vector<std::size_t>(kPieces, 0);
    bool end = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--no-look") != 0)) {
        std::fprintf(stderr, "usage: read_every_byte DEVICE [--no-look]\n");
        return 2;
    }
    const bool look = argc == 2;
    const int fd = ::open(argv[1], O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    auto* memory = static_cast<std::uint8_t*>(::operator new(kPiece * kPieces, std::align_val_t{4096}));
    std::memset(memory, 0, kPiece * kPieces);  // faulted in before the clock matters

    Ring ring;
    std::uint64_t sum = 0;
    std::thread looker;
    if (look) {
        looker = std::thread([&] {
            for (std::size_t i = 0;; ++i) {
                std::size_t length;
                {
                    std::unique_lock lock(ring.mutex);
                    ring.changed.wait(lock, [&] { return ring.read > i || ring.end; });
                    if (ring.read <= i) return;
                    length = ring.lengths[i % kPieces];
                }
                const std::uint8_t* p = memory + (i % kPieces) * kPiece;
                std::uint64_t x = 0;
                for (std::size_t k = 0; k + 8 <= length; k += 8) {
                    std::uint64_t w;
                    std::memcpy(&w, p + k, 8);
                    x ^= w;
                }
                sum ^= x;
                {
                    std::lock_guard lock(ring.mutex);
                    ring.looked = i + 1;
                }
                ring.changed.notify_all();
            }
        });
    }

    int status = 0;
    std::uint64_t offset = 0;
    for (std::size_t i = 0;; ++i) {
        if (look) {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.read < ring.looked + kPieces; });
        }
        std::uint8_t* piece = memory + (i % kPieces) * kPiece;
        std::size_t length = 0;
        bool more = true;
        while (length < kPiece) {
            const ssize_t n = ::pread(fd, piece + length, kRequest, static_cast<off_t>(offset + length));
            if (n < 0) {
                std::perror("read");
                status = 1;
            }
            if (n <= 0) {
                more = false;
                break;
            }
            length += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < kRequest) {
                more = false;
                break;
            }
        }
        offset += length;
        {
            std::lock_guard lock(ring.mutex);
            ring.lengths[i % kPieces] = length;
            if (length > 0) ring.read = i + 1;
            if (!more) ring.end = true;
        }
        ring.changed.notify_all();
        if (!more) break;
    }
    if (looker.joinable()) looker.join();
    ::close(fd);
    ::operator delete(memory, std::align_val_t{4096});
    std::printf("%llu bytes read%s, xor %016llx\n", static_cast<unsigned long long>(offset), look ? " and looked at" : "",
                static_cast<unsigned long long>(sum));
    return status;
}
