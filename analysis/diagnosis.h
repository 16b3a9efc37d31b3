// The one-line answer to "what is the matter with this model?", drawn from
// what `inspect` found in it.
#pragma once

#include <string>
#include <vector>

#include "reading/mark_presence.h"

namespace meshmark {

struct InspectReport;

enum class DiagnosisKind {
    Marked,
    Repaired,
    Reversed,
    TurnedByOne,
    TurnedByTwo,
    ReversedOrTurned,  // reversed or turned by one: on triangles the two read alike
    Damaged,
    NotMarked,
    TooFewFaces,
    GroupingFailed,
    NoReferencePoint,
    TooFewPoints,
    Unreadable,
    UnsupportedType,
};

struct Diagnosis {
    DiagnosisKind kind = DiagnosisKind::Unreadable;
    std::string text;
};

// "marked", "repaired", "reversed", "turned by one", "turned by two",
// "reversed or turned by one", "damaged", "not marked", "too few faces",
// "grouping failed", "no reference point", "too few points", "unreadable",
// "unsupported type".
const char* DiagnosisKindName(DiagnosisKind kind);

// `report`: what inspect found, up to its result code (its own choice of
// reading and diagnosis are not read).
Diagnosis Diagnose(const InspectReport& report);

}  // namespace meshmark
