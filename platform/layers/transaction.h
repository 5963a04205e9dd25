#pragma once

namespace zorvik {

// Groups layer writes. Layer writes take effect at once and there are no implicit animations,
// so a transaction only records nesting and the actions switch that callers set; renders happen
// between transactions on the same (main) thread and therefore never see half of one.
class Transaction {
public:
    static void begin();
    static void commit();  // commits the innermost transaction; an unmatched commit is ignored
    static void flush();   // commits nothing pending: writes are already visible to the renderer
    static void setDisableActions(bool disable);
    static bool disableActions();
    static int depth();

    // begin() on construction and commit() on destruction, with actions disabled.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};

}  // namespace zorvik
