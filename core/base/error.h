#pragma once

#include <stdexcept>
#include <string>

namespace zorvik {

// Root of every error the system throws; what() is the text a user may read.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file-system failure (missing file, unreadable folder, short write), passed on unchanged by
// readers that do not own the rule that failed.
class FileError : public Error {
public:
    FileError(const std::string& path, const std::string& what, int code = 0);
    const std::string& path() const { return path_; }
    int code() const { return code_; }

private:
    std::string path_;
    int code_;
};

}  // namespace zorvik
