/*
 * Picks one rotation per polygon so that the number of '1' votes in each group stays inside the
 * range that decides its wanted character. The problem is first indexed by group and by tie class,
 * and groups that cannot succeed even alone end the run early. Otherwise a greedy first choice is
 * counted, and a randomised local search repairs what falls short. The rotations, vote counts,
 * shortfalls and their total describe one state: a full recount sets them up, and after that every
 * change of rotation has to go through SetRotation to keep them in step.
 */
#include "marking/rotation_choice.h"

#include <algorithm>
#include <limits>
#include <random>

#include "detect/bit_voting.h"

namespace meshmark {
namespace {

// One vote, named by polygon index and by position in that polygon's `seen` list. A polygon
// grouped around several points therefore appears as several members that turn together.
struct Member {
    int polygon;
    int seen;
};

// Keeps a reference to the problem, which must outlive the search.
class Search {
public:
    explicit Search(const RotationProblem& problem) : problem_(problem) {
        const std::size_t groupCount = problem.groups.size();
        fixed_.resize(groupCount);
        classMembers_.resize(problem.tieClasses.size());
        for (std::size_t p = 0; p < problem.polygons.size(); ++p) {
            const auto& seen = problem.polygons[p].seen;
            for (std::size_t s = 0; s < seen.size(); ++s) {
                const Member member{static_cast<int>(p), static_cast<int>(s)};
                // A group index takes precedence; without one, tieClass must be a valid index, as
                // it is used unchecked.
                if (seen[s].group >= 0) {
                    fixed_[static_cast<std::size_t>(seen[s].group)].push_back(member);
                } else {
                    classMembers_[static_cast<std::size_t>(seen[s].tieClass)].push_back(member);
                }
            }
        }
        // Turns the class-to-groups lists round, so that a group can find the classes that fill
        // its slots.
        slotsOf_.resize(groupCount);
        for (std::size_t k = 0; k < problem.tieClasses.size(); ++k) {
            for (const TieClass::Slots& slots : problem.tieClasses[k].slots) {
                slotsOf_[static_cast<std::size_t>(slots.group)].push_back({static_cast<int>(k), slots.count});
            }
        }
        lo_.resize(groupCount);
        hi_.resize(groupCount);
        for (std::size_t g = 0; g < groupCount; ++g) {
            // Rotations change how votes fall but not how many there are, so the accepted range is
            // worked out once. Five fixed members and a class filling two slots make seven votes.
            int votes = static_cast<int>(fixed_[g].size());
            for (const ClassSlots& slots : slotsOf_[g]) votes += slots.count;
            AcceptedOnes(problem.groups[g].wanted, votes, lo_[g], hi_[g]);
        }
    }

    // On unreachable groups the plan comes back without rotations. When the search gives up, the
    // plan still carries the best rotations it met, together with the groups they leave short.
    RotationPlan Run() {
        RotationPlan plan;
        plan.unreachable = UnreachableGroups();
        if (!plan.unreachable.empty()) return plan;

        ChooseFirstRotations();
        Recount();
        // Taken before the repair, so it tells that one was needed, not that it succeeded.
        plan.rebalanced = total_ > 0;
        if (total_ > 0) Rebalance();

        plan.found = total_ == 0;
        plan.rotation = rotation_;
        if (!plan.found) {
            plan.shortGroups = violated_;
            std::sort(plan.shortGroups.begin(), plan.shortGroups.end());
            return plan;
        }
        // The margin is measured from the worst case: with lo at 20 and at least 23 ones, three
        // votes are to spare. A group wanting 'X' is held to both bounds, the others to one.
        // Without groups the margin stays at the largest int.
        plan.smallestMargin = std::numeric_limits<int>::max();
        for (std::size_t g = 0; g < problem_.groups.size(); ++g) {
            const char wanted = problem_.groups[g].wanted;
            const int g32 = static_cast<int>(g);
            if (wanted != '0') plan.smallestMargin = std::min(plan.smallestMargin, MinOnes(g32) - lo_[g]);
            if (wanted != '1') plan.smallestMargin = std::min(plan.smallestMargin, hi_[g] - MaxOnes(g32));
        }
        return plan;
    }

private:
    struct ClassSlots {
        int tieClass;
        int count;
    };

    bool VotesOne(int polygon, int seen, int rotation) const {
        return problem_.polygons[static_cast<std::size_t>(polygon)].seen[static_cast<std::size_t>(seen)]
                   .votes[static_cast<std::size_t>(rotation)] == '1';
    }

    // The first entry speaks for all, so every entry of a polygon must list the same number of
    // votes. A polygon with no entries counts one rotation and stays at 0.
    int Rotations(int polygon) const {
        const auto& seen = problem_.polygons[static_cast<std::size_t>(polygon)].seen;
        return seen.empty() ? 1 : static_cast<int>(seen.front().votes.size());
    }

