/*
 * Reduces each model's samples to medians and writes them as Markdown tables, then as numbered
 * target lines with the figures behind them. PrintTable drives it and hands the same results to
 * one printer after another; the printers share no state, so the order of its calls alone fixes
 * the order of the output. They wrap a ModelResult in a Row, which works out a median anew on each
 * request. NaN stands for a value that was not measured: it carries through sums and ratios, and
 * Worst leaves it out. Several targets pick their models by name, so they depend on names such as
 * sample-1M.ply.
 */
#include "bench/report_table.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "bench/report_format.h"

namespace meshmark::bench {
namespace {

// The medians of one model, with the sums and ratios the tables show.
struct Row {
    // Held by reference, so a Row is a cheap view that must not outlive the results it was made
    // from.
    const ModelResult& result;
    double Get(Field field) const { return Median(result.samples, field); }
    bool Obj() const { return result.model.type == ModelType::Obj; }
    double Points() const { return Get(kCleanPoints); }
    // Adds the medians of five stages, which need not equal the median of the per-sample sums. One
    // stage without a measurement turns the whole sum into NaN.
    double AfterClean() const {
        return Get(kReferencePointsSeconds) + Get(kGroupingSeconds) + Get(kVotingSeconds) + Get(kHammingSeconds) +
               Get(kFilesSeconds);
    }
    // A fraction, not a percentage: 0.03 s of stages in a 1.2 s call gives 0.025, which
    // PrintTargets multiplies by 100 and shows as 2.50%.
    double AfterCleanShare() const { return AfterClean() / Get(kCallSeconds); }
    double VtkReadAndClean() const { return Get(kVtkReadSeconds) + Get(kVtkCleanSeconds); }
    // Milliseconds over millions of points, so that models of different size can be compared: a
    // 0.6 s call with 4,000,000 points gives 600 / 4 = 150.
    double MsPerMillionPoints() const { return Get(kCallSeconds) * 1000.0 / (Points() / 1e6); }
};

void PrintStages(std::ostream& out, const std::vector<ModelResult>& results) {
    // The heading, the alignment row and the cells written in the loop must agree in number and
    // order, 17 columns here. A column added to one has to be added to the other two, or the
    // figures end up under the wrong heading.
    out << "| model | MB | points | result | read | read, VTK path | pre-check | clean | ref. points | grouping | voting | Hamming "
           "| files | **call** | after clean | peak MiB | call ms per M points |\n"
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const ModelResult& result : results) {
        const Row row{result};
        // MB is decimal here, bytes / 1e6, while the peak column further right is in MiB, so the
        // two columns are not in the same unit.
        out << "| " << result.model.name << " | " << Format(result.fileBytes / 1e6, "%.1f") << " | "
            << Format(row.Points(), "%.0f") << " | " << Format(row.Get(kCallResult), "%.0f") << " | "
            << Milliseconds(row.Get(kReadSeconds)) << " | " << Milliseconds(row.Get(kVtkPathReadSeconds)) << " | "
            << Milliseconds(row.Get(kPreCheckSeconds)) << " | "
            << Milliseconds(row.Get(kCleanSeconds)) << " | " << Milliseconds(row.Get(kReferencePointsSeconds))
            << " | " << Milliseconds(row.Get(kGroupingSeconds)) << " | " << Milliseconds(row.Get(kVotingSeconds))
            << " | " << Milliseconds(row.Get(kHammingSeconds)) << " | " << Milliseconds(row.Get(kFilesSeconds))
            << " | **" << Milliseconds(row.Get(kCallSeconds)) << "** | "
            << Percent(row.AfterClean(), row.Get(kCallSeconds)) << " | " << Mebibytes(row.Get(kCallPeakBytes))
            << " | " << Format(row.MsPerMillionPoints(), "%.0f") << " |\n";
    }
}

void PrintBaselines(std::ostream& out, const std::vector<ModelResult>& results) {
    out << "| model | bytes | VTK read | VTK clean | VTK r+c peak MiB | call / VTK r+c | peak / VTK r+c peak "
           "| pre-check / VTK read | our OBJ reader | tinyobj | ours / tinyobj | ours / vtkOBJReader |\n"
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const ModelResult& result : results) {
        const Row row{result};
        // Ratios are formed from the medians, not per sample. The last column compares with
        // vtkOBJReader, and kVtkReadSeconds comes from that reader only for OBJ files; for the
        // other types the numerator is replaced by NaN, so that no ratio against a different
        // reader is worked out.
        out << "| " << result.model.name << " | " << Milliseconds(row.Get(kFileBytesSeconds)) << " | "
            << Milliseconds(row.Get(kVtkReadSeconds)) << " | " << Milliseconds(row.Get(kVtkCleanSeconds)) << " | "
            << Mebibytes(row.Get(kVtkPeakBytes)) << " | " << Ratio(row.Get(kCallSeconds), row.VtkReadAndClean())
            << " | " << Ratio(row.Get(kCallPeakBytes), row.Get(kVtkPeakBytes)) << " | "
            << Percent(row.Get(kPreCheckSeconds), row.Get(kVtkReadSeconds)) << " | "
            << Milliseconds(row.Get(kObjReaderSeconds)) << " | " << Milliseconds(row.Get(kTinyObjSeconds)) << " | "
            << Ratio(row.Get(kObjReaderSeconds), row.Get(kTinyObjSeconds)) << " | "
            << Ratio(row.Obj() ? row.Get(kObjReaderSeconds) : std::nan(""), row.Get(kVtkReadSeconds)) << " |\n";
    }
}

