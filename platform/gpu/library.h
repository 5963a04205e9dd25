#pragma once

// Shader libraries and render pipelines built at run time from GLSL held as text.
//
// A library is GLSL 4.50 source without a #version line, compiled once per stage. Every stage
// sees the prelude below first, so one text serves both stages:
//   - ZORVIK_VERTEX or ZORVIK_FRAGMENT is defined for the stage being compiled; stage-only code
//     (entry points, fragment outputs, gl_FragCoord, discard) sits inside #ifdef blocks.
//   - VARYING / FLAT_VARYING declare stage data: `out` in the vertex stage, `in` in the fragment one.
//   - fullTargetPosition(gl_VertexID) and fullTargetUV(gl_VertexID) give the three vertices of
//     one triangle covering the target, uv (0, 0) at its top-left corner.
//   - texturePixels(sampler, pixel) samples in pixel instead of normalised coordinates, with the
//     bound sampler's filter and addressing; texelFetch() reads exact texels.
// Entry points are functions `void name()` taking nothing; a pipeline names one per stage. Bind
// resources by explicit layout bindings: `layout(std140, binding = N) uniform` blocks of vec4s,
// `layout(std430, binding = N) readonly buffer` storage, `layout(binding = N) uniform sampler2D`.

#include <memory>
#include <string>

#include "platform/gpu/gpu_types.h"

namespace zorvik::gpu {

class Device;

// Owned by the device's cache for the device's life; its GL objects go with the context.
class Library {
public:
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& source() const { return source_; }
    // True when the source defines the entry point `void name()` (comments ignored).
    bool hasFunction(const std::string& name) const;

    // The text every stage sees before the library's source.
    static std::string prelude(bool vertexStage);

private:
    friend class Device;
    Library(std::string source, unsigned vertexShader, unsigned fragmentShader);

    std::string source_;
    std::string uncommented_;
    unsigned vertexShader_;
    unsigned fragmentShader_;
};

struct RenderPipelineDescriptor {
    std::shared_ptr<const Library> library;
    std::string vertexFunction;
    std::string fragmentFunction;
    PixelFormat colorFormat = PixelFormat::bgra8Unorm;
    BlendState blend;
};

class RenderPipeline {
public:
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    const RenderPipelineDescriptor& descriptor() const { return descriptor_; }
    PixelFormat colorFormat() const { return descriptor_.colorFormat; }

private:
    friend class Device;
    friend class CommandBuffer;
    friend class RenderCommandEncoder;
    RenderPipeline(RenderPipelineDescriptor descriptor, unsigned program);

    RenderPipelineDescriptor descriptor_;
    unsigned program_;
};

}  // namespace zorvik::gpu
