#include "registry/tracing.h"

#include <algorithm>
#include <map>

#include "common/constants.h"
#include "decode/hamming.h"
#include "registry/registry.h"

namespace meshmark::registry {
namespace {

// Readings that read alike (on triangles "reversed" and "turned by one"
// always do) are matched once, under both names.
struct DistinctReading {
    std::string name;
    const ModelReading* reading;
    Reading parsed;
};

std::vector<DistinctReading> Distinct(const std::vector<ModelReading>& readings) {
    std::vector<DistinctReading> distinct;
    for (const ModelReading& reading : readings) {
        const std::optional<Reading> parsed = Reading::Parse(reading.bits);
        if (!parsed || parsed->DecidedCount() == 0) continue;
        const auto same = std::find_if(distinct.begin(), distinct.end(),
                                       [&](const DistinctReading& d) { return d.reading->bits == reading.bits; });
        if (same != distinct.end()) {
            same->name += " or " + reading.permutation;
        } else {
            distinct.push_back({reading.permutation, &reading, *parsed});
        }
    }
    return distinct;
}

TraceCandidate Ranked(const Candidate& candidate, const std::string& reading, int readings) {
    TraceCandidate ranked;
    ranked.record = candidate.record;
    ranked.reading = reading;
    ranked.agreeing = candidate.agreeing;
    ranked.decided = candidate.decided;
    ranked.chance = ChanceOfAgreement(candidate.agreeing, candidate.decided, candidate.records * readings);
    ranked.confident = ranked.chance <= kConfidentChance;
    return ranked;
}

bool Better(const TraceCandidate& a, const TraceCandidate& b) {
    if (a.chance != b.chance) return a.chance < b.chance;
    if (a.agreeing != b.agreeing) return a.agreeing > b.agreeing;
    return a.record.id < b.record.id;
}

// What the first copy leaves unexplained, as a reading of the copy the rest
// of the faces came from: where the model reads other than the first copy
// (the other bit, or nothing, as groups whose faces disagree vote), the
// other copy's bit is the first's complement; elsewhere it is unknown.
std::optional<Reading> Unexplained(const std::string& bits, const Payload& first) {
    const std::string firstBits = first.Bits();
    std::string other(bits.size(), 'X');
    bool any = false;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == firstBits[i]) continue;
        other[i] = firstBits[i] == '0' ? '1' : '0';
        any = true;
    }
    return any ? Reading::Parse(other) : std::nullopt;
}

CopyMix Describe(const TraceCandidate& first, const TraceCandidate& second, const ModelReading& reading) {
    // Groups are numbered nearest the reference point first.
    static const std::vector<int> groups = DataPositions();
    CopyMix mix;
    mix.first = first;
    mix.second = second;
    const std::string a = first.record.bits.Bits(), b = second.record.bits.Bits();
    long firstVotes = 0, allVotes = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) {
            ++mix.shared;
            continue;
        }
        const int kind = reading.bits[i] == a[i] ? 0 : reading.bits[i] == b[i] ? 1 : 2;
        (kind == 0 ? mix.firstGroups : kind == 1 ? mix.secondGroups : mix.undecidedGroups)++;
        (groups[i] < kGroupCount / 2 ? mix.nearer : mix.farther)[static_cast<std::size_t>(kind)]++;
        if (reading.votes.size() == a.size()) {
            const std::array<int, 2>& votes = reading.votes[i];
            firstVotes += votes[a[i] == '1' ? 1 : 0];
            allVotes += votes[0] + votes[1];
        }
    }
    if (allVotes > 0) mix.firstShare = static_cast<double>(firstVotes) / static_cast<double>(allVotes);
    return mix;
}

// The chance that some copy unrelated to the model explains, as `other`
// does, the bits the model reads otherwise than `bits` (what a copy of
// those bits leaves unexplained).
double ChanceOfExplaining(const std::string& reading, const Payload& bits, const Payload& other, std::int64_t records) {
    const std::optional<Reading> rest = Unexplained(reading, bits);
    return rest ? ChanceOfAgreement(rest->Agreement(other), rest->DecidedCount(), records) : 1;
}

