#include "marking/moving_rotations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <random>

#include "common/constants.h"
#include "detect/face_grouping.h"
#include "marking/rotation_choice.h"

namespace meshmark {
namespace {

constexpr int kSlots = kGroupCount * kFacesPerGroup;
// Worst case, whatever the mesh: O(E log E) for the sweeps and the first
// ranking, E the options of all the tables, then at most kSearchWork units of
// work in the search, a unit being a position that a move passes or a walk
// along a run of equal distances visits (kMoveWork for each move itself, and
// the positions a step looks through); about a second. Patience only ends the
// search sooner.
constexpr std::uint64_t kSearchWork = 600000000;
// What moving an entry costs beyond the positions it passes: finding its old
// and new places and recounting its groups, in positions' worth of work.
constexpr std::uint64_t kMoveWork = 32;
constexpr std::size_t kPatience = 20000;  // steps without a better total
constexpr std::size_t kTenure = 7;
// How far beyond a short group the search looks for polygons to bring in.
constexpr int kWindow = kFacesPerGroup;

constexpr auto Nearer = NearerDistance;
constexpr auto Same = SameDistance;

struct Seen {
    int point;
    int entry;
};

class MovingSearch {
public:
    MovingSearch(const std::string& coded, const std::vector<PointOptions>& tables) : coded_(coded), tables_(tables) {
        for (const PointOptions& t : tables) polygons_.insert(polygons_.end(), t.polygons.begin(), t.polygons.end());
        std::sort(polygons_.begin(), polygons_.end());
        polygons_.erase(std::unique(polygons_.begin(), polygons_.end()), polygons_.end());
        const std::size_t count = polygons_.size();
        optionCount_.assign(count, 1);
        std::vector<std::uint32_t> seenCount(count + 1, 0);
        entryPolygon_.resize(tables.size());
        for (std::size_t m = 0; m < tables.size(); ++m) {
            const PointOptions& t = tables[m];
            entryPolygon_[m].resize(t.Entries());
            for (std::size_t e = 0; e < t.Entries(); ++e) {
                const auto p = static_cast<int>(std::lower_bound(polygons_.begin(), polygons_.end(), t.polygons[e]) -
                                                polygons_.begin());
                entryPolygon_[m][e] = p;
                optionCount_[static_cast<std::size_t>(p)] = t.Options(e);
                ++seenCount[static_cast<std::size_t>(p) + 1];
            }
        }
        for (std::size_t p = 0; p < count; ++p) seenCount[p + 1] += seenCount[p];
        seenFirst_ = seenCount;
        seen_.resize(seenFirst_.back());
        for (std::size_t m = 0; m < tables.size(); ++m) {
            for (std::size_t e = 0; e < entryPolygon_[m].size(); ++e) {
                const auto p = static_cast<std::size_t>(entryPolygon_[m][e]);
                seen_[seenCount[p]++] = {static_cast<int>(m), static_cast<int>(e)};
            }
        }
        lo_.resize(kGroupCount);
        hi_.resize(kGroupCount);
        for (int g = 0; g < kGroupCount; ++g) {
            AcceptedOnes(coded[static_cast<std::size_t>(g)], kFacesPerGroup, lo_[g], hi_[g]);
        }
        choice_.assign(count, 0);
        around_.resize(tables.size());
    }

