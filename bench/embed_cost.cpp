// meshmark-embed-cost: what marking a model, and tracing one, cost beside
// extracting it. Each run is a process of its own, started the same way, so
// all pay the same start-up and their peak memory is their own: an
// extraction (the library's run, as the export makes it), `meshmark embed`
// of the same model with bits, `meshmark embed --to` (bits from a fresh
// registry, recorded) and `meshmark trace` of the model (read under every
// corner permutation in its child and matched), one after the other,
// repeated, on the generated models of triangles and of quads. Prints one
// table with the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "analysis/watermark_text.h"
#include "bench/models.h"
#include "entry/extract_watermark.h"
#include "tools/meshmark/wide_path.h"

namespace fs = std::filesystem;

namespace {

struct Cost {
    double seconds;
    double peakMegabytes;
    int status;
};

// Runs a program to its end: wall time and the child's own peak resident set.
Cost Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);  // else the child's copy of the buffer is written again
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Times marking a model beside extracting it, each in a process of its own."};
    std::string extractOnly, cache = (fs::path(MESHMARK_SOURCE_DIR) / "build" / "bench-models").string();
    std::vector<int> sizes = {1000000};
    std::vector<std::string> files;
    int runs = 3;
    app.add_option("--extract-only", extractOnly, "(internal) one extraction of this model");
    app.add_option("--runs", runs, "runs of each, alternating")->check(CLI::Range(1, 50));
    app.add_option("--sizes", sizes, "point counts of the generated models");
    app.add_option("--models", cache, "cache folder of generated models");
    app.add_option("files", files, "more models to measure");
    CLI11_PARSE(app, argc, argv);
    if (!extractOnly.empty()) {
        const std::optional<std::wstring> wide = meshmark::cli::WidePath(extractOnly);
        if (!wide) return 1;
        wchar_t* bits = nullptr;
        const int code = meshmark::ExtractWatermark(wide->c_str(), &bits);
        delete[] bits;
        return code == 1 ? 0 : 1;
    }

    std::vector<std::string> models;
    for (const auto& model : meshmark::bench::GeneratedModels(sizes, cache)) models.push_back(model.path);
    for (const auto& model : meshmark::bench::GeneratedQuadModels(sizes, cache)) models.push_back(model.path);
    models.insert(models.end(), files.begin(), files.end());
    const fs::path work = fs::path(cache) / "embed-work";
    fs::create_directories(work);
    fs::current_path(work);  // the extraction writes its report files here
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string bits = meshmark::TextToBits("bench");

    std::cout << "| model | extraction s | peak MB | marking s | peak MB | time ratio (at most 3) | memory ratio (at most 2) "
                 "| marking --to s | ratio (at most 2) | trace s | ratio (at most 1.5) |\n"
                 "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    const std::string registry = (work / "registry.sqlite").string();
    for (const std::string& model : models) {
        const std::string name = fs::path(model).filename().string();
        const std::string output = (work / ("marked-" + name)).string();
        const std::string copy = (work / ("copy-" + name)).string();
        std::vector<double> extractTime, extractMemory, markTime, markMemory, toTime, traceTime;
        for (int run = 0; run < runs; ++run) {
            for (const std::string& file : {registry, copy, output}) fs::remove(file);
            const Cost e = Run({self, "--extract-only", model});
            const Cost m = Run({MESHMARK_PROGRAM, "embed", "-q", "--remark", model, output, "--bits", bits});
            const Cost to =
                Run({MESHMARK_PROGRAM, "embed", "-q", "--remark", model, copy, "--to", "bench", "--registry", registry});
            // The model itself is no copy in the registry: it is read and matched, not named by its hash.
            const Cost t = Run({MESHMARK_PROGRAM, "trace", "-q", model, "--registry", registry});
            if (e.status != 0 || m.status != 0 || to.status != 0 || t.status != 1) {
                std::cerr << "meshmark-embed-cost: " << name << ": extraction " << e.status << ", marking " << m.status
                          << ", marking --to " << to.status << ", trace " << t.status << "\n";
                return 1;
            }
            extractTime.push_back(e.seconds);
            extractMemory.push_back(e.peakMegabytes);
            markTime.push_back(m.seconds);
            markMemory.push_back(m.peakMegabytes);
            toTime.push_back(to.seconds);
            traceTime.push_back(t.seconds);
        }
        const double et = Median(extractTime), em = Median(extractMemory), mt = Median(markTime), mm = Median(markMemory);
        const double tt = Median(toTime), rt = Median(traceTime);
        std::printf("| %s | %.2f | %.0f | %.2f | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(), et, em,
                    mt, mm, mt / et, mm / em, tt, tt / et, rt, rt / et);
        fs::remove(output);
        fs::remove(copy);
    }
    return 0;
}
