/*
 * Writes the comparison with the peer loaders as Markdown tables, and a numbered list of targets
 * with the worst figure for each, all from medians of the samples. A figure that was not measured
 * is NaN: it passes through the quotients, prints as "-" in a cell and is left out of the search
 * for a worst case. Ratios that appear in both a table and a target come from the same helper
 * functions, so a change to one of these moves both. No state is kept between the two public
 * functions.
 */
#include "bench/report_peers.h"

#include <cmath>
#include <functional>
#include <string>

#include "bench/measurements.h"
#include "bench/report_format.h"

namespace meshmark::bench {
namespace {

double Get(const ModelResult& result, Field field) { return Median(result.samples, field); }

double Call(const ModelResult& result) { return Get(result, kCallSeconds); }

// Below 1 the call was the faster one: 90 ms over a peer's 120 ms is 0.75.
double CallOver(const ModelResult& result, Field peer) { return Call(result) / Get(result, peer); }

// Above 1 the added threads helped: 800 ms on one thread and 200 ms on eight give 4.
double SpeedUp(const ModelResult& result, unsigned threads) {
    return Get(result, kCallOn1ThreadSeconds) / Get(result, CallOnThreadsField(threads));
}

// Counts the points left after cleaning, so duplicates in the file do not make a model look
// cheaper: 60 ms for 500,000 cleaned points is 120 ms per million.
double MsPerMillionPoints(const ModelResult& result) {
    return Call(result) * 1000.0 / (Get(result, kCleanPoints) / 1e6);
}

// Searching backwards from position 0 tests only the start of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The pointer leads into `results` and holds only as long as that vector is unchanged. It is null
// when the model was not part of the run, which the callers turn into NaN.
const ModelResult* Named(const std::vector<ModelResult>& results, const std::string& name) {
    for (const ModelResult& result : results) {
        if (result.model.name == name) return &result;
    }
    return nullptr;
}

// The generated models' kinds, as their names end after the point count.
constexpr const char* kGeneratedKinds[] = {".ply", ".stl", ".obj", "-shuffled.ply", "-shuffled.stl"};

// Call ms per point on the 4M model of a kind over that on its 1M model.
double CostPerPointGrowth(const std::vector<ModelResult>& results, const std::string& kind) {
    // A result of 1 means the time grows in step with the points: 100 ms per million at 1M and 110
    // at 4M give 1.10. When either size is missing the result is NaN.
    const ModelResult* one = Named(results, "sample-1M" + kind);
    const ModelResult* four = Named(results, "sample-4M" + kind);
    return one != nullptr && four != nullptr ? MsPerMillionPoints(*four) / MsPerMillionPoints(*one) : std::nan("");
}

void PrintPeers(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run) {
    const std::string rapid = "rapidobj, " + std::to_string(run.rapidObjThreads) + " threads";
    out << "| model | **call** | byte floor | call / bytes | STL records | call / records | miniply | call / miniply "
           "| fast_obj | call / fast_obj | rapidobj, 1 core | call / it | "
        << rapid << " | call / it |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const ModelResult& result : results) {
        out << "| " << result.model.name << " | **" << Milliseconds(Call(result)) << "** |";
        // These fields must stay in the order of the header's columns. Each fills two cells, its
        // own time and the call over it, so a row has 2 + 6 x 2 = 14 cells, as the header and the
        // separator line do.
        for (const Field floor : {kByteFloorSeconds, kStlRecordsSeconds, kMiniplySeconds, kFastObjSeconds,
                                  kRapidObjOneCoreSeconds, kRapidObjSeconds}) {
            out << " " << Milliseconds(Get(result, floor)) << " | " << Format(CallOver(result, floor), "%.2f") << " |";
        }
        out << "\n";
    }
}

void PrintThreads(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run) {
    out << "| model | **call, " << run.headlineThreads << " threads** |";
    for (const unsigned threads : kCallThreadCounts) out << " " << threads << (threads == 1 ? " thread" : " threads") << " |";
    for (const unsigned threads : kCallThreadCounts) {
        if (threads > 1) out << " speed-up " << threads << " |";
    }
    out << "\n|---|---:|";
    // A count above 1 brings two columns, a time and a speed-up, while one thread brings only a
    // time. The times stand together before the speed-ups, but all these separator cells are
    // alike, so only their number matters: counts of 1, 2 and 8 would give 3 + 2 = 5.
    for (const unsigned threads : kCallThreadCounts) out << (threads > 1 ? "---:|---:|" : "---:|");
    out << "\n";
    for (const ModelResult& result : results) {
        out << "| " << result.model.name << " | **" << Milliseconds(Call(result)) << "** |";
        for (const unsigned threads : kCallThreadCounts) {
            out << " " << Milliseconds(Get(result, CallOnThreadsField(threads))) << " |";
        }
        for (const unsigned threads : kCallThreadCounts) {
            if (threads > 1) out << " " << Format(SpeedUp(result, threads), "%.2f") << " |";
        }
        out << "\n";
    }
}

void PrintCostPerPoint(std::ostream& out, const std::vector<ModelResult>& results) {
    out << "| generated kind | call ms per M points, 1M | 4M | 4M / 1M |\n|---|---:|---:|---:|\n";
    // Each kind gets its row even when its models were not run; the missing cells then show "-".
    for (const char* kind : kGeneratedKinds) {
        const ModelResult* one = Named(results, std::string("sample-1M") + kind);
        const ModelResult* four = Named(results, std::string("sample-4M") + kind);
        out << "| sample-*" << kind << " | " << Format(one ? MsPerMillionPoints(*one) : std::nan(""), "%.0f") << " | "
            << Format(four ? MsPerMillionPoints(*four) : std::nan(""), "%.0f") << " | "
            << Format(CostPerPointGrowth(results, kind), "%.2f") << " |\n";
    }
}

void PrintStartup(std::ostream& out, const StartupResult& s) {
    out << "| command | wall ms | calls' sum ms | one start ms | starting processes | not the calls |\n"
           "|---|---:|---:|---:|---:|---:|\n";
    // One row for the command with its full number of jobs and one for a single job, both set
    // against the same sum of calls and the same start time. The 1u keeps the two pairs of one
    // type, which the braced list needs.
    for (const auto& [jobs, wall] : {std::pair{s.jobs, s.commandSeconds}, std::pair{1u, s.oneJobSeconds}}) {
        out << "| `meshmark --quiet extract -j " << jobs << "`, " << s.models << " models | " << Milliseconds(wall)
            << " | " << Milliseconds(s.callsSeconds) << " | " << Milliseconds(s.startSeconds) << " | "
            << Format(100.0 * ProcessStartShare(s, wall), "%.1f%%") << " | "
            << Format(100.0 * StartupShare(s.callsSeconds, wall, jobs), "%.1f%%") << " |\n";
    }
}

// The value is NaN until a measured figure is found. An empty model name marks a figure that
// belongs to no single model, and PrintTarget then leaves out the brackets.
struct Worst {
    double value = std::nan("");
    std::string model;
};

// The worst value of `measure` over the models that `pick` chooses.
Worst WorstOf(const std::vector<ModelResult>& results, const std::function<bool(const ModelResult&)>& pick,
              const std::function<double(const ModelResult&)>& measure, bool highestIsWorst) {
    Worst worst;
    for (const ModelResult& result : results) {
        if (!pick(result)) continue;
        const double value = measure(result);
        // Models without this figure are passed over, so a target is judged on the measured ones
        // alone.
        if (std::isnan(value)) continue;
        // The first measured value is taken as it is, because no comparison with NaN is true;
        // later ones replace it only when strictly worse. From 0.8 and 1.2 this keeps 1.2 when the
        // highest is worst, else 0.8.
        if (std::isnan(worst.value) || (highestIsWorst ? value > worst.value : value < worst.value)) {
            worst = {value, result.model.name};
        }
    }
    return worst;
}

// One target's line: its worst figure, then "met" or by how much it missed
// (a figure above an upper limit, or below a lower one).
void PrintTarget(std::ostream& out, int number, const std::string& text, const Worst& worst, double limit,
                 bool upperLimit, const char* format) {
    out << number << ". " << text << ": ";
    if (std::isnan(worst.value)) {
        out << "- (not measured)\n";
        return;
    }
    out << Format(worst.value, format);
    if (!worst.model.empty()) out << " (" << worst.model << ")";
    // The unrounded value is compared, so with an upper limit of 1.0 a worst case of 1.001 prints
    // as 1.00 and is still missed, by 0.00. A worst case of 1.25 is missed by 0.25.
    const bool met = upperLimit ? worst.value <= limit : worst.value >= limit;
    if (met) {
        out << ": met\n";
    } else {
        out << ": missed by " << Format(std::fabs(worst.value - limit), format) << "\n";
    }
}

// Goes by whether the facet records were timed, not by the model's type or name, so it depends on
// that field staying unmeasured for other models.
bool IsBinaryStl(const ModelResult& r) { return !std::isnan(Get(r, kStlRecordsSeconds)); }

}  // namespace

