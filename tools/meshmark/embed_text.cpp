#include "tools/meshmark/embed_text.h"

#include <optional>
#include <ostream>

#include "analysis/result_meaning.h"
#include "analysis/watermark_text.h"

namespace meshmark::cli {

void PrintEmbedText(std::ostream& out, const EmbedReport& r) {
    const PlanSummary plan = r.plan.value_or(PlanSummary());
    out << "wrote " << r.output << " (" << r.format << (r.conversion.value_or(false) ? ", converted" : "");
    if (r.triangulatedPolygons.value_or(0) > 0) out << ", " << *r.triangulatedPolygons << " polygons split into triangles";
    out << "): marked around " << plan.markedPoints << " of " << plan.tiedPoints << " points of highest valence, "
        << plan.rotatedPolygons << " corner lists rotated";

    if (plan.sharedPolygons > 0) {
        out << ", " << plan.sharedPolygons << " polygons shared between their groups"
            << (plan.rebalanced ? " (rebalanced)" : "");
    }
    if (r.recipient) {
        out << "\nfor " << *r.recipient;
        if (r.recordId) out << ": copy #" << *r.recordId;
        if (r.registry) out << " in " << *r.registry;
    }
    const MarkVerification back = r.verification.value_or(MarkVerification());
    out << "\nread back: " << back.library.code << ", " << MeaningOfResult(back.library.code) << "\n";
    if (!back.library.bits.empty()) out << "    bits " << back.library.bits << "\n";
    if (const std::optional<std::string> text = back.library.bits.empty() ? std::nullopt : TextOfBits(back.library.bits)) {
        out << "    text \"" << *text << "\"\n";
    }
    if (r.materialsCopied && !r.materialsCopied->empty()) {
        out << "copied beside it:";
        for (const std::string& name : *r.materialsCopied) out << ' ' << name;
        out << "\n";
    }
}

std::string RefusalText(const EmbedResult& plan) {
    std::string text = "cannot mark this model: " + plan.reason;
    const WayOut& way = plan.wayOut;
    if (way.libraryPointsOnly) text += "; --library-points-only marks it around the points this library reads";
    if (way.triangulate) text += way.libraryPointsOnly ? ", --triangulate as triangles" : "; --triangulate marks it as triangles";
    if (way.both) text += "; --triangulate --library-points-only marks it as triangles around the points this library reads";
    return text;
}

}  // namespace meshmark::cli
