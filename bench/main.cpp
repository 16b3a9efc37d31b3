// meshmark-bench: times every stage of an extraction and its baselines on
// generated and real models, and prints one table (docs/performance.md).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/utsname.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "bench/child_run.h"
#include "bench/floors.h"
#include "bench/measurements.h"
#include "bench/models.h"
#include "bench/peers.h"
#include "bench/report_peers.h"
#include "bench/report_table.h"
#include "bench/startup.h"
#include "parallel/thread_count.h"

namespace fs = std::filesystem;
using namespace meshmark::bench;

namespace {

// The jobs of the command whose start-up is timed.
constexpr unsigned kStartupJobs = 8;

// Takes the first "model name" line and skips the colon and the space after it. Without the file,
// or without such a line, the loop ends with nothing found and the fallback is returned.
std::string CpuName() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown CPU";
}

// callThreads comes from the caller and is printed as given, while cores and memory are asked of
// the system here. The memory is an integer division that rounds down: 16,000,000 pages of 4096
// bytes are 61.04 GiB and print as 61.
void PrintMachine(std::ostream& out, unsigned callThreads) {
    utsname system{};
    uname(&system);
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    out << "Machine: " << CpuName() << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores (the call on " << callThreads
        << " threads), "
        << sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGE_SIZE) / (1024 * 1024 * 1024) << " GiB, " << system.sysname
        << " " << system.release << "; " << date << "\n\n";
}

// One round: every measurement of the model once, one after the other.
std::vector<Sample> MeasureRound(const BenchModel& model, const std::string& library) {
    const std::string& path = model.path;
    // The lambdas hold references to path, model and library, which is sound because they all run
    // before this function returns. Each one must fill fields of its own, since the samples are
    // later pooled per model.
    std::vector<std::function<Sample()>> measurements = {
        [&] { return MeasureFileBytes(path); },
        [&] { return MeasureVtkReadAndClean(path, model.type); },
        [&] { return MeasureStages(path, model.type); },
        [&] { return MeasureExportedCall(library, path); },
        [&] { return MeasureByteFloor(path); },
    };
    // threads is captured by value: the loop variable is gone by the time the lambda runs, unlike
    // the names captured by reference.
    for (const unsigned threads : kCallThreadCounts) {
        measurements.push_back([&, threads] { return MeasureExportedCallOnThreads(library, path, threads); });
    }
    if (model.type == meshmark::ModelType::Stl) measurements.push_back([&] { return MeasureStlRecords(path); });
#ifdef MESHMARK_BENCH_HAS_PEERS
    if (model.type == meshmark::ModelType::Ply) measurements.push_back([&] { return MeasureMiniply(path); });
    if (model.type == meshmark::ModelType::Obj) {
        measurements.push_back([&] { return MeasureFastObj(path); });
        measurements.push_back([&] { return MeasureRapidObj(path, true); });
        measurements.push_back([&] { return MeasureRapidObj(path, false); });
    }
#endif
    // OBJ files are timed on the two OBJ parsers; the other types get the pre-check and the read
    // through VTK's path instead, as MeasurePreCheck does work for PLY and STL alone.
    if (model.type == meshmark::ModelType::Obj) {
        measurements.push_back([&] { return MeasureObjReader(path); });
        measurements.push_back([&] { return MeasureTinyObj(path); });
    } else {
        measurements.push_back([&] { return MeasurePreCheck(path, model.type); });
        measurements.push_back([&] { return MeasureVtkPathRead(path, model.type); });
    }
    std::vector<Sample> samples;
    // Every measurement gets a child process of its own, so memory peaks, loaded libraries and
    // environment changes do not carry over to the next. A child that fails is reported and adds
    // no sample, so a round can return fewer samples than it has measurements.
    for (const auto& measure : measurements) {
        if (auto sample = RunInChild(measure)) {
            samples.push_back(*sample);
        } else {
            std::cerr << "meshmark-bench: a measurement of " << model.name << " failed\n";
        }
    }
    return samples;
}

}  // namespace

