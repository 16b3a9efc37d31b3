/*
 * Draws the vote shares of one inspected model as an SVG string and can write it to a file.
 * VoteChartSvg lays the chart out from top to bottom: a title, the wrapped diagnosis, the plot,
 * then the legend. The diagnosis is wrapped first, because its number of lines decides where the
 * plot and the legend start. The helpers keep no state, and WriteVoteChart hands the finished
 * string to a PendingFile.
 */
#include "tools/meshmark/vote_chart.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "analysis/result_meaning.h"
#include "common/constants.h"
#include "marking/pending_file.h"

namespace meshmark::cli {
namespace {

// Layout in pixels: bars of 8 with a gap of 2, shares from 0 to 1 over 300.
constexpr int kLeft = 60, kBarStep = 10, kBarWidth = 8, kPlotHeight = 300, kLineHeight = 16;
constexpr int kPlotWidth = kGroupCount * kBarStep;
constexpr int kWidth = kLeft + kPlotWidth + 30;
constexpr std::size_t kLineLength = 150;  // characters of 12-pixel text across the chart

// `text` broken at spaces into lines of at most kLineLength characters.
std::vector<std::string> Wrapped(const std::string& text) {
    // Starting with one empty line means that empty text still gives one line.
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 counts the joining space: a line of 145 characters takes a word of 4 (150) but not
        // one of 5 (151). A word longer than the limit is not split and gets a line of its own.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > kLineLength) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end + 1;
    }
    return lines;
}

const char* ColourOf(char decided) {
    switch (decided) {
        case '0': return "#1f77b4";
        case '1': return "#ff7f0e";
        default: return "#9e9e9e";
    }
}

// Each input character is replaced at most once, so the ampersand that starts a replacement is not
// itself escaped again.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}


// True when group + 1 is a power of 2, as such a number shares no bit with the one before it:
// group 3 gives 4 & 3 = 0, group 4 gives 5 & 4 = 4. Groups count from 0 and positions from 1, so
// the marks fall on positions 1, 2, 4, 8 and so on.
bool IsParityPosition(int group) { return ((group + 1) & group) == 0; }

}  // namespace

