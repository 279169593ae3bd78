// Builds with Hyperscan: the headers compiled as one literal database in block mode, one
// scratch space per worker. Where the database cannot be built (a processor Hyperscan does not
// support, say), the table-driven matcher takes over.
#include <hs/hs.h>

#include <map>
#include <new>
#include <string_view>

#include "common/EventLog.h"
#include "deep/PieceMatcher.h"
#include "deep/TablePieceMatcher.h"

namespace tarnvik::scan {
namespace {

struct Database {
    hs_database_t* db = nullptr;
    std::vector<std::vector<std::uint32_t>> rows;  // per literal id: the rows with that header
    ~Database() {
        if (db) hs_free_database(db);
    }
};

class HyperscanPieceMatcher final : public PieceMatcher {
public:
    explicit HyperscanPieceMatcher(std::unique_ptr<Database> database) : database_(std::move(database)) {}

    class HyperscanWorker final : public Worker {
    public:
        HyperscanWorker(const Database& database, hs_scratch_t* scratch) : database_(database), scratch_(scratch) {}
        ~HyperscanWorker() override { hs_free_scratch(scratch_); }

        void find(std::span<const std::uint8_t> bytes, std::uint64_t base, std::vector<HeaderHit>& out) override {
            if (bytes.empty()) return;
            Sink sink{database_, base, out};
            // A piece is far below 4 GiB (the length Hyperscan takes is 32 bits).
            hs_scan(database_.db, reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()), 0,
                    scratch_, &HyperscanWorker::on_match, &sink);
        }

    private:
        struct Sink {
            const Database& database;
            std::uint64_t base;
            std::vector<HeaderHit>& out;
        };
        static int on_match(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
            auto* sink = static_cast<Sink*>(context);
            // to is one past the last byte of the literal, so at least 1.
            for (std::uint32_t row : sink->database.rows[id]) sink->out.push_back({sink->base + to - 1, row});
            return 0;
        }
        const Database& database_;
        hs_scratch_t* scratch_;
    };

    std::unique_ptr<Worker> make_worker() const override {
        hs_scratch_t* scratch = nullptr;
        if (hs_alloc_scratch(database_->db, &scratch) != HS_SUCCESS) throw std::bad_alloc();
        return std::make_unique<HyperscanWorker>(*database_, scratch);
    }

private:
    std::unique_ptr<Database> database_;
};

std::unique_ptr<Database> compile(const std::vector<FileSignature>& signatures) {
    auto database = std::make_unique<Database>();
    // Rows that share a header share one literal; the keys view the signatures' own bytes.
    std::map<std::string_view, std::size_t> ids;
    std::vector<const std::vector<std::uint8_t>*> literals;
    for (std::size_t row = 0; row < signatures.size(); ++row) {
        const auto& header = signatures[row].header;
        if (header.empty()) continue;
        const std::string_view key(reinterpret_cast<const char*>(header.data()), header.size());
        auto [it, inserted] = ids.emplace(key, literals.size());
        if (inserted) {
            literals.push_back(&header);
            database->rows.emplace_back();
        }
        database->rows[it->second].push_back(static_cast<std::uint32_t>(row));
    }
    if (literals.empty()) return database;
    std::vector<const char*> expressions;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> flags(literals.size(), 0), id_list;
    for (std::size_t i = 0; i < literals.size(); ++i) {
        expressions.push_back(reinterpret_cast<const char*>(literals[i]->data()));
        lengths.push_back(literals[i]->size());
        id_list.push_back(static_cast<unsigned>(i));
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), flags.data(), id_list.data(), lengths.data(),
                             static_cast<unsigned>(literals.size()), HS_MODE_BLOCK, nullptr, &database->db,
                             &error) != HS_SUCCESS) {
        log_event(Warn, "DeepScan",
                  std::string("Hyperscan could not build the header database; using the table matcher: ") +
                      (error && error->message ? error->message : "unknown error"));
        if (error) hs_free_compile_error(error);
        return nullptr;
    }
    return database;
}

// Rows without any header leave nothing to search; the table matcher handles that case.
class EmptyMatcher final : public PieceMatcher {
    class NoHits final : public Worker {
        void find(std::span<const std::uint8_t>, std::uint64_t, std::vector<HeaderHit>&) override {}
    };

public:
    std::unique_ptr<Worker> make_worker() const override { return std::make_unique<NoHits>(); }
};

}  // namespace

std::unique_ptr<PieceMatcher> create_piece_matcher(const std::vector<FileSignature>& signatures) {
    auto database = compile(signatures);
    if (database && !database->db) return std::make_unique<EmptyMatcher>();
    if (database) {
        hs_scratch_t* probe = nullptr;
        if (hs_alloc_scratch(database->db, &probe) == HS_SUCCESS) {
            hs_free_scratch(probe);
            return std::make_unique<HyperscanPieceMatcher>(std::move(database));
        }
    }
    return std::make_unique<TablePieceMatcher>(signatures);
}

}  // namespace tarnvik::scan
