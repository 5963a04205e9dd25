#pragma once

// The stroke and fill styles drawing code names, apart from the Cairo-backed bitmap context, so
// that value types (a shape layer's state) can hold them without pulling Cairo into every
// header that includes theirs.

namespace zorvik {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { winding, evenOdd };

}  // namespace zorvik
