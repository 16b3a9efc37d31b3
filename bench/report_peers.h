// The tables that set the whole call beside the fastest single-purpose
// loaders, the machine's floors, its own thread counts and the command's
// start-up, and the targets judged by them.
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "bench/report_table.h"
#include "bench/startup.h"

namespace meshmark::bench {

struct PeerRun {
    bool peers = false;              // whether the peer loaders were compiled in
    unsigned headlineThreads = 0;    // the threads of the call in the other tables
    unsigned rapidObjThreads = 0;    // the threads rapidobj starts by default
    std::optional<StartupResult> startup;
};

void PrintPeerTables(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run);

// Targets 13 on, each "met" or "missed by" how much.
void PrintPeerTargets(std::ostream& out, const std::vector<ModelResult>& results, const PeerRun& run);

}  // namespace meshmark::bench
