#include "support/crash_event.h"

#include <cstdio>

namespace zorvik {

namespace {

std::string hexAddress(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

template <typename Value>
void putOptional(nlohmann::json& object, const char* key, const std::optional<Value>& value) {
    if (value) object[key] = *value;
}

nlohmann::json stacktraceJSON(const CrashStacktrace& stacktrace) {
    auto frames = nlohmann::json::array();
    for (const CrashFrame& frame : stacktrace.frames) {
        nlohmann::json item = {{"instruction_addr", hexAddress(frame.instructionAddress)}};
        putOptional(item, "function", frame.function);
        putOptional(item, "filename", frame.fileName);
        putOptional(item, "package", frame.package);
        putOptional(item, "lineno", frame.lineNumber);
        putOptional(item, "vars", frame.variables);
        putOptional(item, "context_line", frame.contextLine);
        putOptional(item, "pre_context", frame.preContext);
        putOptional(item, "post_context", frame.postContext);
        frames.push_back(std::move(item));
    }
    return {{"frames", std::move(frames)}};
}

}  // namespace

nlohmann::json crashEventJSON(const CrashEvent& event) {
    nlohmann::json body = {
        {"event_id", event.eventID}, {"timestamp", event.timestamp}, {"level", event.level},
        {"platform", "native"},      {"release", event.release},     {"environment", event.environment},
        {"dist", event.distribution},
    };
    if (!event.threads.empty()) {
        auto values = nlohmann::json::array();
        for (const CrashThread& thread : event.threads) {
            nlohmann::json item = nlohmann::json::object();
            if (thread.stacktrace) item["stacktrace"] = stacktraceJSON(*thread.stacktrace);
            putOptional(item, "name", thread.name);
            values.push_back(std::move(item));
        }
        body["threads"] = {{"values", std::move(values)}};
    }
    if (!event.exceptions.empty()) {
        auto values = nlohmann::json::array();
        for (const CrashException& exception : event.exceptions) {
            nlohmann::json item = {{"type", exception.type}, {"value", exception.value}};
            if (exception.stacktrace) item["stacktrace"] = stacktraceJSON(*exception.stacktrace);
            values.push_back(std::move(item));
        }
        body["exception"] = {{"values", std::move(values)}};
    }
    if (event.stacktrace) body["stacktrace"] = stacktraceJSON(*event.stacktrace);
    if (!event.debugImages.empty()) {
        auto images = nlohmann::json::array();
        for (const CrashDebugImage& image : event.debugImages) {
            nlohmann::json item = {{"type", "elf"},
                                   {"code_id", image.codeID},
                                   {"image_addr", hexAddress(image.imageAddress)},
                                   {"image_size", image.imageSize}};
            putOptional(item, "name", image.name);
            putOptional(item, "code_file", image.codeFile);
            images.push_back(std::move(item));
        }
        body["debug_meta"] = {{"images", std::move(images)}};
    }
    if (!event.breadcrumbs.empty()) {
        auto values = nlohmann::json::array();
        for (const CrashBreadcrumb& crumb : event.breadcrumbs) {
            nlohmann::json item = {{"category", crumb.category}};
            putOptional(item, "message", crumb.message);
            putOptional(item, "data", crumb.data);
            values.push_back(std::move(item));
        }
        body["breadcrumbs"] = {{"values", std::move(values)}};
    }
    putOptional(body, "user", event.user);
    putOptional(body, "request", event.request);
    putOptional(body, "extra", event.extra);
    putOptional(body, "contexts", event.contexts);
    putOptional(body, "server_name", event.serverName);
    putOptional(body, "message", event.message);
    putOptional(body, "error", event.error);
    putOptional(body, "transaction", event.transaction);
    putOptional(body, "logger", event.logger);
    if (!event.tags.empty()) body["tags"] = event.tags;
    return body;
}

}  // namespace zorvik