    bool CanVote(const Member& m, bool one) const {
        for (int r = 0; r < Rotations(m.polygon); ++r) {
            if (VotesOne(m.polygon, m.seen, r) == one) return true;
        }
        return false;
    }

    int ClassSize(int k) const { return static_cast<int>(classMembers_[static_cast<std::size_t>(k)].size()); }

    // A group on its own, every polygon free: can it decide its character?
    std::vector<int> UnreachableGroups() const {
        // Passing this test is necessary but not sufficient: it lets each vote turn freely, while
        // in the search one rotation fixes all votes of a polygon at once.
        std::vector<int> unreachable;
        std::vector<int> canOne(classMembers_.size()), mustOne(classMembers_.size());
        for (std::size_t k = 0; k < classMembers_.size(); ++k) {
            for (const Member& m : classMembers_[k]) {
                canOne[k] += CanVote(m, true);
                // Counts the members that vote '1' in every rotation.
                mustOne[k] += !CanVote(m, false);
            }
        }
        for (std::size_t g = 0; g < fixed_.size(); ++g) {
            int mostOnes = 0, fewestOnes = 0;
            for (const Member& m : fixed_[g]) {
                mostOnes += CanVote(m, true);
                fewestOnes += !CanVote(m, false);
            }
            for (const ClassSlots& s : slotsOf_[g]) {
                const auto k = static_cast<std::size_t>(s.tieClass);
                // Members that cannot vote '1' are assumed to take slots first. In a class of five
                // where three can, a group with four slots is sure of 4 - 2 = 2 ones at best. For
                // the fewest ones, the members forced to '1' are assumed to land here instead.
                mostOnes += std::max(0, s.count - (ClassSize(s.tieClass) - canOne[k]));
                fewestOnes += std::min(s.count, mustOne[k]);
            }
            if (lo_[g] > hi_[g] || mostOnes < lo_[g] || fewestOnes > hi_[g]) {
                unreachable.push_back(static_cast<int>(g));
            }
        }
        return unreachable;
    }

    // Each polygon takes the rotation that gives the most of its points the
    // vote their group wants; a tie keeps the corner order as it is. Members
    // of a tie class lean only where all the groups it fills agree.
    void ChooseFirstRotations() {
        std::vector<int> undecidedSeen(problem_.groups.size());
        rotation_.assign(problem_.polygons.size(), 0);
        for (std::size_t p = 0; p < problem_.polygons.size(); ++p) {
            const auto& seen = problem_.polygons[p].seen;
            // A zero character means no preference and scores for no rotation.
            std::vector<char> preferred(seen.size(), 0);
            for (std::size_t s = 0; s < seen.size(); ++s) {
                if (seen[s].group >= 0) {
                    const auto g = static_cast<std::size_t>(seen[s].group);
                    const char wanted = problem_.groups[g].wanted;
                    // An undecided group gets its votes split evenly.
                    preferred[s] = wanted == 'X' ? "01"[undecidedSeen[g]++ % 2] : wanted;
                } else {
                    preferred[s] = CommonWanted(seen[s].tieClass);
                }
            }
            // Starting below zero lets rotation 0 win even with no score, and the strict
            // comparison keeps the earliest of equals: scores 1, 2, 2 choose rotation 1.
            int bestScore = -1;
            for (int r = 0; r < Rotations(static_cast<int>(p)); ++r) {
                int score = 0;
                for (std::size_t s = 0; s < seen.size(); ++s) {
                    score += preferred[s] != 0 && seen[s].votes[static_cast<std::size_t>(r)] == preferred[s];
                }
                if (score > bestScore) {
                    bestScore = score;
                    rotation_[p] = r;
                }
            }
        }
    }

    // Returns 0 when the groups disagree, when one of them wants 'X', or when the class fills no
    // slots.
    char CommonWanted(int tieClass) const {
        char common = 0;
        for (const TieClass::Slots& s : problem_.tieClasses[static_cast<std::size_t>(tieClass)].slots) {
            const char wanted = problem_.groups[static_cast<std::size_t>(s.group)].wanted;
            if (wanted == 'X' || (common != 0 && common != wanted)) return 0;
            common = wanted;
        }
        return common;
    }

    // Worst cases over the ways the tie classes may fill the group's slots.
    int MinOnes(int g) const {
        // With five class members of which three vote '1', two are zeros; a group with four slots
        // then gets at least 4 - 2 = 2 ones, and MaxOnes gives it at most min(4, 3) = 3.
        int ones = fixedOnes_[static_cast<std::size_t>(g)];
        for (const ClassSlots& s : slotsOf_[static_cast<std::size_t>(g)]) {
            const int zeros = ClassSize(s.tieClass) - classOnes_[static_cast<std::size_t>(s.tieClass)];
            ones += std::max(0, s.count - zeros);
        }
        return ones;
    }

