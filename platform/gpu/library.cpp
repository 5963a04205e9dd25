#include "platform/gpu/library.h"

#include <regex>

#include "platform/gpu/device_impl.h"
#include "platform/gpu/gpu_error.h"

namespace zorvik::gpu {

namespace {

constexpr const char* kPreludeBody = R"(
#ifdef ZORVIK_VERTEX
#define VARYING out
#define FLAT_VARYING flat out
#else
#define VARYING in
#define FLAT_VARYING flat in
#endif
vec2 fullTargetUV(int vertexID) { return vec2(float((vertexID & 1) * 2), float(vertexID & 2)); }
vec4 fullTargetPosition(int vertexID) {
    vec2 p = fullTargetUV(vertexID);
    return vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
vec4 texturePixels(sampler2D s, vec2 pixel) { return texture(s, pixel / vec2(textureSize(s, 0))); }
vec4 texturePixels(sampler2DArray s, vec2 pixel, float slice) {
    return texture(s, vec3(pixel / vec2(textureSize(s, 0).xy), slice));
}
)";

std::string stripComments(const std::string& source) {
    static const std::regex comments(R"(/\*[\s\S]*?\*/|//[^\n]*)");
    return std::regex_replace(source, comments, " ");
}

std::string shaderLog(GLuint shader, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(shader, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    if (program)
        glGetProgramInfoLog(shader, length, nullptr, log.data());
    else
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint compile(GLenum stage, const std::string& text, const char* stageName) {
    GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::string log = shaderLog(shader, false);
        glDeleteShader(shader);
        throw ShaderCompileError(stageName, log);
    }
    return shader;
}

std::string blendKey(const BlendState& blend) {
    std::string key;
    for (int value : {static_cast<int>(blend.enabled), static_cast<int>(blend.sourceRGB),
                      static_cast<int>(blend.destinationRGB), static_cast<int>(blend.operationRGB),
                      static_cast<int>(blend.sourceAlpha), static_cast<int>(blend.destinationAlpha),
                      static_cast<int>(blend.operationAlpha)})
        key += std::to_string(value) + ",";
    return key;
}

}  // namespace

std::string Library::prelude(bool vertexStage) {
    return std::string("#version 450 core\n") + (vertexStage ? "#define ZORVIK_VERTEX 1\n" : "#define ZORVIK_FRAGMENT 1\n") +
           kPreludeBody + "#line 1\n";
}

Library::Library(std::string source, unsigned vertexShader, unsigned fragmentShader)
    : source_(std::move(source)),
      uncommented_(stripComments(source_)),
      vertexShader_(vertexShader),
      fragmentShader_(fragmentShader) {}

Library::~Library() = default;

bool Library::hasFunction(const std::string& name) const {
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    if (!std::regex_match(name, identifier)) return false;
    const std::regex definition("\\bvoid\\s+" + name + "\\s*\\(\\s*(void\\s*)?\\)\\s*\\{");
    return std::regex_search(uncommented_, definition);
}

RenderPipeline::RenderPipeline(RenderPipelineDescriptor descriptor, unsigned program)
    : descriptor_(std::move(descriptor)), program_(program) {}

RenderPipeline::~RenderPipeline() = default;

std::shared_ptr<const Library> Device::makeLibrary(const std::string& source) {
    Impl& gl = *impl_;
    gl.makeCurrent();
    {
        std::lock_guard lock(gl.cacheMutex);
        if (auto found = gl.libraries.find(source); found != gl.libraries.end()) return found->second;
    }
    GLuint vertex = compile(GL_VERTEX_SHADER, Library::prelude(true) + source, "vertex shader");
    GLuint fragment = 0;
    try {
        fragment = compile(GL_FRAGMENT_SHADER, Library::prelude(false) + source, "fragment shader");
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    // Library and pipeline objects are owned by the device's caches: they keep no strong
    // reference back (that would be a cycle), and their GL objects die with the context.
    std::shared_ptr<const Library> library(
        new Library(source, vertex, fragment));
    std::lock_guard lock(gl.cacheMutex);
    gl.libraries.emplace(source, library);
    return library;
}

std::shared_ptr<const RenderPipeline> Device::makeRenderPipeline(const RenderPipelineDescriptor& descriptor) {
    Impl& gl = *impl_;
    if (!descriptor.library) throw GpuError("a render pipeline needs a library");
    gl.makeCurrent();
    const auto key = std::make_tuple(descriptor.library->source(), descriptor.vertexFunction,
                                     descriptor.fragmentFunction, static_cast<int>(descriptor.colorFormat),
                                     blendKey(descriptor.blend));
    {
        std::lock_guard lock(gl.cacheMutex);
        if (auto found = gl.pipelines.find(key); found != gl.pipelines.end()) return found->second;
    }
    for (const std::string* name : {&descriptor.vertexFunction, &descriptor.fragmentFunction})
        if (!descriptor.library->hasFunction(*name)) throw MissingFunctionError(*name);

    auto stub = [&gl](const std::string& name, bool vertex) {
        auto found = gl.entryStubs.find({name, vertex});
        if (found != gl.entryStubs.end()) return found->second;
        const std::string text = "#version 450 core\nvoid " + name + "();\nvoid main() { " + name + "(); }\n";
        GLuint shader = compile(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, text,
                                vertex ? "vertex entry point" : "fragment entry point");
        gl.entryStubs.emplace(std::make_pair(name, vertex), shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, descriptor.library->vertexShader_);
    glAttachShader(program, stub(descriptor.vertexFunction, true));
    glAttachShader(program, descriptor.library->fragmentShader_);
    glAttachShader(program, stub(descriptor.fragmentFunction, false));
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::string log = shaderLog(program, true);
        glDeleteProgram(program);
        throw ShaderCompileError("program link", log);
    }
    std::shared_ptr<const RenderPipeline> pipeline(new RenderPipeline(descriptor, program));
    std::lock_guard lock(gl.cacheMutex);
    gl.pipelines.emplace(key, pipeline);
    return pipeline;
}

}  // namespace zorvik::gpu
