#include "base/json.h"

#include <cmath>
#include <vector>

#include "base/display_text.h"

namespace zorvik {

namespace {

using json = nlohmann::json;

// Builds the document straight from parser events. Doing the checks here, rather than in a parse
// callback, costs one map lookup per key instead of a copy of every key into a side table.
// Final, so that the parser's calls, made through a pointer of this type, bind directly.
class StrictBuilder final : public nlohmann::json_sax<json> {
public:
    json result;
    std::string problem;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return fail("number out of range");
        return put(json(v));
    }
    // Copied, not moved: moving would take the parser's buffer and make it grow again per string.
    bool string(string_t& v) override { return put(json(v)); }
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override { return open(json::object()); }
    // One search finds a duplicate and the new member's place. The key is copied for the same
    // reason as strings are: moving it would hand away the parser's grown buffer.
    bool key(string_t& k) override {
        const auto [member, added] = stack_.back()->get_ref<json::object_t&>().try_emplace(k);
        if (!added) return fail("duplicate key " + quotedForDetail(k));
        pending_ = &member->second;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

private:
    // Places a value where the parser stands and returns where it now lives.
    json* place(json value) {
        if (stack_.empty()) {
            result = std::move(value);
            return &result;
        }
        json& parent = *stack_.back();
        if (parent.is_object()) {
            *pending_ = std::move(value);
            return pending_;
        }
        parent.push_back(std::move(value));
        return &parent.back();
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container) {
        if (stack_.size() >= kMaxJSONDepth) return fail("nesting too deep");
        stack_.push_back(place(std::move(container)));
        return true;
    }
    bool fail(std::string why) {
        if (problem.empty()) problem = std::move(why);
        return false;
    }
    std::vector<json*> stack_;
    json* pending_ = nullptr;
};

}  // namespace

JSONDecodeError::JSONDecodeError(std::string detail)
    : Error("The data couldn’t be read because it isn’t in the correct format."),
      detail_(displayText(detail, kMaxJSONDetailCharacters)) {}

std::string quotedForDetail(std::string_view text) {
    return "\"" + displayText(text, kMaxQuotedDetailCharacters) + "\"";
}

void refuseNULBytes(std::string_view text) {
    if (const auto at = text.find('\0'); at != std::string_view::npos)
        throw JSONDecodeError("NUL byte at offset " + std::to_string(at));
}

nlohmann::json parseJSONStrict(std::string_view text) {
    refuseNULBytes(text);
    StrictBuilder builder;
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    if (!ok || !builder.problem.empty())
        throw JSONDecodeError(builder.problem.empty() ? "malformed JSON" : builder.problem);
    return std::move(builder.result);
}

}  // namespace zorvik
