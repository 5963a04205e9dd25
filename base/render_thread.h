#pragma once

namespace zorvik {

// Makes the calling thread a render thread that yields to the main thread: `niceness` steps
// nicer than it was, and of the batch class, which the scheduler never lets preempt the thread
// that wakes it. Handing a frame over wakes the render threads; as ordinary threads they took
// the main thread's core at once, and on a busy machine the main thread then waited 15-25 ms in
// the run queue behind the very threads it had woken. Failures leave the thread as it was.
void becomeRenderThread(int niceness);

}  // namespace zorvik
