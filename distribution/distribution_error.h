#pragma once

#include <optional>

#include "base/error.h"

namespace zorvik {

// The error of catalog, download and library operations. Code decides by `kind()`, never by the
// text: several kinds share one user-facing description.
class DistributionError : public Error {
public:
    enum class Kind {
        http,
        invalidCatalog,
        signature,
        rollback,
        unsafeURL,
        integrity,
        unsafeArchive,
        incompatible,
        disabled,
        unconfigured,
    };

    // Every kind but `http`, which needs its status code.
    explicit DistributionError(Kind kind);
    static DistributionError http(int status);

    Kind kind() const { return kind_; }
    // The HTTP status of an `http` error; nothing for the other kinds.
    std::optional<int> status() const { return status_; }
    // The text the application shows; the same as what().
    const char* errorDescription() const { return what(); }

    static const char* description(Kind kind);

private:
    DistributionError(Kind kind, std::optional<int> status);
    Kind kind_;
    std::optional<int> status_;
};

}  // namespace zorvik
