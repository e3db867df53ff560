#pragma once

#include "geometry/CSTLModel.h"

#include <string>

// The plain indexed form is private to the mesh; the tests reach it through this.
struct LegacyMeshFileAccess {
    static int Save(CSTLModel& model, const std::string& path) { return model.SaveCSMFile(path.c_str()); }
    static int Read(CSTLModel& model, const std::string& path) { return model.ReadCSMFile(path.c_str()); }
};
