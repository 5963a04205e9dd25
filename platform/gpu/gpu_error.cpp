#include "platform/gpu/gpu_error.h"

namespace zorvik::gpu {

ShaderCompileError::ShaderCompileError(std::string stage, std::string log)
    : GpuError("GLSL " + stage + " failed: " + log), stage_(std::move(stage)), log_(std::move(log)) {}

MissingFunctionError::MissingFunctionError(std::string functionName)
    : GpuError("missing shader function " + functionName), name_(std::move(functionName)) {}

}  // namespace zorvik::gpu
