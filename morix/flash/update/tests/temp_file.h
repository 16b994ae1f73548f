// An image file under the test's temporary folder, removed at the end of
// its scope; each one gets a name of its own.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace futmp {

class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& name = "image") {
        path_ = ::testing::TempDir() + "flash_update_" + std::to_string(::getpid()) + "_" + name + "_" +
                std::to_string(++count_) + ".bin";
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    static inline int count_ = 0;
    std::string path_;
};

}  // namespace futmp
