#pragma once

// Type of one element of a list or dictionary value, numbered as the page bridge's callers
// expect (0 is also the answer for a missing index or key).
enum CefValueType : int {
    VTYPE_INVALID = 0,
    VTYPE_NULL = 1,
    VTYPE_BOOL = 2,
    VTYPE_INT = 3,
    VTYPE_DOUBLE = 4,
    VTYPE_STRING = 5,
    VTYPE_BINARY = 6,
    VTYPE_DICTIONARY = 7,
    VTYPE_LIST = 8,
};
