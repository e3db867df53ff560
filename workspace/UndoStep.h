#pragma once

#include "workspace/UndoModelState.h"

#include <cstdint>
#include <map>
#include <vector>

// One entry of the model list's undo history, recorded before the edit it takes back.
struct UndoStep {
    static constexpr std::int32_t kAdd = 0;
    static constexpr std::int32_t kDelete = 1;
    static constexpr std::int32_t kMerge = 2;
    static constexpr std::int32_t kTransform = 3;

    std::int32_t nKind = kAdd;
    // The recorded models by id. Relief previews are never recorded: they share id 0 with the
    // first real model.
    std::map<std::int32_t, UndoModelState> mapModels;
    // A merge step: the ids of the models merged, which the merge left deleted. They are freed
    // when the step falls out of the history.
    std::vector<std::int32_t> vecMerged;
};
