#pragma once

#include <glm/vec3.hpp>

#include <cstdint>

// One animated turn of the 3D view's camera from one view preset to another. The camera's side of
// the scene (the direction) turns from fFrom about fAxis by fAngle degrees; the eye vector is the
// direction plus fOffset.
struct ViewChangePlan {
    // How the up vector follows the turn.
    enum UpMode : std::int32_t {
        kUpJumps = 0, // the target's up from the first step on
        kUpTurns = 1, // turns with the camera from fFromUp to fToUp
        // From the eye and the axis at every step; top to bottom and bottom to top also turn the
        // eye against the axis.
        kUpTopToBottom = 2,
        kUpBottomToTop = 3,
        kUpFrontToBottom = 5,
    };

    glm::vec3 fFrom{0.0f};
    glm::vec3 fAxis{0.0f};
    glm::vec3 fOffset{0.0f, 0.0f, -1.0f};
    glm::vec3 fFromUp{0.0f};
    glm::vec3 fToUp{0.0f};
    float fAngle = 0.0f;
    // The preset reached at the end, 1..6.
    std::int32_t nTarget = 0;
    std::int32_t nUpMode = kUpJumps;
};