    MovingPlan Run() {
        MovingPlan plan;
        plan.polygons = polygons_;
        for (std::size_t m = 0; m < tables_.size(); ++m) {
            const bool tooFew = tables_[m].Entries() < static_cast<std::size_t>(kSlots);
            if (tooFew || Hopeless(static_cast<int>(m))) plan.hopelessPoints.push_back(static_cast<int>(m));
        }
        if (!plan.hopelessPoints.empty()) return plan;

        std::vector<std::uint8_t> locked(polygons_.size(), 0), banned(polygons_.size(), 0);
        for (std::size_t m = 0; m < tables_.size(); ++m) Sweep(static_cast<int>(m), locked, banned);
        RankAll();
        plan.searched = total_ > 0;
        if (total_ > 0) Search();

        plan.found = total_ == 0;
        plan.options = choice_;
        if (!plan.found) {
            plan.shortGroups = violated_;
            std::sort(plan.shortGroups.begin(), plan.shortGroups.end());
            return plan;
        }
        plan.smallestMargin = std::numeric_limits<int>::max();
        std::vector<int> groupedAround(polygons_.size(), 0);
        for (std::size_t m = 0; m < tables_.size(); ++m) {
            const Around& a = around_[m];
            for (int g = 0; g < kGroupCount; ++g) {
                const char wanted = coded_[static_cast<std::size_t>(g)];
                if (wanted != '0') plan.smallestMargin = std::min(plan.smallestMargin, a.minOnes[g] - lo_[g]);
                if (wanted != '1') plan.smallestMargin = std::min(plan.smallestMargin, hi_[g] - a.maxOnes[g]);
            }
            for (int s = 0; s < kSlots; ++s) ++groupedAround[static_cast<std::size_t>(Polygon(m, a.order[s]))];
        }
        for (std::size_t p = 0; p < polygons_.size(); ++p) {
            plan.sharedPolygons += groupedAround[p] > 1;
            plan.fixedPolygons += groupedAround[p] > 0 && optionCount_[p] < 2;
        }
        return plan;
    }

private:
    struct Around {
        // Per position, nearest first (equal distances by entry): the entry,
        // its distance and its vote, side by side for the searches.
        std::vector<int> order;
        std::vector<double> distance;
        std::vector<std::uint8_t> one;
        std::vector<int> ones;   // per group: the '1' votes of the entries in its slots
        std::vector<std::uint8_t> tiedBelow;  // per boundary b, 1 to kGroupCount: equal distances across it
        std::vector<int> minOnes, maxOnes, shortfall;  // per group, over the ways ties may fall
    };

    int Polygon(std::size_t m, int e) const { return entryPolygon_[m][static_cast<std::size_t>(e)]; }

    std::uint32_t Option(std::size_t m, int e, int option) const {
        return tables_[m].first[static_cast<std::size_t>(e)] + static_cast<std::uint32_t>(option);
    }
    double DistanceOf(std::size_t m, int e, int option) const { return tables_[m].distances[Option(m, e, option)]; }
    bool OneOf(std::size_t m, int e, int option) const { return tables_[m].votes[Option(m, e, option)] == '1'; }
    int ChoiceOf(std::size_t m, int e) const { return choice_[static_cast<std::size_t>(Polygon(m, e))]; }
    double Distance(std::size_t m, int e) const { return DistanceOf(m, e, ChoiceOf(m, e)); }
    bool One(std::size_t m, int e) const { return OneOf(m, e, ChoiceOf(m, e)); }

    // The order of every point's list: by distance, equal ones by entry.
    static bool Before(double da, int ea, double db, int eb) { return Nearer(da, db) || (Same(da, db) && ea < eb); }

    // Whether the table has too few polygons able to vote as the groups need
    // in all, whichever of them come into the groups.
    bool Hopeless(int m) const {
        const PointOptions& t = tables_[static_cast<std::size_t>(m)];
        int canOne = 0, canZero = 0, needOnes = 0, needZeros = 0;
        for (std::size_t e = 0; e < t.Entries(); ++e) {
            bool one = false, zero = false;
            for (int o = 0; o < t.Options(e); ++o) {
                (OneOf(static_cast<std::size_t>(m), static_cast<int>(e), o) ? one : zero) = true;
            }
            canOne += one;
            canZero += zero;
        }
        for (int g = 0; g < kGroupCount; ++g) {
            needOnes += lo_[g];
            needZeros += kFacesPerGroup - hi_[g];
        }
        return canOne < needOnes || canZero < needZeros;
    }