void PrintPeerTables(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run) {
    out << "The call beside the fastest single-purpose loaders and the machine's floors:\n\n";
    if (!run.peers) out << "(The peer loaders were not found when the benchmark was configured: their columns are empty.)\n\n";
    PrintPeers(out, results, run);
    out << "\nThe call on a fixed number of threads (MESHMARK_THREADS):\n\n";
    PrintThreads(out, results, run);
    out << "\nCost per point from 1M to 4M points:\n\n";
    PrintCostPerPoint(out, results);
    // The start-up run is optional; without it the whole section is left out.
    if (run.startup) {
        out << "\nStart-up of the command, over a folder of small models:\n\n";
        PrintStartup(out, *run.startup);
    }
    // This legend repeats in words how the figures are computed, so a change to a formula or a
    // measurement has to be made here too.
    out << "\ncall: the whole exported call on " << run.headlineThreads
        << " threads (the library's default here), as in the tables above. byte floor: the file read into one "
           "buffer of its size with read(); STL records: a binary STL's facet records read with one fread; "
           "miniply: its reading of vertex positions and face lists into arrays; fast_obj and rapidobj: their "
           "parse of the OBJ (rapidobj without triangulation; on 1 core, its threads held to one core; else on "
           "its default threads, one a hardware thread); call / x: the call's time over that one. N threads: the "
           "call with MESHMARK_THREADS=N; speed-up N: the 1-thread call over the N-thread one. Cost per point: "
           "the call's ms per million cleaned points. Start-up: the command's wall time over a folder of copies of "
           "the 45k-point sample; one start: `meshmark --version`, the command started and ended at once; "
           "starting processes: each job waits for the command's start and its worker's, 2 x one start / wall; "
           "not the calls: 1 - calls' sum / (jobs x wall), which also counts what a worker does besides the call "
           "(the second reading for its hint, the report files).\n\n";
}

