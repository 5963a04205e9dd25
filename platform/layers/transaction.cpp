#include "platform/layers/transaction.h"

#include <vector>

namespace zorvik {

namespace {

// Per thread, as each thread would have its own implicit transaction; layers themselves belong
// to the main thread.
thread_local std::vector<bool> openTransactions;  // each entry: actions disabled
thread_local bool outsideDisableActions = false;

}  // namespace

void Transaction::begin() {
    openTransactions.push_back(false);
}

void Transaction::commit() {
    if (!openTransactions.empty()) openTransactions.pop_back();
}

void Transaction::flush() {}

void Transaction::setDisableActions(bool disable) {
    if (openTransactions.empty()) outsideDisableActions = disable;
    else openTransactions.back() = disable;
}

bool Transaction::disableActions() {
    return openTransactions.empty() ? outsideDisableActions : static_cast<bool>(openTransactions.back());
}

int Transaction::depth() {
    return static_cast<int>(openTransactions.size());
}

Transaction::Scope::Scope() {
    begin();
    setDisableActions(true);
}

Transaction::Scope::~Scope() {
    commit();
}

}  // namespace zorvik