// The worst value of `measure` over the rows that `pick` chooses, with the
// model it came from; "-" when no row was chosen or measured.
std::string Worst(const std::vector<ModelResult>& results, const std::function<bool(const ModelResult&)>& pick,
                  const std::function<double(const Row&)>& measure, bool highestIsWorst, const char* format) {
    // NaN doubles as "nothing chosen yet", which works because measured NaN values are skipped
    // before they can be stored.
    double worst = std::nan("");
    std::string model;
    for (const ModelResult& result : results) {
        if (!pick(result)) continue;
        const double value = measure(Row{result});
        if (std::isnan(value)) continue;
        // The first usable value is always taken, since a comparison with NaN would be false and
        // nothing could ever replace it. After that the comparison is strict, so on a tie the
        // earlier model keeps its place. With highestIsWorst, 1.2, 1.5, 1.1 ends at 1.5; without
        // it, at 1.1.
        if (std::isnan(worst) || (highestIsWorst ? value > worst : value < worst)) {
            worst = value;
            model = result.model.name;
        }
    }
    return std::isnan(worst) ? "-" : Format(worst, format) + " (" + model + ")";
}

// Searching backwards from position 0 can match only at the start of the name, so this tests a
// prefix without scanning the rest.
bool NameStartsWith(const ModelResult& result, const std::string& prefix) {
    return result.model.name.rfind(prefix, 0) == 0;
}

// Matches the whole name and returns the first hit. The pointer leads into `results` and holds
// only as long as that vector is left unchanged.
const ModelResult* Find(const std::vector<ModelResult>& results, const std::string& name) {
    for (const ModelResult& result : results) {
        if (result.model.name == name) return &result;
    }
    return nullptr;
}

void PrintTargets(std::ostream& out, const std::vector<ModelResult>& results) {
    // The dot after the size matters: it admits sample-1M.ply but keeps out
    // sample-1M-shuffled.ply, which Large below lets in.
    const auto large = [](const ModelResult& r) {
        return NameStartsWith(r, "sample-1M.") || NameStartsWith(r, "sample-4M.");
    };
    const auto obj = [](const ModelResult& r) { return r.model.type == ModelType::Obj; };
    const auto binaryPly = [](const ModelResult& r) { return r.binaryPly; };
    const auto every = [](const ModelResult&) { return true; };
    // The limits are only part of the printed text; nothing here compares a figure with them, so a
    // changed limit is changed in the string. Target 2 is a "at least" target, so its worst case
    // is the lowest ratio and it passes false to Worst, while the others that use Worst pass true.
    out << "Targets, worst case over the models named:\n"
        << "1. after clean / call <= 5% on the 1M and 4M models: "
        << Worst(results, large, [](const Row& r) { return 100.0 * r.AfterCleanShare(); }, true, "%.2f%%") << "\n"
        << "2. tinyobjloader / our OBJ reader >= 2 on every OBJ model: "
        << Worst(results, obj, [](const Row& r) { return r.Get(kTinyObjSeconds) / r.Get(kObjReaderSeconds); },
                 false, "%.2fx")
        << "\n"
        << "3. PLY pre-check / VTK read <= 10% on binary PLY models: "
        << Worst(results, binaryPly,
                 [](const Row& r) { return 100.0 * r.Get(kPreCheckSeconds) / r.Get(kVtkReadSeconds); }, true,
                 "%.1f%%")
        << "\n"
        << "4. peak / VTK read + clean peak <= 1.25 on every model: "
        << Worst(results, every, [](const Row& r) { return r.Get(kCallPeakBytes) / r.Get(kVtkPeakBytes); }, true,
                 "%.2f")
        << "\n"
        << "5. call ms per M points, 4M / 1M <= 1.5:";
    // Prints one ratio per format instead of the worst. With 200 ms per million points at 1M and
    // 260 at 4M the figure is 1.30; growth in step with the points would give 1. If either size
    // was not run, the ratio is NaN.
    for (const char* format : {"ply", "stl", "obj"}) {
        const ModelResult* one = Find(results, std::string("sample-1M.") + format);
        const ModelResult* four = Find(results, std::string("sample-4M.") + format);
        const double ratio = one != nullptr && four != nullptr
                                 ? Row{*four}.MsPerMillionPoints() / Row{*one}.MsPerMillionPoints()
                                 : std::nan("");
        out << " " << format << " " << Format(ratio, "%.2f");
    }
    out << "\n";
}