    int MaxOnes(int g) const {
        int ones = fixedOnes_[static_cast<std::size_t>(g)];
        for (const ClassSlots& s : slotsOf_[static_cast<std::size_t>(g)]) {
            ones += std::min(s.count, classOnes_[static_cast<std::size_t>(s.tieClass)]);
        }
        return ones;
    }

    // Zero exactly when every way of filling the slots stays in range. Both sides can add up: a
    // range of 3 to 4 with ones between 2 and 6 is short by 1 + 2 = 3.
    int Shortfall(int g) const {
        const auto i = static_cast<std::size_t>(g);
        return std::max(0, lo_[i] - MinOnes(g)) + std::max(0, MaxOnes(g) - hi_[i]);
    }

    void Recount() {
        fixedOnes_.assign(problem_.groups.size(), 0);
        classOnes_.assign(problem_.tieClasses.size(), 0);
        for (std::size_t p = 0; p < problem_.polygons.size(); ++p) {
            const auto& seen = problem_.polygons[p].seen;
            for (std::size_t s = 0; s < seen.size(); ++s) {
                if (!VotesOne(static_cast<int>(p), static_cast<int>(s), rotation_[p])) continue;
                if (seen[s].group >= 0) {
                    ++fixedOnes_[static_cast<std::size_t>(seen[s].group)];
                } else {
                    ++classOnes_[static_cast<std::size_t>(seen[s].tieClass)];
                }
            }
        }
        // Update works by differences, so the old shortfalls, positions and total must be cleared
        // before it runs over the groups.
        shortfall_.assign(problem_.groups.size(), 0);
        violatedAt_.assign(problem_.groups.size(), -1);
        violated_.clear();
        total_ = 0;
        for (std::size_t g = 0; g < problem_.groups.size(); ++g) Update(static_cast<int>(g));
    }

    // Call after any change to the counts behind group g. It keeps total_ equal to the sum of
    // shortfall_, and violated_ equal to the set of groups with a shortfall above zero.
    void Update(int g) {
        const auto i = static_cast<std::size_t>(g);
        const int now = Shortfall(g);
        total_ += now - shortfall_[i];
        shortfall_[i] = now;
        if (now > 0 && violatedAt_[i] < 0) {
            violatedAt_[i] = static_cast<int>(violated_.size());
            violated_.push_back(g);
        } else if (now == 0 && violatedAt_[i] >= 0) {
            // Removal moves the last entry into the gap, so it takes constant time but does not
            // keep order: dropping 4 from {4, 9, 2} leaves {2, 9}. The position of g is cleared
            // last because g may itself be the last entry.
            const int last = violated_.back();
            violated_[static_cast<std::size_t>(violatedAt_[i])] = last;
            violatedAt_[static_cast<std::size_t>(last)] = violatedAt_[i];
            violated_.pop_back();
            violatedAt_[i] = -1;
        }
    }

    // Only votes that differ between the two rotations touch the counts. total_ is meaningful
    // again once the loop has ended. Setting the old rotation back restores all counts, though the
    // order inside violated_ may change.
    void SetRotation(int polygon, int rotation) {
        const int old = rotation_[static_cast<std::size_t>(polygon)];
        if (old == rotation) return;
        rotation_[static_cast<std::size_t>(polygon)] = rotation;
        const auto& seen = problem_.polygons[static_cast<std::size_t>(polygon)].seen;
        for (std::size_t s = 0; s < seen.size(); ++s) {
            const int change = static_cast<int>(VotesOne(polygon, static_cast<int>(s), rotation)) -
                               static_cast<int>(VotesOne(polygon, static_cast<int>(s), old));
            if (change == 0) continue;
            if (seen[s].group >= 0) {
                fixedOnes_[static_cast<std::size_t>(seen[s].group)] += change;
                Update(seen[s].group);
            } else {
                const auto k = static_cast<std::size_t>(seen[s].tieClass);
                classOnes_[k] += change;
                // A class vote can shift the worst case of every group the class fills, so all of
                // them are updated.
                for (const TieClass::Slots& slots : problem_.tieClasses[k].slots) Update(slots.group);
            }
        }
    }