void PrintPeerTargets(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run) {
    const auto every = [](const ModelResult&) { return true; };
    const auto binaryPly = [](const ModelResult& r) { return r.binaryPly; };
    const auto asciiPly = [](const ModelResult& r) { return r.model.type == ModelType::Ply && !r.binaryPly; };
    const auto obj = [](const ModelResult& r) { return r.model.type == ModelType::Obj; };
    // The prefix takes in each kind of the 4M sample, the shuffled ones included.
    const auto large4M = [](const ModelResult& r) { return StartsWith(r.model.name, "sample-4M"); };
    out << "Targets against the peers, the floors and the threads, worst case over the models named:\n";
    PrintTarget(out, 13, "binary PLY call / miniply's read <= 1.0",
                WorstOf(results, binaryPly, [](const ModelResult& r) { return CallOver(r, kMiniplySeconds); }, true),
                1.0, true, "%.2f");
    PrintTarget(out, 14, "OBJ call / fast_obj's parse <= 1.0",
                WorstOf(results, obj, [](const ModelResult& r) { return CallOver(r, kFastObjSeconds); }, true), 1.0,
                true, "%.2f");
    PrintTarget(out, 15, "binary STL call / fread of the records <= 3",
                WorstOf(results, IsBinaryStl, [](const ModelResult& r) { return CallOver(r, kStlRecordsSeconds); },
                        true),
                3.0, true, "%.2f");
    PrintTarget(out, 16, "ASCII PLY call / miniply's read <= 1.5",
                WorstOf(results, asciiPly, [](const ModelResult& r) { return CallOver(r, kMiniplySeconds); }, true),
                1.5, true, "%.2f");
    // Here a low figure is the bad one, so both flags are false: the search keeps the smallest
    // speed-up, and the limit is a floor. The two have to change together.
    PrintTarget(out, 17, "speed-up on 8 threads >= 4 on the 4M models",
                WorstOf(results, large4M, [](const ModelResult& r) { return SpeedUp(r, 8); }, false), 4.0, false,
                "%.2f");
    // The inverse of the speed-up is the time on two threads over that on one: a speed-up of 1.25
    // gives 0.80, and above 1 the second thread did harm.
    PrintTarget(out, 18, "2 threads / 1 thread <= 1.0 on every model",
                WorstOf(results, every, [](const ModelResult& r) { return 1.0 / SpeedUp(r, 2); }, true), 1.0, true,
                "%.2f");
    PrintTarget(out, 19, "peak / VTK read + clean peak <= 0.7 on every model",
                WorstOf(results, every,
                        [](const ModelResult& r) { return Get(r, kCallPeakBytes) / Get(r, kVtkPeakBytes); }, true),
                0.7, true, "%.2f");
    // WorstOf looks at one model at a time, while this figure needs the 1M and 4M models of a kind
    // together, so the search for the highest is done here over the kinds.
    Worst growth;
    for (const char* kind : {"-shuffled.ply", "-shuffled.stl"}) {
        const double value = CostPerPointGrowth(results, kind);
        if (!std::isnan(value) && (std::isnan(growth.value) || value > growth.value)) {
            growth = {value, std::string("sample-*") + kind};
        }
    }
    PrintTarget(out, 20, "call ms per point, 4M / 1M <= 1.15 on the shuffled models", growth, 1.15, true, "%.2f");
    Worst startup;
    // Without a start-up run the value stays NaN and the target prints as not measured; the 8 in
    // its text is then only a label.
    if (run.startup) {
        startup.value = 100.0 * ProcessStartShare(*run.startup, run.startup->commandSeconds);
    }
    PrintTarget(out, 21,
                "share of `extract -j " + std::to_string(run.startup ? run.startup->jobs : 8) +
                    "` spent starting processes < 20%",
                startup, 20.0, true, "%.1f%%");
}

}  // namespace meshmark::bench