// No dot after the size, so the shuffled variants count as large too; Shuffled then splits the set
// between targets 6 and 7.
bool Large(const ModelResult& r) { return NameStartsWith(r, "sample-1M") || NameStartsWith(r, "sample-4M"); }
bool Shuffled(const ModelResult& r) { return r.model.name.find("-shuffled") != std::string::npos; }
bool PlyOrStl(const ModelResult& r) { return r.model.type == ModelType::Ply || r.model.type == ModelType::Stl; }

// The targets of reading and cleaning at the speed of the bytes.
void PrintFastLoadingTargets(std::ostream& out, const std::vector<ModelResult>& results) {
    // Shared by targets 6 and 7, which apply the same measure to two sets that do not overlap. A
    // call of 0.3 s against 1.5 s of reading plus 0.5 s of cleaning gives 0.15.
    const auto callOverVtk = [](const Row& r) { return r.Get(kCallSeconds) / r.VtkReadAndClean(); };
    out << "6. call / VTK read + clean <= 0.15 on the shuffled 1M and 4M PLY and STL models: "
        << Worst(results, [](const ModelResult& r) { return Large(r) && Shuffled(r) && PlyOrStl(r); }, callOverVtk,
                 true, "%.2f")
        << "\n"
        << "7. call / VTK read + clean <= 0.3 on the coherent 1M and 4M PLY and STL models: "
        << Worst(results, [](const ModelResult& r) { return Large(r) && !Shuffled(r) && PlyOrStl(r); }, callOverVtk,
                 true, "%.2f")
        << "\n"
        << "8. call / vtkPLYReader alone <= 0.5 on binary PLY models: "
        << Worst(results, [](const ModelResult& r) { return r.binaryPly; },
                 [](const Row& r) { return r.Get(kCallSeconds) / r.Get(kVtkReadSeconds); }, true, "%.2f")
        << "\n"
        << "9. call / tinyobjloader's parse <= 0.6 on OBJ models: "
        << Worst(results, [](const ModelResult& r) { return r.model.type == ModelType::Obj; },
                 [](const Row& r) { return r.Get(kCallSeconds) / r.Get(kTinyObjSeconds); }, true, "%.2f")
        << "\n"
        << "10. peak / VTK read + clean peak <= 1.0 on every model: "
        << Worst(results, [](const ModelResult&) { return true; },
                 [](const Row& r) { return r.Get(kCallPeakBytes) / r.Get(kVtkPeakBytes); }, true, "%.2f")
        << "\n"
        << "11. call ms per M points, 4M / 1M (flat is 1):";
    // Each entry is a name's ending with its separator, so it can be appended directly to the
    // size.
    for (const char* model : {".ply", ".stl", ".obj", "-shuffled.ply", "-shuffled.stl"}) {
        const ModelResult* one = Find(results, std::string("sample-1M") + model);
        const ModelResult* four = Find(results, std::string("sample-4M") + model);
        const double ratio = one != nullptr && four != nullptr
                                 ? Row{*four}.MsPerMillionPoints() / Row{*one}.MsPerMillionPoints()
                                 : std::nan("");
        // Adding 1 to the pointer drops the leading dot or hyphen: "-shuffled.ply" is printed as
        // "shuffled.ply".
        out << " " << (model + 1) << " " << Format(ratio, "%.2f");
    }
    out << "\n";
}

