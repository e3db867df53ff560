#pragma once

// Result of the kernel's three-way comparisons (vertex and point ordering).
enum COMPARE : int {
    COMPARE_LESS = -1,
    COMPARE_EQUAL = 0,
    COMPARE_GREATER = 1,
};

// Orientation of a loop. Stored as an int in loop records, so the values are fixed.
enum LOOPDIRECT : int {
    LOOP_CLOCKWISE = 0,
    LOOP_ANTICLOCKWISE = 1,
    // The loop is open, or its orientation has not been judged yet.
    LOOP_OPEN = 2,
};
