/*
 * Prints a model's verdict line and, indented below it, the evidence. An identical file gets its
 * digest, a mix the comparison of its two copies, and anything else its best candidates, if it has
 * any.
 */
#include "tools/meshmark/trace_text.h"

#include <cmath>
#include <ostream>

namespace meshmark::cli {
namespace {

std::string Copy(const registry::Record& record) {
    return "copy #" + std::to_string(record.id) + " (" + record.recipient + ")";
}

void PrintCandidate(std::ostream& out, const registry::TraceCandidate& c) {
    out << "    " << Copy(c.record) << ": " << c.agreeing << " of " << c.decided << " decided bits agree, reading "
        << c.reading << "; chance " << ChanceInWords(c.chance) << "\n";
}

// The second copy isn't printed by PrintCandidate, since its counts cover only the bits the first
// leaves unexplained and would read wrongly as a share of all decided bits.
void PrintMix(std::ostream& out, const registry::CopyMix& mix) {
    const std::string& a = mix.first.record.recipient;
    const std::string& b = mix.second.record.recipient;
    PrintCandidate(out, mix.first);
    out << "    " << Copy(mix.second.record) << ": agrees with " << mix.second.agreeing << " of the "
        << mix.second.decided << " bits copy #" << mix.first.record.id << " leaves unexplained; chance "
        << ChanceInWords(mix.second.chance) << "\n";
    // The total is added up from its three parts: 10, 6 and 2 groups are printed as 18.
    const int differing = mix.firstGroups + mix.secondGroups + mix.undecidedGroups;
    out << "    where their bits differ (" << differing << " groups): " << mix.firstGroups << " read as " << a << "'s, "
        << mix.secondGroups << " as " << b << "'s, " << mix.undecidedGroups << " decide nothing; nearer half "
        << mix.nearer[0] << "/" << mix.nearer[1] << "/" << mix.nearer[2] << ", farther half " << mix.farther[0] << "/"
        << mix.farther[1] << "/" << mix.farther[2];
    // Rounded to a whole percent, so a share of 0.684 prints as 68%.
    if (mix.firstShare) out << "; " << std::lround(*mix.firstShare * 100) << "% of their votes go " << a << "'s way";
    out << "\n    where their bits agree, the model reads as both; chance " << ChanceInWords(mix.chance) << "\n";
}

}  // namespace

void PrintTraceText(std::ostream& out, const TracedModel& model) {
    out << model.path << ": " << VerdictInWords(model) << "\n";
    const registry::Trace& trace = model.trace;
    if (trace.identical) {
        // The digest is present whenever a copy is identical, because Prepare finds such copies by
        // it.
        out << "    " << Copy(*trace.identical) << ": the SHA-256 of the marked file, " << *model.sha256 << "\n";
        return;
    }
    // A mix replaces the candidate list, as PrintMix already shows both copies.
    if (trace.mix) return PrintMix(out, *trace.mix);
    // The best two: the one named, and how far behind the next one is.
    for (std::size_t i = 0; i < trace.candidates.size() && i < 2; ++i) PrintCandidate(out, trace.candidates[i]);
}

}  // namespace meshmark::cli