std::string VoteChartSvg(const InspectReport& report) {
    const std::vector<std::string> diagnosis = Wrapped(report.diagnosis.text);
    const int top = 54 + kLineHeight * static_cast<int>(diagnosis.size());
    const int height = top + kPlotHeight + 90;
    // SVG's y grows downwards, so a share of 1 lies at top, a share of 0 at top + 300 and 0.6 at
    // top + 120.
    auto Y = [&](double share) { return top + kPlotHeight * (1.0 - share); };
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << kWidth << ' ' << height << "\" font-family=\"sans-serif\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<text x=\"" << kLeft << "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">"
        << Escaped(report.path + ": " + std::to_string(report.code) + ", " + MeaningOfResult(report.code))
        << "</text>\n";
    for (std::size_t i = 0; i < diagnosis.size(); ++i) {
        svg << "<text class=\"diagnosis\" x=\"" << kLeft << "\" y=\"" << 46 + kLineHeight * static_cast<int>(i)
            << "\" font-size=\"12\">" << Escaped(diagnosis[i]) << "</text>\n";
    }

    // Axes, the grid and the threshold a group must pass.
    for (int tenth = 0; tenth <= 10; tenth += 2) {
        const double y = Y(tenth / 10.0);
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + kPlotWidth << "\" y1=\"" << y << "\" y2=\"" << y
            << "\" stroke=\"#e0e0e0\"/>\n<text x=\"" << kLeft - 8 << "\" y=\"" << y + 4
            << "\" font-size=\"11\" text-anchor=\"end\">" << tenth / 10.0 << "</text>\n";
    }
    svg << "<text x=\"16\" y=\"" << top + kPlotHeight / 2 << "\" font-size=\"12\" transform=\"rotate(-90 16 "
        << top + kPlotHeight / 2 << ")\" text-anchor=\"middle\">share of the larger kind</text>\n";

    // Without a reading, or when KeptPoint yields null, a note takes the place of the bars; axes,
    // threshold and legend are still drawn.
    const PointReading* kept = report.reading ? KeptPoint(*report.reading) : nullptr;
    if (kept == nullptr) {
        svg << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << top + kPlotHeight / 2
            << "\" font-size=\"14\" text-anchor=\"middle\">no groups: extraction stopped before them</text>\n";
    } else {
        std::vector<int> failing;
        for (const ParityCheck& check : report.reading->checks) {
            if (!check.holds) failing.push_back(check.position);
        }
        for (std::size_t g = 0; g < kept->votes.size(); ++g) {
            const int group = static_cast<int>(g);
            const int zero = kept->votes[g].zeroVotes, one = kept->votes[g].oneVotes;
            // 6 votes against 2 give 0.75, a bar 225 pixels high. A group without votes gets 0
            // rather than a division by zero.
            const double share = zero + one > 0 ? static_cast<double>(std::max(zero, one)) / (zero + one) : 0.0;
            // codeWord must hold a character for each entry of votes, as both are read with one
            // index.
            const char decided = kept->codeWord[g];
            const int x = kLeft + group * kBarStep + 1;
            svg << "<rect class=\"bar\" data-group=\"" << group << "\" data-character=\"" << decided
                << "\" data-share=\"" << share << "\" x=\"" << x << "\" y=\"" << Y(share) << "\" width=\""
                << kBarWidth << "\" height=\"" << kPlotHeight * share << "\" fill=\"" << ColourOf(decided)
                << "\"><title>group " << group << " (position " << group + 1 << "): " << zero << " '0', " << one
                << " '1' votes, decides " << decided << "</title></rect>\n";
            if (IsParityPosition(group)) {
                const bool fails = std::find(failing.begin(), failing.end(), group + 1) != failing.end();
                svg << "<text class=\"parity\" x=\"" << x + kBarWidth / 2 << "\" y=\"" << top + kPlotHeight + 14
                    << "\" font-size=\"11\" text-anchor=\"middle\" fill=\"" << (fails ? "#d62728" : "black")
                    << "\">P" << (fails ? "!" : "") << "</text>\n";
            }
            if (group % 10 == 0) {
                svg << "<text x=\"" << x + kBarWidth / 2 << "\" y=\"" << top + kPlotHeight + 28
                    << "\" font-size=\"10\" text-anchor=\"middle\">" << group << "</text>\n";
            }
        }
    }
    // SVG paints in document order, so the threshold comes after the bars to stay visible across
    // them.
    svg << "<line class=\"threshold\" x1=\"" << kLeft << "\" x2=\"" << kLeft + kPlotWidth << "\" y1=\""
        << Y(kVoteShare) << "\" y2=\"" << Y(kVoteShare) << "\" stroke=\"#d62728\" stroke-width=\"1.5\" "
        << "stroke-dasharray=\"6 3\"/>\n<text x=\"" << kLeft + kPlotWidth + 4 << "\" y=\"" << Y(kVoteShare) + 4
        << "\" font-size=\"11\" fill=\"#d62728\">" << kVoteShare << "</text>\n";

    // The legend.
    const int legendY = top + kPlotHeight + 52;
    int x = kLeft;
    // Entries are 190 pixels apart, at 60, 250 and 440, which leaves x at 630 for the parity note
    // after the loop. The 0.6 in the last label is fixed text, whereas the threshold line prints
    // kVoteShare.
    for (const auto& [character, label] : {std::pair<char, const char*>{'0', "decides '0'"},
                                           {'1', "decides '1'"},
                                           {'X', "undecided 'X' (0.6 or less)"}}) {
        svg << "<rect x=\"" << x << "\" y=\"" << legendY - 10 << "\" width=\"12\" height=\"12\" fill=\""
            << ColourOf(character) << "\"/><text x=\"" << x + 18 << "\" y=\"" << legendY
            << "\" font-size=\"12\">" << Escaped(label) << "</text>\n";
        x += 190;
    }
    svg << "<text x=\"" << x << "\" y=\"" << legendY << "\" font-size=\"12\">P parity position "
        << "(P! its check fails)</text>\n</svg>\n";
    return svg.str();
}

bool IsChartName(const std::string& utf8Path) {
    const std::string ending = utf8Path.size() >= 4 ? utf8Path.substr(utf8Path.size() - 4) : "";
    // The size test comes first, so the empty ending of a shorter path is never indexed. The casts
    // are needed because tolower does not take the negative values that bytes beyond ASCII have
    // where char is signed.
    return ending.size() == 4 && ending[0] == '.' && std::tolower(static_cast<unsigned char>(ending[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(ending[2])) == 'v' &&
           std::tolower(static_cast<unsigned char>(ending[3])) == 'g';
}

bool WriteVoteChart(const InspectReport& report, const std::string& utf8Path, std::string& reason) {
    PendingFile pending(utf8Path, ".svg");
    // Each step runs only if the one before it succeeded, so reason comes from the step that
    // failed, and the chart is not drawn when Create fails.
    return pending.Create(reason) && pending.Write(VoteChartSvg(report), reason) && pending.Commit(reason);
}

}  // namespace meshmark::cli
