// A fresh directory under the system's temporary directory for one test,
// removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ondrell-platform-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        native_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(native_, ignored);
    }

    // The native path of `name` inside the scratch directory.
    std::string native(const std::string& name = "") const { return name.empty() ? native_ : native_ + "/" + name; }

    // The same path in internal form (the directory's own path is ASCII).
    std::string internal(const std::string& name = "") const {
        std::string path = native(name);
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return path;
    }

    void make_file(const std::string& name, const std::string& content = "") const {
        std::ofstream(native(name), std::ios::binary) << content;
    }

    static std::string read_file(const std::string& native_path) {
        std::ifstream in(native_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string native_;
};