// Each crafted model against the ordinary model of its size: what the call
// and its stages cost, and the call's peak memory, as ratios.
void PrintCrafted(std::ostream& out, const std::vector<ModelResult>& results) {
    out << "| crafted model | ordinary model | call | call / ordinary | read / ordinary | clean / ordinary "
           "| peak MiB | peak / ordinary |\n|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const ModelResult& result : results) {
        // A model that names no ordinary counterpart is not a crafted one and gets no row. Neither
        // does a crafted model whose counterpart is absent from these results, as there is nothing
        // to divide by.
        const ModelResult* ordinary = result.model.ordinary.empty() ? nullptr : Find(results, result.model.ordinary);
        if (ordinary == nullptr) continue;
        const Row row{result}, base{*ordinary};
        out << "| " << result.model.name << " | " << ordinary->model.name << " | "
            << Milliseconds(row.Get(kCallSeconds)) << " | " << Ratio(row.Get(kCallSeconds), base.Get(kCallSeconds))
            << " | " << Ratio(row.Get(kReadSeconds), base.Get(kReadSeconds)) << " | "
            << Ratio(row.Get(kCleanSeconds), base.Get(kCleanSeconds)) << " | " << Mebibytes(row.Get(kCallPeakBytes))
            << " | " << Ratio(row.Get(kCallPeakBytes), base.Get(kCallPeakBytes)) << " |\n";
    }
}

// The crafted models' target: the worse of their call's time and peak memory
// against the ordinary model of their size.
void PrintCraftedTarget(std::ostream& out, const std::vector<ModelResult>& results) {
    // Gives NaN when the ordinary model was not run; both ratios of that crafted model are then
    // NaN and Worst passes over it.
    const auto ratio = [&](const ModelResult& crafted, Field field) {
        const ModelResult* ordinary = Find(results, crafted.model.ordinary);
        return ordinary == nullptr ? std::nan("") : Row{crafted}.Get(field) / Row{*ordinary}.Get(field);
    };
    // Taking the larger ratio lets one figure judge both limits: 1.8 in time and 2.4 in memory
    // counts as 2.40.
    out << "12. crafted / ordinary model of its size <= 3 in call time and peak memory, on the --hostile models: "
        << Worst(results, [](const ModelResult& r) { return !r.model.ordinary.empty(); },
                 [&](const Row& r) { return std::max(ratio(r.result, kCallSeconds), ratio(r.result, kCallPeakBytes)); },
                 true, "%.2f")
        << "\n";
}

}  // namespace

double Median(const std::vector<Sample>& samples, Field field) {
    std::vector<double> values;
    for (const Sample& sample : samples) {
        // NaN must go before the sort: it compares false with everything, which breaks the
        // ordering std::sort requires.
        if (!std::isnan(sample[field])) values.push_back(sample[field]);
    }
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count has no single middle, so the two central values are averaged: 10, 20, 30, 50
    // has middle = 2 and gives (20 + 30) / 2 = 25.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// `runs` is only quoted in the key and not checked against the number of samples, so the caller
// has to pass the count it really used.
void PrintTable(std::ostream& out, const std::vector<ModelResult>& results, int runs) {
    out << "Stages and the whole call:\n\n";
    PrintStages(out, results);
    out << "\nBaselines and ratios:\n\n";
    PrintBaselines(out, results);
    out << "\nTimes in ms, each the median of " << runs
        << " runs after a warm-up call; every measurement runs in a fresh child process, one at a time.\n"
           "result: the call's return value. read: model::ReadMesh (the pre-check, and our readers for binary "
           "PLY and STL and OBJ, VTK's for the rest, the id check); read, VTK path: the same with VTK's "
           "readers only; pre-check: the PLY or STL check alone; clean: model::CleanMesh; grouping and "
           "voting: all reference points; call: the whole ExtractWatermarkFromModel96 through dlopen; after "
           "clean: reference points to files, as a share of the call; peak: resident memory of the call's "
           "process, reset just before the call; bytes: reading the file's bytes; VTK read/clean: VTK's own "
           "reader (vtkOBJReader for OBJ) and vtkCleanPolyData alone; our OBJ reader and tinyobj: parsing the "
           "file alone.\n\n";
    // One flag governs both the crafted table and target 12, so they appear together or not at
    // all.
    const bool crafted = std::any_of(results.begin(), results.end(),
                                     [](const ModelResult& r) { return !r.model.ordinary.empty(); });
    if (crafted) {
        out << "Crafted models against the ordinary model of their size:\n\n";
        PrintCrafted(out, results);
        out << "\n";
    }
    // The target numbers are written into the strings, 1 to 5, 6 to 11 and 12, so these calls must
    // stay in this order for the list to count upwards.
    PrintTargets(out, results);
    PrintFastLoadingTargets(out, results);
    if (crafted) PrintCraftedTarget(out, results);
}

}  // namespace meshmark::bench