// Runs in a fixed order: options, model files, the measured rounds of each model, the start-up,
// and then the tables. Progress and failures go to standard error, which keeps them out of a
// report redirected from standard output. Nothing of the report is printed before all measuring is
// over.
int main(int argc, char** argv) {
    CLI::App app{"Times an extraction stage by stage beside its baselines and prints one table."};
    const fs::path root = MESHMARK_SOURCE_DIR;
    std::string library = MESHMARK_LIBRARY_PATH;
    std::string program = MESHMARK_PROGRAM;
    std::string cache = (root / "build" / "bench-models").string();
    // The folder of the real meshes comes from --meshes if given, else from the environment
    // variable, else from the path beside the source tree; the option wins because parsing
    // overwrites the same variable later.
    const char* meshEnv = std::getenv("MESHMARK_MESH_DIR");
    std::string meshes = meshEnv != nullptr ? meshEnv : (root / ".." / "shared" / "data" / "meshes").string();
    std::vector<int> sizes = {100000, 1000000, 4000000};
    int runs = 5;
    bool quick = false, noReal = false, allReal = false, hostile = false, noStartup = false;
    int startupModels = 200;
    std::vector<std::string> filters;
    app.add_flag("--quick", quick, "the 100k-point generated models only");
    app.add_option("--runs", runs, "measured runs per model, after one warm-up call")->check(CLI::Range(1, 100));
    app.add_option("--sizes", sizes, "point counts of the generated models");
    app.add_flag("--no-real", noReal, "leave out the real meshes");
    app.add_flag("--all-real", allReal, "every real mesh, not only the two largest of each folder");
    app.add_flag("--hostile", hostile,
                 "add the crafted models (a NaN grid, floods against the unkeyed merging hash) and the ordinary "
                 "models of their sizes (VTK's cleaning takes minutes on the NaN grid)");
    app.add_option("--filter", filters, "only models whose name contains this (one of these, when repeated)");
    app.add_option("--models", cache, "cache folder of generated and unpacked models");
    app.add_option("--meshes", meshes, "folder of the real meshes ($MESHMARK_MESH_DIR)");
    app.add_option("--library", library, "the shared library to call");
    app.add_option("--program", program, "the command whose start-up is timed (meshmark)");
    app.add_flag("--no-startup", noStartup, "leave out the start-up of `meshmark extract -j 8`");
    app.add_option("--startup-models", startupModels, "small models in the folder the start-up is timed on")
        ->check(CLI::Range(1, 100000));
    // On a bad option or a help request this macro returns from main, so no model is made and
    // nothing is measured.
    CLI11_PARSE(app, argc, argv);
#ifndef MESHMARK_BENCH_HAS_PEERS
    std::cerr << "meshmark-bench: no peer loaders in " MESHMARK_BENCH_PEERS_DIR " when configured; their columns stay "
                 "empty\n";
#endif
    // Applied after parsing, so --quick overrides any --sizes and --all-real given with it;
    // --hostile still adds its models.
    if (quick) {
        sizes = {100000};
        noReal = true;
    }

    // All requested models are made or unpacked here, before the filter is looked at, so a
    // filtered run still pays for files missing from the cache.
    std::vector<BenchModel> models = GeneratedModels(sizes, cache);
    if (!noReal) {
        for (BenchModel& model : RealModels(meshes, (fs::path(cache) / "real").string(), allReal)) models.push_back(model);
    }
    if (hostile) {
        for (BenchModel& model : HostileModels(cache)) models.push_back(model);
    }
    // The library writes its report files into the working directory.
    const fs::path work = fs::path(cache) / "work";
    fs::create_directories(work);
    fs::current_path(work);

    std::vector<ModelResult> results;
    for (const BenchModel& model : models) {
        // A model is kept if any one filter occurs anywhere in its name: "stl" and "1M" together
        // keep both sample-100k.stl and sample-1M.ply. Without filters every model is kept.
        const bool chosen = filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
                                return model.name.find(f) != std::string::npos;
                            });
        if (!chosen) continue;
        std::cerr << "meshmark-bench: " << model.name << "\n";
        ModelResult result{model, static_cast<double>(fs::file_size(model.path)), IsBinaryPly(model.path), {}};
        // Warm-up: one whole call brings the file into the page cache and the
        // libraries into memory.
        RunInChild([&] { return MeasureExportedCall(library, model.path); });
        // The samples of all rounds land in one flat list. A PLY model in a build without peers
        // has 5 common measurements, 4 thread counts, the pre-check and the VTK path, 11 in all,
        // so 5 runs give up to 55 samples.
        for (int run = 0; run < runs; ++run) {
            for (const Sample& sample : MeasureRound(model, library)) result.samples.push_back(sample);
        }
        results.push_back(std::move(result));
    }
    PeerRun peerRun;
#ifdef MESHMARK_BENCH_HAS_PEERS
    peerRun.peers = true;
    peerRun.rapidObjThreads = RapidObjDefaultThreads();
#endif
    // The same rule and environment as the library's in the children.
    peerRun.headlineThreads = parallel::ThreadCount();
    if (!noStartup) {
        std::cerr << "meshmark-bench: start-up of extract over " << startupModels << " small models\n";
        StartupResult startup;
        // peerRun.startup is assigned on success alone; a failed start-up is reported and leaves
        // it as constructed, and the tables are still printed.
        if (MeasureExtractStartup(program, library, cache, startupModels, kStartupJobs, runs, startup)) {
            peerRun.startup = startup;
        } else {
            std::cerr << "meshmark-bench: the start-up of " << program << " could not be measured\n";
        }
    }
    PrintMachine(std::cout, peerRun.headlineThreads);
    PrintTable(std::cout, results, runs);
    std::cout << "\n";
    PrintPeerTables(std::cout, results, peerRun);
    PrintPeerTargets(std::cout, results, peerRun);
    return 0;
}