    // A tabu search over single rotations: take a group that falls short, and
    // among the rotations of its polygons that move its vote the right way
    // pick the one that leaves the least shortfall over all groups, now and
    // then a random one so that the search does not circle. Solvable meshes
    // settle within a few thousand steps; one that has made no progress for
    // a long while is given up.
    void Rebalance() {
        // The fixed seed and plain remainders make each run repeat the same draws; a standard
        // distribution could give other values on another library.
        std::mt19937 random(20240607u);
        // Above 5000 polygons the limit grows with the mesh: 10000 polygons allow 400000 steps.
        const std::size_t steps = std::max<std::size_t>(200000, 40 * problem_.polygons.size());
        const std::size_t patience = 100000;
        std::size_t improvedAt = 0;
        const std::size_t tenure = 7;
        // Zero stands for never moved, which is why steps count from 1.
        std::vector<std::size_t> movedAt(problem_.polygons.size(), 0);
        std::vector<int> best = rotation_;
        int bestTotal = total_;

        struct Move {
            int polygon;
            int rotation;
        };
        std::vector<Move> moves;
        for (std::size_t step = 1; step <= steps && total_ > 0 && step - improvedAt <= patience; ++step) {
            const int g = violated_[random() % violated_.size()];
            // A group short on both sides is given more ones first.
            const bool wantOnes = MinOnes(g) < lo_[static_cast<std::size_t>(g)];
            moves.clear();
            auto consider = [&](const Member& m) {
                const int now = rotation_[static_cast<std::size_t>(m.polygon)];
                // A member already voting the right way offers nothing, as turning it could not
                // help this group.
                if (VotesOne(m.polygon, m.seen, now) == wantOnes) return;
                for (int r = 0; r < Rotations(m.polygon); ++r) {
                    if (VotesOne(m.polygon, m.seen, r) == wantOnes) moves.push_back({m.polygon, r});
                }
            };
            for (const Member& m : fixed_[static_cast<std::size_t>(g)]) consider(m);
            for (const ClassSlots& s : slotsOf_[static_cast<std::size_t>(g)]) {
                for (const Member& m : classMembers_[static_cast<std::size_t>(s.tieClass)]) consider(m);
            }
            if (moves.empty()) continue;

            // This random pick stands in about one step of ten, and also when every move below is
            // barred.
            Move chosen = moves[random() % moves.size()];
            if (random() % 10 != 0) {
                int bestAfter = std::numeric_limits<int>::max();
                int ties = 0;
                for (const Move& move : moves) {
                    const int old = rotation_[static_cast<std::size_t>(move.polygon)];
                    // Each move is made, measured over all groups and undone, so the trial leaves
                    // the counts as they were.
                    SetRotation(move.polygon, move.rotation);
                    const int after = total_;
                    SetRotation(move.polygon, old);
                    // A polygon moved at step 10 is barred through step 16 and free at 17, unless
                    // moving it would beat the best total so far.
                    const bool tabu = step - movedAt[static_cast<std::size_t>(move.polygon)] < tenure &&
                                      movedAt[static_cast<std::size_t>(move.polygon)] != 0;
                    if (tabu && after >= bestTotal) continue;
                    if (after < bestAfter) {
                        bestAfter = after;
                        chosen = move;
                        // Among equal moves the k-th replaces the choice with chance 1/k, which
                        // makes them about equally likely without storing them.
                        ties = 1;
                    } else if (after == bestAfter && random() % ++ties == 0) {
                        chosen = move;
                    }
                }
            }
            // Made even when it raises the total; that is how the search leaves a dead end, and
            // `best` keeps the state worth returning to.
            SetRotation(chosen.polygon, chosen.rotation);
            movedAt[static_cast<std::size_t>(chosen.polygon)] = step;
            if (total_ < bestTotal) {
                improvedAt = step;
                bestTotal = total_;
                best = rotation_;
            }
        }
        if (total_ > bestTotal) {
            // The counts still belong to the last state tried, so they are rebuilt for the
            // restored rotations before Run reads them.
            rotation_ = best;
            Recount();
        }
    }

    const RotationProblem& problem_;
    std::vector<std::vector<Member>> fixed_;         // per group
    std::vector<std::vector<ClassSlots>> slotsOf_;   // per group
    std::vector<std::vector<Member>> classMembers_;  // per tie class
    std::vector<int> lo_, hi_;                       // accepted '1' counts per group

    std::vector<int> rotation_;
    std::vector<int> fixedOnes_, classOnes_, shortfall_;
    // Groups that fall short, in no fixed order, and for each group its position in that list or
    // -1.
    std::vector<int> violated_, violatedAt_;
    int total_ = 0;
};

}  // namespace

// Tries every possible count. With five votes and no match, lo stays 6 and hi -1, the empty range.
// Counts between lo and hi are taken as accepted too, so those that decide `wanted` must form one
// unbroken run.
void AcceptedOnes(char wanted, int votes, int& lo, int& hi) {
    lo = votes + 1;
    hi = -1;
    for (int ones = 0; ones <= votes; ++ones) {
        if (DecideGroup({votes - ones, ones}) != wanted) continue;
        lo = std::min(lo, ones);
        hi = std::max(hi, ones);
    }
}

RotationPlan ChooseRotations(const RotationProblem& problem) { return Search(problem).Run(); }

}  // namespace meshmark
