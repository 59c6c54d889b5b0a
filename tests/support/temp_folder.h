// A fresh temporary folder made current for one test, removed afterwards.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolder {
public:
    // Creates a uniquely named folder under the system temp directory and makes it current,
    // remembering the previous directory. mkdtemp fills in the XXXXXX in place, so it needs a
    // writable buffer.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    // Returns to the previous directory before removing the folder; the error_code overload keeps
    // remove_all from throwing out of the destructor.
    ~TempFolder() {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would restore the directory and remove the folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Names are relative, so files land in the temporary folder while it is current; binary mode
    // keeps the bytes unchanged.
    static void write(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }
    static std::string read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
    std::filesystem::path previous_;
};
