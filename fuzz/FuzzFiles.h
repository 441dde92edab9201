/*
 * Gives a fuzzing process one temporary folder, made at the first fuzzFolder() call and shared by
 * all later inputs, and a writer that replaces a file's content with the given bytes.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A private folder for one fuzzing process, removed when the process ends normally.
struct FuzzFolder
{
    FuzzFolder()
    {
        char pattern[] = "/tmp/quorvane-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
    }
    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

inline const std::string& fuzzFolder()
{
    static const FuzzFolder folder;
    return folder.path;
}

inline void writeInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    // An empty input may come with a null pointer, so fwrite is skipped and an empty file is left.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}