// The copy the rest of the faces came from: one that explains what `first`
// leaves unexplained, while `first` explains what it leaves unexplained,
// and the two together explain the bits on which they agree. A copy of one
// of them alone, however edited, leaves bits unexplained that no other copy
// explains but by chance.
std::optional<CopyMix> FindMix(Registry& registry, const TraceCandidate& first, const DistinctReading& reading,
                               int readings) {
    const std::string& bits = reading.reading->bits;
    const std::optional<Reading> rest = Unexplained(bits, first.record.bits);
    if (!rest) return std::nullopt;
    for (const Candidate& other : registry.Match(*rest, 2)) {
        if (other.record.id == first.record.id) continue;
        if (other.chance > kPossibleChance) return std::nullopt;
        const double back = ChanceOfExplaining(bits, other.record.bits, first.record.bits, other.records);
        // Where the two agree the model must read as both: any pair of copies
        // might have been the one, so the chance is over all of them.
        int agreeing = 0, decided = 0;
        const std::string a = first.record.bits.Bits(), b = other.record.bits.Bits();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i] || bits[i] == 'X') continue;
            ++decided;
            agreeing += bits[i] == a[i];
        }
        const double pairs = static_cast<double>(other.records) * static_cast<double>(other.records) * readings;
        const double together = ChanceOfAgreement(agreeing, decided, static_cast<std::int64_t>(std::min(pairs, 9e18)));
        const double chance = std::max({other.chance, back, together});
        if (chance > kPossibleChance) return std::nullopt;
        TraceCandidate second = Ranked(other, reading.name, 1);
        CopyMix mix = Describe(first, second, *reading.reading);
        mix.chance = chance;
        mix.confident = chance <= kConfidentChance;
        return mix;
    }
    return std::nullopt;
}

}  // namespace

Trace MatchReadings(Registry& registry, const std::vector<ModelReading>& readings, std::size_t limit) {
    Trace trace;
    const std::vector<DistinctReading> distinct = Distinct(readings);
    trace.readings = static_cast<int>(distinct.size());
    // Each copy under the reading that explains it best.
    std::map<std::int64_t, std::pair<TraceCandidate, const DistinctReading*>> best;
    for (const DistinctReading& reading : distinct) {
        for (const Candidate& candidate : registry.Match(reading.parsed, limit)) {
            TraceCandidate ranked = Ranked(candidate, reading.name, trace.readings);
            const auto [at, fresh] = best.emplace(ranked.record.id, std::make_pair(ranked, &reading));
            if (!fresh && Better(ranked, at->second.first)) at->second = {ranked, &reading};
        }
    }
    std::vector<std::pair<TraceCandidate, const DistinctReading*>> ranked;
    for (auto& [id, entry] : best) ranked.push_back(std::move(entry));
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return Better(a.first, b.first); });
    if (ranked.size() > limit) ranked.resize(limit);
    for (const auto& entry : ranked) trace.candidates.push_back(entry.first);
    if (trace.candidates.empty()) return trace;

    const TraceCandidate& top = trace.candidates.front();
    if (std::optional<CopyMix> mix = FindMix(registry, top, *ranked.front().second, trace.readings)) {
        trace.mix = std::move(mix);
        trace.outcome = TraceOutcome::Mix;
        return trace;
    }
    if (!top.confident) {
        trace.outcome = top.chance <= kPossibleChance ? TraceOutcome::Possible : TraceOutcome::NoMatch;
        return trace;
    }
    const bool tie = trace.candidates.size() > 1 && trace.candidates[1].confident &&
                     trace.candidates[1].agreeing == top.agreeing && trace.candidates[1].decided == top.decided;
    trace.outcome = tie ? TraceOutcome::Tie : TraceOutcome::Copy;
    return trace;
}

Trace IdenticalCopy(const Record& record) {
    Trace trace;
    trace.outcome = TraceOutcome::Identical;
    trace.identical = record;
    return trace;
}

}  // namespace meshmark::registry
