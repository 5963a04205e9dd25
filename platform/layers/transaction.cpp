#include "platform/layers/transaction.h"

#include <utility>
#include <vector>

namespace zorvik {

namespace {

struct Observer {
    std::uint64_t token;
    Transaction::CommitObserver observer;
};

// Per thread, as each thread would have its own implicit transaction; layers themselves belong
// to the main thread.
thread_local std::vector<bool> openTransactions;  // each entry: actions disabled
thread_local bool outsideDisableActions = false;
thread_local std::uint64_t commits = 0;
thread_local std::uint64_t nextToken = 0;
thread_local std::vector<Observer> observers;

void publish() {
    ++commits;
    // A copy: an observer may add or remove observers (a host destroyed by another's frame).
    std::vector<Observer> now = observers;
    for (const Observer& o : now) {
        bool stillThere = false;
        for (const Observer& current : observers) stillThere = stillThere || current.token == o.token;
        if (stillThere) o.observer();
    }
}

}  // namespace

void Transaction::begin() {
    openTransactions.push_back(false);
}

void Transaction::commit() {
    if (openTransactions.empty()) return;
    openTransactions.pop_back();
    if (openTransactions.empty()) publish();
}

void Transaction::flush() {
    if (openTransactions.empty()) publish();
}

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

std::uint64_t Transaction::commitCount() {
    return commits;
}

std::uint64_t Transaction::addCommitObserver(CommitObserver observer) {
    observers.push_back({++nextToken, std::move(observer)});
    return nextToken;
}

void Transaction::removeCommitObserver(std::uint64_t token) {
    std::erase_if(observers, [&](const Observer& o) { return o.token == token; });
}

Transaction::Scope::Scope() {
    begin();
    setDisableActions(true);
}

Transaction::Scope::~Scope() {
    commit();
}

}  // namespace zorvik
