// The distance that ranks a polygon for grouping: the squared distance from
// the reference point of the centroid of its first three corners. Written
// once, in this order of operations, so that every stage that ranks polygons
// (extraction's grouping, and marking's choice of which three corners come
// first) gets the very same double.
#pragma once

namespace meshmark {

// The centroid, kept apart so that a pass can measure it from several
// reference points; a double stored and read back is the same double.
inline void Centroid(const double a[3], const double b[3], const double c[3], double centroid[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        double sum = 0.0;
        sum += a[axis];
        sum += b[axis];
        sum += c[axis];
        centroid[axis] = sum / 3;
    }
}

inline double SquaredDistanceFromCentroid(const double centroid[3], const double r[3]) {
    double squares[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double delta = centroid[axis] - r[axis];
        squares[axis] = delta * delta;
    }
    return (squares[0] + squares[1]) + squares[2];
}

inline double CentroidSquaredDistance(const double a[3], const double b[3], const double c[3], const double r[3]) {
    double centroid[3];
    Centroid(a, b, c, centroid);
    return SquaredDistanceFromCentroid(centroid, r);
}

}  // namespace meshmark
