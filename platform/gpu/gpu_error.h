#pragma once

#include <string>

#include "base/error.h"

namespace zorvik::gpu {

// A GPU resource or context could not be made or used (no device, out of memory, a size the
// device cannot hold, an object used from a thread that does not own its device).
class GpuError : public Error {
public:
    using Error::Error;
};

// GLSL that did not compile or link. what() leads with the stage; log() is the compiler's own text.
class ShaderCompileError : public GpuError {
public:
    ShaderCompileError(std::string stage, std::string log);
    const std::string& stage() const { return stage_; }
    const std::string& log() const { return log_; }

private:
    std::string stage_;
    std::string log_;
};

// A pipeline named an entry point that its library does not define; callers that report missing
// functions by name (field styles) read functionName().
class MissingFunctionError : public GpuError {
public:
    explicit MissingFunctionError(std::string functionName);
    const std::string& functionName() const { return name_; }

private:
    std::string name_;
};

}  // namespace zorvik::gpu
