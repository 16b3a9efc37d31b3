#include "tools/meshmark/embed_json.h"

#include "analysis/result_meaning.h"
#include "analysis/watermark_text.h"

namespace meshmark::cli {

using json = nlohmann::ordered_json;

namespace {

// The text the bits spell, as embed --text writes it, or null.
json TextJson(const std::string& bits) {
    const std::optional<std::string> text = bits.empty() ? std::nullopt : TextOfBits(bits);
    return text ? json(*text) : json();
}

}  // namespace

json EmbedJson(const EmbedReport& r) {
    json object = {{"input", r.input ? json(*r.input) : json()},
                   {"sample", r.sample ? json(*r.sample) : json()},
                   {"output", r.output}};
    if (r.recipient) {
        object["recipient"] = *r.recipient;
        object["recordId"] = r.recordId ? json(*r.recordId) : json();
        object["registry"] = r.registry ? json(*r.registry) : json();
    }
    if (r.codeWord) {
        object["bits"] = r.bits.empty() ? json() : json(r.bits);
        object["text"] = TextJson(r.bits);
        object["codeWord"] = *r.codeWord;
    }
    if (r.heldBits) {
        object["heldBits"] = *r.heldBits;
        object["heldText"] = TextJson(*r.heldBits);
    }
    if (r.conversion) {
        object["conversion"] = *r.conversion;
        object["format"] = r.format;
    }
    if (r.triangulatedPolygons) object["triangulatedPolygons"] = *r.triangulatedPolygons;
    if (r.plan) {
        const PlanSummary& plan = *r.plan;
        object["tiedPoints"] = plan.tiedPoints;
        object["valence"] = plan.valence;
        object["markedPoints"] = plan.markedPoints;
        object["sharedPolygons"] = plan.sharedPolygons;
        object["fixedPolygons"] = plan.fixedPolygons;
        object["rebalanced"] = plan.rebalanced;
        object["rotatedPolygons"] = plan.rotatedPolygons;
        object["smallestMargin"] = plan.smallestMargin;
    }
    if (r.warning) object["warning"] = *r.warning;
    if (r.faceRecords) {
        object["faceRecords"] = *r.faceRecords;
        object["rotatedRecords"] = r.rotatedRecords;
    }
    if (r.leftOut) object["leftOut"] = *r.leftOut;
    if (r.verification) {
        const MarkVerification& v = *r.verification;
        object["verified"] = v.verified;
        object["readBack"] = {{"code", v.loaded ? json(v.library.code) : json()},
                              {"meaning", v.loaded ? json(MeaningOfResult(v.library.code)) : json()},
                              {"bits", v.library.bits.empty() ? json() : json(v.library.bits)},
                              {"text", TextJson(v.library.bits)},
                              {"everyMarkedPointReadsTheCodeWord", v.everyPoint}};
    }
    if (r.materialsCopied) {
        object["materialsCopied"] = *r.materialsCopied;
        object["materialWarnings"] = r.materialWarnings;
    }
    if (r.status) object["status"] = *r.status;
    if (!r.error.empty()) object["error"] = r.error;
    return object;
}

}  // namespace meshmark::cli
