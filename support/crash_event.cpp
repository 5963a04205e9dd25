/*
 * Turns a CrashEvent into the JSON body that is sent for one crash or hang. crashEventJSON always
 * writes the identity and release fields. It adds each list only when that list has items, and
 * each optional member only when it is set, so absent data is left out rather than sent as null or
 * as an empty array. Stack traces of threads, of exceptions and of the event itself all go through
 * stacktraceJSON, which writes every address as a hex string.
 */
#include "support/crash_event.h"

#include <cstdio>

namespace zorvik {

namespace {

// Lower-case hex with no padding, so 4096 becomes "0x1000" and 0 becomes "0x0". The largest value
// needs "0x" plus 16 digits plus the terminator, 19 bytes, which fits in 24.
std::string hexAddress(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Writes the key only when the optional is engaged, so an unset member is absent rather than null.
// An engaged empty string is still written as "".
template <typename Value>
void putOptional(nlohmann::json& object, const char* key, const std::optional<Value>& value) {
    if (value) object[key] = *value;
}

// Starts from json::array(), so an empty vector gives [] rather than null. The callers below still
// skip empty lists themselves.
template <typename Item, typename ToJSON>
nlohmann::json arrayOf(const std::vector<Item>& items, ToJSON toJSON) {
    auto array = nlohmann::json::array();
    for (const Item& item : items) array.push_back(toJSON(item));
    return array;
}

// Frames keep the vector's order. instruction_addr is written for every frame, even one whose
// other members are all unset.
nlohmann::json stacktraceJSON(const CrashStacktrace& stacktrace) {
    return {{"frames", arrayOf(stacktrace.frames, [](const CrashFrame& frame) {
        nlohmann::json item = {{"instruction_addr", hexAddress(frame.instructionAddress)}};
        putOptional(item, "function", frame.function);
        putOptional(item, "filename", frame.fileName);
        putOptional(item, "package", frame.package);
        putOptional(item, "lineno", frame.lineNumber);
        putOptional(item, "vars", frame.variables);
        putOptional(item, "context_line", frame.contextLine);
        putOptional(item, "pre_context", frame.preContext);
        putOptional(item, "post_context", frame.postContext);
        return item;
    })}};
}

}  // namespace

// platform is always "native". level comes from the event, so hang events built by
// crashEventFromReport send "error" instead of the default "fatal".
nlohmann::json crashEventJSON(const CrashEvent& event) {
    nlohmann::json body = {
        {"event_id", event.eventID}, {"timestamp", event.timestamp}, {"level", event.level},
        {"platform", "native"},      {"release", event.release},     {"environment", event.environment},
        {"dist", event.distribution},
    };
    if (!event.threads.empty())
        body["threads"] = {{"values", arrayOf(event.threads, [](const CrashThread& thread) {
                                // Starts as an empty object, so a thread with neither stack nor
                                // name is sent as {} rather than null.
                                nlohmann::json item = nlohmann::json::object();
                                if (thread.stacktrace) item["stacktrace"] = stacktraceJSON(*thread.stacktrace);
                                putOptional(item, "name", thread.name);
                                return item;
                            })}};
    if (!event.exceptions.empty())
        body["exception"] = {{"values", arrayOf(event.exceptions, [](const CrashException& exception) {
                                  // type and value are written even when empty, unlike the
                                  // optional members.
                                  nlohmann::json item = {{"type", exception.type}, {"value", exception.value}};
                                  if (exception.stacktrace) item["stacktrace"] = stacktraceJSON(*exception.stacktrace);
                                  return item;
                              })}};
    if (event.stacktrace) body["stacktrace"] = stacktraceJSON(*event.stacktrace);
    if (!event.debugImages.empty())
        body["debug_meta"] = {{"images", arrayOf(event.debugImages, [](const CrashDebugImage& image) {
                                   // Every image is typed "elf". The address goes out as a hex
                                   // string, while the size stays a number.
                                   nlohmann::json item = {{"type", "elf"},
                                                          {"code_id", image.codeID},
                                                          {"image_addr", hexAddress(image.imageAddress)},
                                                          {"image_size", image.imageSize}};
                                   putOptional(item, "name", image.name);
                                   putOptional(item, "code_file", image.codeFile);
                                   return item;
                               })}};
    if (!event.breadcrumbs.empty())
        body["breadcrumbs"] = {{"values", arrayOf(event.breadcrumbs, [](const CrashBreadcrumb& crumb) {
                                    nlohmann::json item = {{"category", crumb.category}};
                                    putOptional(item, "message", crumb.message);
                                    putOptional(item, "data", crumb.data);
                                    return item;
                                })}};
    putOptional(body, "user", event.user);
    putOptional(body, "request", event.request);
    putOptional(body, "extra", event.extra);
    putOptional(body, "contexts", event.contexts);
    putOptional(body, "server_name", event.serverName);
    putOptional(body, "message", event.message);
    putOptional(body, "error", event.error);
    putOptional(body, "transaction", event.transaction);
    putOptional(body, "logger", event.logger);
    // std::map orders the tags by key, and an empty map writes no "tags" key at all.
    if (!event.tags.empty()) body["tags"] = event.tags;
    return body;
}

}  // namespace zorvik
