/*
 * Turns the report built by `inspect` into one kind and one sentence, by testing explanations in a
 * fixed order and returning at the first that fits. Reports that ended at an early stage are
 * sorted out first, since they need not hold the later fields; then come a reversed copy, too few
 * polygons, votes that look like chance, a valid mark and finally damage. The order matters,
 * because the later wordings rely on the earlier tests having failed. A separate function averages
 * the winning vote share over groups, on the scale from 0.5 to 1 that the thresholds use.
 */
#include "tools/meshmark/diagnosis.h"

#include <algorithm>
#include <cstdio>

#include "common/constants.h"

namespace meshmark::cli {
namespace {

using json = nlohmann::ordered_json;

std::string Fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

int FailingChecks(const json& checks) {
    return static_cast<int>(std::count_if(checks.begin(), checks.end(),
                                          [](const json& c) { return !c["holds"].get<bool>(); }));
}

std::string MarkName(const json& reading) {
    if (reading.contains("text") && reading["text"].is_string()) {
        return "the text \"" + reading["text"].get<std::string>() + "\"";
    }
    return "the bits " + reading["bits"].get<std::string>();
}

}  // namespace

// Each share lies between 0.5 (a tie or no votes) and 1 (all votes alike), so the mean does too.
// Votes of 3:1, 0:0 and 0:2 give 0.75, 0.5 and 1, a mean of 0.75. An empty array returns 0.5,
// which avoids dividing by zero.
double MeanWinningShare(const json& groups) {
    if (groups.empty()) return 0.5;
    double sum = 0;
    for (const json& g : groups) {
        const double zero = g["zeroVotes"].get<double>(), one = g["oneVotes"].get<double>();
        sum += zero + one > 0 ? std::max(zero, one) / (zero + one) : 0.5;
    }
    return sum / static_cast<double>(groups.size());
}

Diagnosis Diagnose(const json& report) {
    // A key that is absent and one that holds null both become an empty string here, so neither
    // matches a stage name below.
    const std::string stoppedAt = report.value("stoppedAt", json()).is_string() ? report["stoppedAt"].get<std::string>() : "";
    const std::string problem = report.value("problem", json()).is_string() ? report["problem"].get<std::string>() : "";
    if (stoppedAt == "type") return {"unsupported type", "not a model extraction reads: " + problem};
    if (stoppedAt == "file" || stoppedAt == "reading") return {"unreadable", "cannot be read: " + problem};
    if (stoppedAt == "cleaning") return {"too few points", problem};
    if (!report.contains("referencePoints") || report["referencePoints"].empty()) {
        return {"no reference point", "no point is used by any cell: there is nothing to group faces around"};
    }
    if (report["referencePoints"].back()["codeWord"].is_null()) {
        return {"grouping failed", "the faces around the reference point could not be grouped"};
    }
    const bool verdict = report["verdict"].get<bool>();
    const int undecided = report["undecidedGroups"].get<int>();
    const int failing = FailingChecks(report["checks"]);
    const double share = report["meanShare"].get<double>();

    if (report.contains("reversed")) {
        const json& reversed = report["reversed"];
        const double reversedShare = reversed["meanShare"].get<double>();
        // The reversed reading must pass its own checks and exceed 0.75. If the direct reading
        // passes too, it must also win by more than 0.02: 0.99 against 0.96 counts as reversed,
        // 0.97 against 0.96 does not.
        if (reversed["verdict"].get<bool>() && reversedShare > kChanceMeanShare &&
            (!verdict || reversedShare > share + kReversalMargin)) {
            std::string text = "every polygon looks reversed (flipped normals, or a mirrored export): read with "
                               "their corners in reverse order, the groups decide more clearly (mean share " +
                               Fixed(reversedShare) + " against " + Fixed(share) + ") and give " +
                               MarkName(reversed) + "; ";
            std::string complement = reversed["bits"].get<std::string>();
            // Only '0' and '1' are swapped; an undecided 'X' stays, so 01X becomes 10X.
            for (char& c : complement) c = c == '0' ? '1' : c == '1' ? '0' : c;
            text += !verdict ? "read as it is, its code word is rejected"
                    : report["bits"] == complement
                        ? "read as it is, it gives the bitwise complement of that mark, with a positive verdict"
                        : "read as it is, it gives another, false mark";
            return {"reversed", text};
        }
    }
    const long long polygons = report["cleaned"]["polygons"].get<long long>();
    // Too few polygons to fill the groups is reported even when the code word passes, so this test
    // stands before those that judge the shares.
    if (polygons < static_cast<long long>(kGroupCount) * kFacesPerGroup) {
        return {"too few faces", "only " + Plural(polygons, "polygon", "polygons") + ": " + std::to_string(kGroupCount) + " groups of " +
                                     std::to_string(kFacesPerGroup) + " need " +
                                     std::to_string(kGroupCount * kFacesPerGroup) +
                                     ", and the groups left empty stay undecided" +
                                     (verdict ? "; the code word passes its checks all the same" : "")};
    }
    const std::string chance = std::to_string(undecided) + " of " + std::to_string(kGroupCount) +
                               " groups are undecided and the vote shares look like chance (mean share " +
                               Fixed(share) + ")";
    // A positive verdict is not enough: groups with tied votes decide '0', and a code word of
    // zeros is valid, so an unmarked mesh can pass the checks.
    if (share <= kChanceMeanShare) {
        if (verdict) {
            return {"not marked", "probably not marked: the code word passes its checks, but " + chance +
                                      ", so the bits mean little"};
        }
        return {"not marked", "does not appear to be marked: " + chance};
    }
    if (verdict) {
        const std::string& action = report["repair"]["action"].get_ref<const std::string&>();
        std::string text = action == "repaired"
                               ? "marked; one parity character (position " +
                                     std::to_string(report["repair"]["position"].get<int>()) +
                                     ") was undecided or wrong and has been repaired, so the bits are as written"
                               : undecided == 0 ? "marked and intact: every group decides and every check holds"
                                                : "marked: every check holds";
        const std::string& bits = report["bits"].get_ref<const std::string&>();
        // The undecided total covers parity groups as well, so 'X' is counted in the data bits
        // alone to tell whether the mark itself has gaps.
        const long long unsure = std::count(bits.begin(), bits.end(), 'X');
        if (unsure > 0) text += ", but " + Plural(unsure, "data group is", "data groups are") + " undecided ('X' in the bits)";
        return {action == "repaired" ? "repaired" : "marked", text};
    }
    // Reached with a share above 0.75 and a negative verdict: the votes are too one-sided for
    // chance, yet the code word is rejected.
    return {"damaged", "looks marked but damaged: " + Plural(undecided, "group", "groups") + " undecided, " +
                           std::to_string(failing) + " of " + std::to_string(kParityBitCount) +
                           " checks fail, so the code word is rejected"};
}

}  // namespace meshmark::cli
