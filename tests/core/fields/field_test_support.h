#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"

namespace zorvik {

inline void PrintTo(const FieldVector& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}

namespace field_test {

inline SceneNode json(const std::string& text) {
    return SceneNode::decode(text);
}

// One parser case: the input, and the refusal it must raise (both empty when it is accepted).
struct Row {
    std::string input;
    std::string field;
    std::string reason;
};

// Runs every row through `parse`, expecting acceptance or exactly the row's field and reason.
// `makeNode` turns a row's input text into the node parsed (by default: the text decoded).
template <typename Parse, typename MakeNode = SceneNode (*)(const std::string&)>
void expectRows(Parse parse, const std::vector<Row>& rows, MakeNode makeNode = json) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const SceneNode node = makeNode(row.input);
        if (row.field.empty()) {
            EXPECT_NO_THROW(parse(node));
            continue;
        }
        try {
            parse(node);
            ADD_FAILURE() << "accepted; expected " << row.field << ": " << row.reason;
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), row.field);
            EXPECT_EQ(error.reason(), row.reason);
        }
    }
}

inline const std::string kNumeric = "invalid numeric value";
inline const std::string kKeys = "missing or unknown keys";
inline const std::string kObject = "expected object";
inline const std::string kArray = "expected array (max 512 entries)";

}  // namespace field_test
}  // namespace zorvik
