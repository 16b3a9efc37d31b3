// The nearest faces of a stream, picked as the grouping picks them. Which of
// several equally near faces it keeps depends on the order they come in, and
// marked files rely on that choice: every grouping goes through this one filter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "detect/face_grouping.h"

namespace meshmark {

// The `wanted` nearest of a stream of faces, in a buffer of twice that size
// instead of a list of every polygon: when the buffer fills, the nearest half
// is kept and its farthest face becomes the bound that later faces must beat.
// A face only as near as the bound may be dropped, since equal distances have
// no order.
//
// What lets a pass split the stream: every face nearer than the bound is in
// the buffer, which holds fewer than 2 * wanted, so once the buffer has filled
// the bound is no farther than the 2 * wanted-th nearest of any 2 * wanted or
// more faces offered before. A face no nearer than that is sure to be turned
// away, and turned away it leaves no trace: leaving it out of the stream
// changes nothing.
class NearestFaces {
public:
    explicit NearestFaces(std::size_t wanted) : wanted_(wanted) { kept_.reserve(2 * wanted_); }

    // Whether the face was taken in; one turned away leaves no trace.
    bool Offer(const FaceDistance& face) {
        if (bounded_ && !NearerFace(face, bound_)) return false;
        kept_.push_back(face);
        if (kept_.size() == 2 * wanted_) KeepNearest();
        return true;
    }

    // The nearest faces, nearest first.
    std::vector<FaceDistance>& Sorted() {
        if (kept_.size() > wanted_) KeepNearest();
        std::sort(kept_.begin(), kept_.end(), NearerFace);
        return kept_;
    }

private:
    void KeepNearest() {
        const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(wanted_ - 1);
        std::nth_element(kept_.begin(), last, kept_.end(), NearerFace);
        kept_.resize(wanted_);
        bound_ = kept_.back();
        bounded_ = true;
    }

    std::size_t wanted_;
    std::vector<FaceDistance> kept_;
    FaceDistance bound_{};
    bool bounded_ = false;
};

}  // namespace meshmark
