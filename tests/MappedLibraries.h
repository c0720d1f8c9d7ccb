// Which libraries this test process has loaded: the file names in /proc/self/maps that contain
// any of the given names (e.g. "libqjpeg", "swrast_dri").
#pragma once

#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

inline std::set<std::string> MappedLibraries(std::initializer_list<const char*> names) {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const std::string file = line.substr(line.rfind('/') + 1);
        for (const char* name : names)
            if (file.find(name) != std::string::npos) found.insert(file);
    }
    return found;
}
