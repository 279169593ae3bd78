// The results browser's model over a quick scan of 100,000 files in 1,000 folders: building the
// tree, walking every row as a view scrolling through it would, and filtering it by a glob.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop/views/ScanResultsFilterModel.h"
#include "desktop/views/ScanResultsModel.h"

using namespace tarnvik;

namespace {

// Each folder's entry goes in just before its 100 files, which makes 101,000 entries in all.
scan::ScanResults hundredThousandFiles() {
    scan::ScanResults results;
    results.file_system = "NTFS";
    for (int d = 0; d < 1000; ++d) {
        scan::ScanEntry dir;
        dir.name = "folder" + std::to_string(d);
        dir.path = "/" + dir.name;
        dir.directory = true;
        // Every tenth folder is deleted and its files with it: 100 folders and 10,000 files.
        dir.deleted = d % 10 == 0;
        results.entries.push_back(dir);
        for (int f = 0; f < 100; ++f) {
            scan::ScanEntry file;
            // Numbers run on across folders, so names are unique: folder 3, file 7 is IMG_307.jpg.
            // Odd files are .jpg and even ones .txt, 50 of each per folder.
            file.name = "IMG_" + std::to_string(d * 100 + f) + (f % 2 ? ".jpg" : ".txt");
            file.path = dir.path + "/" + file.name;
            file.size = 1000 + f;
            file.deleted = dir.deleted;
            // Starts lie 4096 bytes apart and sizes end at 1099, so no two files overlap.
            file.extents = {{static_cast<std::uint64_t>(d * 100 + f) * 4096, file.size, false}};
            results.entries.push_back(file);
        }
    }
    return results;
}

// The entries are made once, outside the timing; the model is made and destroyed in every
// iteration, so its teardown counts too.
void BM_BuildTree(benchmark::State& state) {
    const auto results = hundredThousandFiles();
    for (auto _ : state) {
        desktop::ScanResultsModel model;
        model.setResults(results);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

void BM_WalkEveryRow(benchmark::State& state) {
    desktop::ScanResultsModel model;
    model.setResults(hundredThousandFiles());
    for (auto _ : state) {
        std::size_t seen = 0;
        // The folders are read as children of the first top-level row, and the files as children
        // of each folder.
        const QModelIndex top = model.index(0, 0);
        for (int d = 0; d < model.rowCount(top); ++d) {
            const QModelIndex dir = model.index(d, 0, top);
            // Adding up the text lengths makes the model hand out each file's text, as painting
            // the row would.
            for (int f = 0; f < model.rowCount(dir); ++f) seen += model.index(f, 0, dir).data().toString().size();
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_WalkEveryRow)->Unit(benchmark::kMillisecond);

void BM_FilterByGlob(benchmark::State& state) {
    desktop::ScanResultsModel model;
    model.setResults(hundredThousandFiles());
    // Declared after the model it points to, so it is destroyed first.
    desktop::ScanResultsFilterModel filter;
    filter.setResultsModel(&model);
    int flip = 0;
    for (auto _ : state) {
        // The pattern changes in every iteration, starting with *.jpg, so the filter is never
        // handed the one it already has.
        filter.setNamePattern(++flip % 2 ? "*.jpg" : "*.txt");
        benchmark::DoNotOptimize(filter.rowCount(filter.index(0, 0)));
    }
}
BENCHMARK(BM_FilterByGlob)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