    // Fills the slots around point m ring by ring outward. A polygon placed
    // around an earlier point keeps its rotation (`locked`); one that lies
    // beyond an earlier point's groups may take only rotations that keep it
    // there (`banned` holds the others). Each slot takes, among the rotations
    // no nearer than the last slot's, the nearest one that votes as the slot's
    // group wants, but never one beyond the farthest rotation of a polygon not
    // yet placed, which would leave that polygon no place. O(E log E).
    void Sweep(int point, std::vector<std::uint8_t>& locked, std::vector<std::uint8_t>& banned) {
        const auto m = static_cast<std::size_t>(point);
        const PointOptions& t = tables_[m];
        const int n = static_cast<int>(t.Entries());
        struct Event {
            double distance;
            int entry, option;
        };
        std::vector<Event> events[2];
        std::vector<double> latest(static_cast<std::size_t>(n));
        auto usable = [&](int e, int o) {
            const auto p = static_cast<std::size_t>(Polygon(m, e));
            return locked[p] ? o == choice_[p] : (banned[p] >> o & 1u) == 0;
        };
        for (int e = 0; e < n; ++e) {
            bool any = false;
            for (int o = 0; o < t.Options(static_cast<std::size_t>(e)); ++o) {
                if (!usable(e, o)) continue;
                const double d = DistanceOf(m, e, o);
                events[OneOf(m, e, o)].push_back({d, e, o});
                if (!any || Nearer(latest[static_cast<std::size_t>(e)], d)) latest[static_cast<std::size_t>(e)] = d;
                any = true;
            }
        }
        for (auto& list : events) {
            std::sort(list.begin(), list.end(), [](const Event& a, const Event& b) {
                return Before(a.distance, a.entry, b.distance, b.entry) ||
                       (a.entry == b.entry && Same(a.distance, b.distance) && a.option < b.option);
            });
        }
        auto later = [&](int a, int b) {
            return Before(latest[static_cast<std::size_t>(b)], b, latest[static_cast<std::size_t>(a)], a);
        };
        std::priority_queue<int, std::vector<int>, decltype(later)> deadlines(later);
        for (int e = 0; e < n; ++e) deadlines.push(e);

        std::vector<std::uint8_t> placed(static_cast<std::size_t>(n), 0);
        std::size_t next[2] = {0, 0};
        double frontier = 0.0;
        bool started = false;
        for (int slot = 0; slot < kSlots; ++slot) {
            while (placed[static_cast<std::size_t>(deadlines.top())]) deadlines.pop();
            const double bound = latest[static_cast<std::size_t>(deadlines.top())];
            char want = coded_[static_cast<std::size_t>(slot / kFacesPerGroup)];
            if (want == 'X') want = slot % 2 == 0 ? '0' : '1';
            auto live = [&](int vote) -> const Event* {
                const std::vector<Event>& list = events[vote];
                std::size_t& i = next[vote];
                while (i < list.size() && (placed[static_cast<std::size_t>(list[i].entry)] ||
                                           (started && Nearer(list[i].distance, frontier)))) {
                    ++i;
                }
                return i < list.size() && !Nearer(bound, list[i].distance) ? &list[i] : nullptr;
            };
            const Event* pick = live(want == '1');
            if (pick == nullptr) pick = live(want != '1');
            // The polygon whose farthest rotation is `bound` has that rotation
            // left, so one of the lists offers it (or something nearer).
            const int e = pick != nullptr ? pick->entry : deadlines.top();
            const auto p = static_cast<std::size_t>(Polygon(m, e));
            if (pick != nullptr) {
                choice_[p] = pick->option;
            } else {
                for (int o = 0; o < t.Options(static_cast<std::size_t>(e)); ++o) {
                    if (usable(e, o) && Same(DistanceOf(m, e, o), bound)) choice_[p] = o;
                }
            }
            locked[p] = 1;
            placed[static_cast<std::size_t>(e)] = 1;
            frontier = DistanceOf(m, e, choice_[p]);
            started = true;
        }
        // The rest stay beyond the last slot, in the rotation they have where
        // it is beyond, and keep only rotations beyond it for later points.
        for (int e = 0; e < n; ++e) {
            const auto p = static_cast<std::size_t>(Polygon(m, e));
            if (placed[static_cast<std::size_t>(e)] || locked[p]) continue;
            auto beyond = [&](int o) { return usable(e, o) && Nearer(frontier, DistanceOf(m, e, o)); };
            if (!beyond(choice_[p])) {
                int chosen = -1;
                for (int o = 0; o < t.Options(static_cast<std::size_t>(e)) && chosen < 0; ++o) {
                    if (beyond(o)) chosen = o;
                }
                if (chosen < 0) {  // only rotations at the last slot's distance: a tie there
                    for (int o = 0; o < t.Options(static_cast<std::size_t>(e)); ++o) {
                        if (usable(e, o) && Same(DistanceOf(m, e, o), latest[static_cast<std::size_t>(e)])) chosen = o;
                    }
                }
                choice_[p] = chosen;
            }
            const bool anyBeyond = beyond(choice_[p]);
            for (int o = 0; o < t.Options(static_cast<std::size_t>(e)); ++o) {
                const double d = DistanceOf(m, e, o);
                const bool keep = anyBeyond ? Nearer(frontier, d) : !Nearer(d, frontier);
                if (!keep) banned[p] |= static_cast<std::uint8_t>(1u << o);
            }
        }
    }

