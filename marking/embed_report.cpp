/*
 * Condenses a marking plan into report figures, keeping the number of points instead of the
 * points.
 */
#include "marking/embed_report.h"

namespace meshmark {

PlanSummary SummaryOf(const EmbedResult& plan) {
    // Filled by position, so this order must follow PlanSummary's fields.
    return {plan.tiedPoints,   plan.valence,    plan.points.size(),    plan.sharedPolygons,
            plan.fixedPolygons, plan.rebalanced, plan.rotatedPolygons, plan.smallestMargin};
}

}  // namespace meshmark
