#include "core/fields/canonical_json.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/number_text.h"

namespace zorvik {

namespace {

// Escapes only what JSON requires (quote, backslash, control characters) and copies every other
// byte unchanged. The mapping is one-to-one on arbitrary bytes, which a UTF-8 validating writer
// would not be: it refuses or replaces malformed sequences, and two texts could then meet.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void append(std::string& out, const SceneNode& node) {
    switch (node.kind()) {
        case SceneNode::Kind::null:
            out += "null";
            break;
        case SceneNode::Kind::boolean:
            out += node.boolValue() ? "true" : "false";
            break;
        case SceneNode::Kind::number:
            out += numberText(node.numberValue());
            break;
        case SceneNode::Kind::string:
            appendQuoted(out, node.stringValue());
            break;
        case SceneNode::Kind::array: {
            out += '[';
            bool first = true;
            for (const auto& element : node.arrayValue()) {
                if (!first) out += ',';
                first = false;
                append(out, element);
            }
            out += ']';
            break;
        }
        case SceneNode::Kind::object: {
            std::vector<const SceneNode::Object::value_type*> members;
            members.reserve(node.objectValue().size());
            for (const auto& member : node.objectValue()) members.push_back(&member);
            // std::string compares bytes as unsigned, so UTF-8 keys sort in code-point order.
            std::sort(members.begin(), members.end(), [](auto a, auto b) { return a->first < b->first; });
            out += '{';
            bool first = true;
            for (const auto* member : members) {
                if (!first) out += ',';
                first = false;
                appendQuoted(out, member->first);
                out += ':';
                append(out, member->second);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string canonicalJSON(const SceneNode& node) {
    std::string out;
    append(out, node);
    return out;
}

}  // namespace zorvik