    static int GroupOf(int position) { return position / kFacesPerGroup; }  // kGroupCount and on: beyond the groups

    void RankAll() {
        violated_.clear();
        violatedAt_.assign(tables_.size() * kGroupCount, -1);
        total_ = 0;
        for (std::size_t m = 0; m < tables_.size(); ++m) {
            Around& a = around_[m];
            a.order.resize(tables_[m].Entries());
            for (std::size_t e = 0; e < a.order.size(); ++e) a.order[e] = static_cast<int>(e);
            std::sort(a.order.begin(), a.order.end(),
                      [&](int x, int y) { return Before(Distance(m, x), x, Distance(m, y), y); });
            const std::size_t n = a.order.size();
            a.distance.resize(n);
            a.one.resize(n);
            for (std::size_t q = 0; q < n; ++q) {
                const int e = a.order[q];
                a.distance[q] = Distance(m, e);
                a.one[q] = One(m, e);
            }
            a.ones.assign(kGroupCount, 0);
            for (int q = 0; q < kSlots; ++q) {
                a.ones[static_cast<std::size_t>(GroupOf(q))] += a.one[static_cast<std::size_t>(q)];
            }
            a.tiedBelow.assign(kGroupCount + 1, 0);
            for (int b = 1; b <= kGroupCount; ++b) CheckTie(m, b);
            a.minOnes.assign(kGroupCount, 0);
            a.maxOnes.assign(kGroupCount, 0);
            a.shortfall.assign(kGroupCount, 0);
            for (int g = 0; g < kGroupCount; ++g) Refresh(m, g);
        }
    }

    double DistanceAt(std::size_t m, int position) const {
        return around_[m].distance[static_cast<std::size_t>(position)];
    }
    int OneAt(std::size_t m, int position) const { return around_[m].one[static_cast<std::size_t>(position)]; }

    // Whether a run of equal distances crosses boundary b, below group b.
    void CheckTie(std::size_t m, int b) {
        Around& a = around_[m];
        const int q = b * kFacesPerGroup;
        a.tiedBelow[static_cast<std::size_t>(b)] =
            q < static_cast<int>(a.order.size()) && Same(DistanceAt(m, q - 1), DistanceAt(m, q));
    }

