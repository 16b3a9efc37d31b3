#include "tools/meshmark/embed_text.h"

#include <ostream>

#include "analysis/result_meaning.h"

namespace meshmark::cli {

void PrintEmbedText(std::ostream& out, const EmbedReport& r) {
    const PlanSummary plan = r.plan.value_or(PlanSummary());
    out << "wrote " << r.output << " (" << r.format << (r.conversion.value_or(false) ? ", converted" : "")
        << "): marked around " << plan.markedPoints << " of " << plan.tiedPoints << " points of highest valence, "
        << plan.rotatedPolygons << " corner lists rotated";
    if (plan.sharedPolygons > 0) {
        out << ", " << plan.sharedPolygons << " polygons shared between their groups"
            << (plan.rebalanced ? " (rebalanced)" : "");
    }
    const MarkVerification back = r.verification.value_or(MarkVerification());
    out << "\nread back: " << back.library.code << ", " << MeaningOfResult(back.library.code) << "\n";
    if (!back.library.bits.empty()) out << "    bits " << back.library.bits << "\n";
}

}  // namespace meshmark::cli
