/*
 * Puts a traced model into a sentence, a word and an exit status. VerdictInWords, OutcomeName and
 * StatusOfTrace each ask the same questions in the same order: registry failure, identical file,
 * no reading, a result code that is neither positive nor negative, and last the outcome of the
 * match. The later steps dereference the code without a test because the earlier ones have
 * returned, so a change of order in one function must keep that and be made in all three.
 */
#include "tools/meshmark/trace_report.h"

#include <cstdio>

#include "analysis/result_meaning.h"
#include "entry/extract_watermark.h"
#include "tools/meshmark/exit_status.h"

namespace meshmark::cli {
namespace {

using registry::CopyState;
using registry::Record;
using registry::TraceOutcome;

// "issued to Alice on 2026-11-02", or for a copy whose marking never
// recorded its file, "reserved for Alice on 2026-11-02 (never completed)".
std::string IssuedTo(const Record& record) {
    // Takes the date from the front of the recorded time, which must therefore begin with year,
    // month and day in ten characters.
    const std::string day = record.time.substr(0, 10);
    return record.state == CopyState::Issued ? "issued to " + record.recipient + " on " + day
                                             : "reserved for " + record.recipient + " on " + day +
                                                   " (its marking never completed)";
}

// An identical copy has no code either, because it was never read, so it has to be excluded here.
bool Unreadable(const TracedModel& model) { return !model.read.code && model.trace.outcome != TraceOutcome::Identical; }

}  // namespace

std::string ChanceInWords(double chance) {
    char text[32];
    // Below 0.001 one digit and an exponent are enough, from there on two significant digits:
    // 3.2e-21 gives "3e-21" and 0.384 gives "0.38".
    std::snprintf(text, sizeof text, chance < 1e-3 ? "%.0e" : "%.2g", chance);
    return text;
}

std::string VerdictInWords(const TracedModel& model) {
    if (!model.registryFailure.empty()) return "the registry failed: " + model.registryFailure;
    const registry::Trace& trace = model.trace;
    if (trace.outcome == TraceOutcome::Identical) {
        return IssuedTo(*trace.identical) + ", model " + trace.identical->model.fileName +
               ": certain (the very file issued)";
    }
    if (Unreadable(model)) return "not read: " + model.read.failure;
    // The code is present here: a model without one has returned above, as identical or as not
    // read.
    const int code = *model.read.code;
    if (code != kResultPositive && code != kResultNegative) {
        // The child's own account of the file is preferred; the general meaning of the code serves
        // when it gave none.
        return "unreadable: " + (model.read.problem.empty() ? MeaningOfResult(code) : model.read.problem);
    }
    const auto& top = trace.candidates;
    switch (trace.outcome) {
        // Already answered above; the case is listed so that the switch names every outcome.
        case TraceOutcome::Identical: break;
        case TraceOutcome::Copy:
            // Copy and Possible need at least one candidate in the list and Tie needs two, as they
            // are indexed without a check.
            return IssuedTo(top[0].record) + ", model " + top[0].record.model.fileName + ": certain";
        case TraceOutcome::Mix: {
            const std::string both = "a mix of two copies: " + IssuedTo(trace.mix->first.record) + " and " +
                                     IssuedTo(trace.mix->second.record) + ", model " +
                                     trace.mix->first.record.model.fileName;
            if (trace.mix->confident) return both;
            // The chance shown is that of the simpler explanation, a single copy, so a small
            // number speaks for the mix.
            return "perhaps " + both + ": not certain (a copy of one of them alone agrees as well with a chance of " +
                   ChanceInWords(trace.mix->chance) + ")";
        }
        case TraceOutcome::Tie:
            return "two recipients agree equally: a mix of their copies? (" + IssuedTo(top[0].record) + "; " +
                   IssuedTo(top[1].record) + ")";
        case TraceOutcome::Possible:
            return "perhaps " + IssuedTo(top[0].record) + ", model " + top[0].record.model.fileName +
                   ": not certain (an unrelated model agrees as well with a chance of " + ChanceInWords(top[0].chance) +
                   ")";
        case TraceOutcome::NoMatch: break;
    }
    return model.registryEmpty ? "no copy in the registry matches (it holds none)" : "no copy in the registry matches";
}

// RunTrace counts models by these words and SummaryLine adds them up by name, so a new word must
// be added there or its models drop out of the total.
std::string OutcomeName(const TracedModel& model) {
    if (!model.registryFailure.empty()) return "failed";
    if (model.trace.outcome == TraceOutcome::Identical) return "identical";
    // "failed" covers a registry or a process that didn't work, "unreadable" a file that was
    // examined and can't be read.
    if (Unreadable(model)) return "failed";
    if (*model.read.code != kResultPositive && *model.read.code != kResultNegative) return "unreadable";
    switch (model.trace.outcome) {
        case TraceOutcome::Identical: return "identical";
        case TraceOutcome::Copy: return "copy";
        case TraceOutcome::Mix: return "mix";
        case TraceOutcome::Tie: return "tie";
        case TraceOutcome::Possible: return "possible";
        case TraceOutcome::NoMatch: break;
    }
    return "none";
}

int StatusOfTrace(const TracedModel& model) {
    if (!model.registryFailure.empty()) return kExitRegistry;
    if (model.trace.outcome == TraceOutcome::Identical) return kExitOk;
    if (Unreadable(model)) return kExitInternal;
    const int code = *model.read.code;
    // The model's own trouble decides the status before any match is looked at.
    if (code != kResultPositive && code != kResultNegative) return StatusOfResult(code);
    switch (model.trace.outcome) {
        case TraceOutcome::Identical:
        case TraceOutcome::Copy:
        case TraceOutcome::Tie: return kExitOk;
        // A possible mix is traced when one of its copies alone is certain.
        case TraceOutcome::Mix:
            // The candidate list is consulted only when the mix isn't confident, and must then
            // hold at least one entry.
            return model.trace.mix->confident || model.trace.candidates.front().confident ? kExitOk : kExitRejected;
        case TraceOutcome::Possible:
        case TraceOutcome::NoMatch: break;
    }
    return kExitRejected;
}

}  // namespace meshmark::cli
