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
// readers that do not own the rule that failed. what() shows the path escaped (displayText);
// path() is the path itself.
class FileError : public Error {
public:
    FileError(const std::string& path, const std::string& what, int code = 0);
    const std::string& path() const { return path_; }
    int code() const { return code_; }

private:
    std::string path_;
    int code_;
};

// An engine failure named by a domain and a code ("Zorvik.V2", 1) as well as by its text, for
// callers that tell engine errors apart by number; what() is the description a user reads.
class DomainError : public Error {
public:
    DomainError(std::string domain, int code, const std::string& description)
        : Error(description), domain_(std::move(domain)), code_(code) {}
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    std::string domain_;
    int code_;
};

}  // namespace zorvik