    // Group g's worst cases: its own votes, or, where a run of equal
    // distances crosses one of its ends, the worst over the ways the run may
    // fill its slots.
    void Refresh(std::size_t m, int g) {
        Around& a = around_[m];
        const auto gi = static_cast<std::size_t>(g);
        if ((g > 0 && a.tiedBelow[gi]) || a.tiedBelow[gi + 1]) {
            Recount(m, g);
        } else {
            a.minOnes[gi] = a.maxOnes[gi] = a.ones[gi];
        }
        const int now = std::max(0, lo_[g] - a.minOnes[gi]) + std::max(0, a.maxOnes[gi] - hi_[g]);
        const int id = static_cast<int>(m) * kGroupCount + g;
        const auto i = static_cast<std::size_t>(id);
        total_ += now - a.shortfall[gi];
        a.shortfall[gi] = now;
        if (now > 0 && violatedAt_[i] < 0) {
            violatedAt_[i] = static_cast<int>(violated_.size());
            violated_.push_back(id);
        } else if (now == 0 && violatedAt_[i] >= 0) {
            const int last = violated_.back();
            violated_[static_cast<std::size_t>(violatedAt_[i])] = last;
            violatedAt_[static_cast<std::size_t>(last)] = violatedAt_[i];
            violated_.pop_back();
            violatedAt_[i] = -1;
        }
    }

    // The worst cases of group g over the ways a run of equal distances
    // across its ends may fill its slots, walking the runs.
    void Recount(std::size_t m, int g) {
        Around& a = around_[m];
        const int n = static_cast<int>(a.order.size());
        const int start = g * kFacesPerGroup, end = start + kFacesPerGroup;
        int runStart = start;
        const double first = DistanceAt(m, start);
        while (runStart > 0 && Same(DistanceAt(m, runStart - 1), first)) --runStart;
        int fewest = 0, most = 0;
        int at = runStart;
        while (at < end) {
            const int from = std::max(at, start);
            const double d = DistanceAt(m, at);
            int ones = 0, runEnd = at;
            while (runEnd < n && Same(DistanceAt(m, runEnd), d)) {
                ones += OneAt(m, runEnd);
                ++runEnd;
            }
            const int size = runEnd - at, inside = std::min(runEnd, end) - from;
            fewest += std::max(0, inside - (size - ones));
            most += std::min(inside, ones);
            work_ += static_cast<std::uint64_t>(size);
            at = runEnd;
        }
        a.minOnes[static_cast<std::size_t>(g)] = fewest;
        a.maxOnes[static_cast<std::size_t>(g)] = most;
    }

    // Point m's order has changed: the entry at position `from`, voting
    // `wasOne`, now lies at `to` and votes `isOne`; the entries between moved
    // by one place, and those that crossed a group boundary took their vote
    // along. Updates the groups' counts, the ties at the boundaries passed,
    // and the groups whose runs of equal distances the change touches.
    void Moved(std::size_t m, int from, int to, bool wasOne, bool isOne) {
        Around& a = around_[m];
        const int n = static_cast<int>(a.order.size());
        auto onesAt = [&](int g, int change) {
            if (g < kGroupCount) a.ones[static_cast<std::size_t>(g)] += change;
        };
        if (to > from) {  // the entry at 30k - 1 came from group k
            for (int k = GroupOf(from) + 1; k <= kGroupCount && k * kFacesPerGroup <= to; ++k) {
                const int one = OneAt(m, k * kFacesPerGroup - 1);
                onesAt(k, -one);
                onesAt(k - 1, one);
            }
        } else if (to < from) {  // the entry at 30k came from group k - 1
            for (int k = GroupOf(to) + 1; k <= kGroupCount && k * kFacesPerGroup <= from; ++k) {
                const int one = OneAt(m, k * kFacesPerGroup);
                onesAt(k - 1, -one);
                onesAt(k, one);
            }
        }
        onesAt(GroupOf(from), -static_cast<int>(wasOne));
        onesAt(GroupOf(to), static_cast<int>(isOne));

        int lo = std::min(from, to), hi = std::max(from, to);
        work_ += kMoveWork + static_cast<std::uint64_t>(hi - lo);
        for (int b = std::max(1, (lo + kFacesPerGroup - 1) / kFacesPerGroup);
             b <= kGroupCount && b * kFacesPerGroup <= hi + 1; ++b) {
            CheckTie(m, b);
        }
        // The runs the change touches, its old neighbours' included; beyond
        // the slots, only a run that reaches back into them.
        lo = std::max(0, lo - 1);
        hi = std::min(n - 1, hi + 1);
        if (lo >= kSlots) {
            if (!Same(DistanceAt(m, lo), DistanceAt(m, kSlots - 1))) return;
            lo = kSlots - 1;
        }
        const int walkedFrom = lo, walkedTo = hi;
        while (lo > 0 && Same(DistanceAt(m, lo - 1), DistanceAt(m, lo))) --lo;
        while (hi + 1 < n && hi < kSlots && Same(DistanceAt(m, hi + 1), DistanceAt(m, hi))) ++hi;
        work_ += static_cast<std::uint64_t>(walkedFrom - lo + hi - walkedTo);
        const int last = std::min(GroupOf(hi), kGroupCount - 1);
        for (int g = GroupOf(lo); g <= last; ++g) Refresh(m, g);
    }

