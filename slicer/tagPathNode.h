#pragma once

// One kept point of a planned polyline, in path order.
struct tagPathNode {
    double x;       // mm
    double y;       // mm
    double v;       // planned speed at the node, mm/s
    double d;       // blend distance at the node: the corner is rounded from d before to d after
    double c;       // corner factor: the largest coordinate change of the unit direction (0..2)
    double lenPrev; // distance to the previous node (0 at the first)
    double lenNext; // distance to the next node (0 at the last)
};
