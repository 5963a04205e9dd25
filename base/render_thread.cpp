#include "base/render_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik {

void becomeRenderThread(int niceness) {
    // Policy first: a change of policy may reset the niceness on some kernels.
    const sched_param none{};
    sched_setscheduler(0, SCHED_BATCH, &none);  // 0: this thread
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(current + niceness, 19));
}

}  // namespace zorvik
