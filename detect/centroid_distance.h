// The distance that ranks a polygon for grouping: the squared distance from
// the reference point of the centroid of its first three corners. Written
// once, in this order of operations, so that every stage that ranks polygons
// (extraction's grouping, and marking's choice of which three corners come
// first) gets the very same double.
#pragma once

namespace meshmark {

inline double CentroidSquaredDistance(const double a[3], const double b[3], const double c[3], const double r[3]) {
    double squares[3];
    for (int axis = 0; axis < 3; ++axis) {
        double centroid = 0.0;
        centroid += a[axis];
        centroid += b[axis];
        centroid += c[axis];
        centroid /= 3;
        const double delta = centroid - r[axis];
        squares[axis] = delta * delta;
    }
    return (squares[0] + squares[1]) + squares[2];
}

}  // namespace meshmark
