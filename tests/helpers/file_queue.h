#pragma once

#include <future>
#include <memory>

#include "base/dispatch.h"
#include "base/file_queue.h"

namespace zorvik::test {

// Holds the file queue until it is opened (or goes), so a test can line work up behind it and
// see what the main thread does meanwhile and in which order the work then lands.
class FileQueueGate {
public:
    FileQueueGate() {
        dispatchFileWork([opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~FileQueueGate() { open(); }
    FileQueueGate(const FileQueueGate&) = delete;
    FileQueueGate& operator=(const FileQueueGate&) = delete;

    void open() {
        if (open_) return;
        open_ = true;
        opened_.set_value();
    }

private:
    std::promise<void> opened_;
    bool open_ = false;
};

// Lets everything on the file queue finish, then runs what it handed back to the main queue.
inline void settleFileWork() {
    MainQueue::shared().runPending();
    drainFileWork();
    MainQueue::shared().runPending();
}

}  // namespace zorvik::test
