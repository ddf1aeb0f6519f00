/*
 * Looks for a module by paths built from the running executable's own location, then loads it;
 * failures come back as text beside an empty path or null.
 */
#include "ports/PrivateModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

std::pair<std::string, std::string> findPrivateModule(const std::string& name) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return {{}, "the program's own folder is unknown"};
    const fs::path folder = program.parent_path();
    const std::vector<fs::path> places{folder / name,
                                       (folder / VELORIN_MODULE_DIR / name).lexically_normal()};
    for (const fs::path& place : places) {
        // With an error code passed, a place that cannot be examined counts as absent and the
        // search goes on.
        if (fs::exists(place, error))
            return {place.string(), {}};
    }
    return {{}, places.back().string() + ": no such file"};
}

std::pair<void*, std::string> openPrivateModule(const std::string& name) {
    const auto [path, problem] = findPrivateModule(name);
    if (path.empty())
        return {nullptr, problem};
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return {module, module ? std::string() : std::string(dlerror())};
}
