#pragma once

#include <vector>

namespace zorvik {

// One four-float row of a field's GPU data: a vec4 of a std140 uniform block.
struct alignas(16) FieldVector {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    // Rows are filled from the engine's double-precision values; the narrowing happens here once.
    static FieldVector of(double x, double y = 0, double z = 0, double w = 0) {
        return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
    }
    friend bool operator==(const FieldVector&, const FieldVector&) = default;
};

static_assert(sizeof(FieldVector) == 16, "a field vector is one std140 vec4");

// A style's packed parameters, bound as the second uniform block of its passes.
using UniformBlock = std::vector<FieldVector>;

}  // namespace zorvik