    // Turns polygon p to `option`, moving it in the order of every point that
    // sees it.
    void Apply(int p, int option) {
        const auto pp = static_cast<std::size_t>(p);
        const int old = choice_[pp];
        if (old == option) return;
        choice_[pp] = option;
        for (std::uint32_t s = seenFirst_[pp]; s < seenFirst_[pp + 1]; ++s) {
            const Seen& seen = seen_[s];
            const auto m = static_cast<std::size_t>(seen.point);
            Around& a = around_[m];
            const int e = seen.entry;
            const int i = PositionOf(a, DistanceOf(m, e, old), e);
            const double d = DistanceOf(m, e, option);
            const bool one = OneOf(m, e, option);
            // The place among the others, found by distance, then entry.
            auto before = [&](int q) {
                const auto at = static_cast<std::size_t>(q);
                return Before(a.distance[at], a.order[at], d, e);
            };
            int lo = 0, hi = static_cast<int>(a.order.size()) - 1;  // the others' positions, i left out
            int j = i;
            if (i > 0 && !before(i - 1)) {
                hi = i - 1;
                while (lo < hi) {
                    const int mid = lo + (hi - lo) / 2;
                    if (before(mid)) lo = mid + 1; else hi = mid;
                }
                j = lo;
            } else if (i + 1 < static_cast<int>(a.order.size()) && before(i + 1)) {
                lo = i + 1;
                while (lo < hi) {
                    const int mid = lo + (hi - lo + 1) / 2;
                    if (before(mid)) lo = mid; else hi = mid - 1;
                }
                j = lo;
            }
            Shift(a, i, j);
            a.distance[static_cast<std::size_t>(j)] = d;
            a.one[static_cast<std::size_t>(j)] = one;
            Moved(m, i, j, OneOf(m, e, old), one);
        }
    }

    // Moves the entry at position i to position j, the ones between by one place.
    static void Shift(Around& a, int i, int j) {
        auto rotate = [&](auto& values) {
            const auto base = values.begin();
            if (j < i) std::rotate(base + j, base + i, base + i + 1);
            if (j > i) std::rotate(base + i, base + i + 1, base + j + 1);
        };
        rotate(a.order);
        rotate(a.distance);
        rotate(a.one);
    }

