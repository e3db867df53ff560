#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// A test of one of the 3D view's files: a folder of its own, removed afterwards, in which the
// file is written.
class ViewFileTest : public ::testing::Test {
protected:
    explicit ViewFileTest(const char* fileName) : m_fileName(fileName) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-view-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The file's path in the folder, whether or not it exists.
    std::filesystem::path File() const { return m_folder / m_fileName; }

    // Writes the file with text, byte for byte; answers its path.
    std::filesystem::path Write(const std::string& text)
    {
        std::ofstream(File(), std::ios::binary) << text;
        return File();
    }

    // Runs work with the folder as the current folder.
    void InFolder(const std::function<void()>& work)
    {
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
        work();
        std::filesystem::current_path(previous);
    }

    std::filesystem::path m_folder;

private:
    const char* m_fileName;
};
