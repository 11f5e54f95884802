// A fresh, empty directory that is the working directory while it lives.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// A new empty folder in the system's temporary folder whose name no other
// process or call gets; the caller removes it.
std::filesystem::path makeUniqueDirectory(std::string_view purpose);

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readWholeFile(const std::filesystem::path& path);

// The names in a folder: what a run left there, a new file it could not
// rename included.
std::set<std::string> namesIn(const std::filesystem::path& folder);