    // Where entry e, at distance d, lies in the order.
    static int PositionOf(const Around& a, double d, int e) {
        int lo = 0, hi = static_cast<int>(a.order.size()) - 1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (Before(a.distance[static_cast<std::size_t>(mid)], a.order[static_cast<std::size_t>(mid)], d, e)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // A tabu search over single rotations, as ChooseRotations' but with every
    // move re-ranking the polygon around each point that sees it: take a group
    // that falls short; among the rotations of the polygons in and beside it
    // that would vote its way there (or take a wrong vote out of it), pick the
    // one that leaves the least shortfall over all groups, now and then a
    // random one. Stops when nothing is short, after kSearchWork, or when
    // kPatience steps bring nothing better; the best choice seen is kept.
    void Search() {
        std::mt19937 random(20240607u);
        std::vector<std::size_t> movedAt(polygons_.size(), 0);
        std::vector<int> best = choice_;
        long bestTotal = total_;
        std::size_t improvedAt = 0;
        struct Move {
            int polygon, option;
        };
        std::vector<Move> moves;
        for (std::size_t step = 1; total_ > 0 && work_ < kSearchWork && step - improvedAt <= kPatience; ++step) {
            const int id = violated_[random() % violated_.size()];
            const auto m = static_cast<std::size_t>(id / kGroupCount);
            const int g = id % kGroupCount;
            const Around& a = around_[m];
            const bool wantOnes = a.minOnes[g] < lo_[g];
            const int start = g * kFacesPerGroup, end = start + kFacesPerGroup;
            const int from = std::max(0, start - kWindow);
            const int to = std::min(static_cast<int>(a.order.size()), end + kWindow);
            work_ += static_cast<std::uint64_t>(to - from);
            moves.clear();
            for (int at = from; at < to; ++at) {
                const int e = a.order[static_cast<std::size_t>(at)];
                const int p = Polygon(m, e);
                const int now = choice_[static_cast<std::size_t>(p)];
                const bool wrongInside = at >= start && at < end && One(m, e) != wantOnes;
                for (int o = 0; o < optionCount_[static_cast<std::size_t>(p)]; ++o) {
                    if (o != now && (OneOf(m, e, o) == wantOnes || wrongInside)) moves.push_back({p, o});
                }
            }
            if (moves.empty()) continue;

            Move chosen = moves[random() % moves.size()];
            if (random() % 10 != 0) {
                long bestAfter = std::numeric_limits<long>::max();
                int ties = 0;
                const long before = total_;
                // From a random place on, and the first that lowers the
                // total is taken: improvements are common, and each trial
                // re-ranks the polygon around every point that sees it.
                const auto first = static_cast<std::ptrdiff_t>(random() % moves.size());
                std::rotate(moves.begin(), moves.begin() + first, moves.end());
                for (const Move& move : moves) {
                    const int old = choice_[static_cast<std::size_t>(move.polygon)];
                    Apply(move.polygon, move.option);
                    const long after = total_;
                    Apply(move.polygon, old);
                    const std::size_t moved = movedAt[static_cast<std::size_t>(move.polygon)];
                    const bool tabu = moved != 0 && step - moved < kTenure;
                    if (tabu && after >= bestTotal) continue;
                    if (after < bestAfter) {
                        bestAfter = after;
                        chosen = move;
                        ties = 1;
                        if (after < before) break;
                    } else if (after == bestAfter && random() % static_cast<unsigned>(++ties) == 0) {
                        chosen = move;
                    }
                }
            }
            Apply(chosen.polygon, chosen.option);
            movedAt[static_cast<std::size_t>(chosen.polygon)] = step;
            if (total_ < bestTotal) {
                improvedAt = step;
                bestTotal = total_;
                best = choice_;
            }
        }
        if (total_ > bestTotal) {
            choice_ = best;
            RankAll();
        }
    }

    const std::string& coded_;
    const std::vector<PointOptions>& tables_;
    std::vector<std::int64_t> polygons_;             // problem polygon -> mesh polygon
    std::vector<int> optionCount_;                   // per problem polygon
    std::vector<std::vector<int>> entryPolygon_;     // per point, per entry: problem polygon
    std::vector<std::uint32_t> seenFirst_;           // per problem polygon: its entries in seen_
    std::vector<Seen> seen_;
    std::vector<int> lo_, hi_;                       // accepted '1' counts per group

    std::vector<int> choice_;
    std::vector<Around> around_;
    std::vector<int> violated_, violatedAt_;         // over point * kGroupCount + group
    long total_ = 0;
    std::uint64_t work_ = 0;
};

}  // namespace

MovingPlan ChooseMovingRotations(const std::string& coded, const std::vector<PointOptions>& points) {
    return MovingSearch(coded, points).Run();
}

}  // namespace meshmark
