// Parallel jobs for the parses: a small pool that runs numbered jobs on up
// to eight threads, the progress they report between them, and the
// standing threads that streams hand their segments' work to.
#ifndef MKSFX_COMPRESS_JOBS_H
#define MKSFX_COMPRESS_JOBS_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#ifdef __linux__
#include <sched.h>
#endif

namespace mksfx {

// Told now and then how many input bytes have been parsed so far.
using ProgressFn = std::function<void(size_t)>;

enum : size_t { MAX_THREADS = 8 };

// The size of the pieces that work over size bytes is cut into, to be
// parsed side by side, each on its own from its first byte with its
// matches reaching back into the piece before: a piece of a megabyte
// spends a sixteenth of its search on entering the window before it.
// Smaller inputs are cut into more, smaller pieces, at least 256 KB each
// and in whole 64 KB chunks, so that the threads have work to share. It
// depends on the size alone, so that the output does not depend on the
// thread count. A caller may ask for pieces of up to `most` bytes, and
// for at least `fewest` of them where they can be 256 KB or more.
inline size_t piece_size(uint64_t size, size_t most = 1u << 20, size_t fewest = 16) {
    enum : size_t { MIN_PIECE = 1u << 18 };
    size_t piece = static_cast<size_t>(std::min<uint64_t>((size + fewest - 1) / fewest, most));
    return std::clamp<size_t>((piece + 65535) & ~size_t(65535), MIN_PIECE, most);
}

// The threads to run on when `requested` (0: as many as this process may
// run on at once, which taskset and CPU quotas lower) are asked for: at
// most MAX_THREADS.
inline unsigned thread_count(unsigned requested) {
    unsigned cores = requested;
    if (cores == 0) {
#ifdef __linux__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
#endif
        if (cores == 0) cores = std::thread::hardware_concurrency();
    }
    return std::clamp<unsigned>(cores, 1, MAX_THREADS);
}

// Runs job(j, t) for j from 0 to jobs - 1 on `threads` threads (as
// thread_count gives them; never more than there are jobs), t being the
// thread's number. The jobs must share nothing but their input and write
// only their own results, and what a thread keeps from one job to the next
// must not change what a job writes: then the outcome does not depend on
// how many threads there are, nor on how they are scheduled. The calling
// thread takes jobs too, so a thread that cannot be started (under a
// tight limit on memory or processes) leaves fewer to share them. A job
// that throws ends the run once the jobs under way are done, and its
// exception goes to the caller.
template <class Job>
void run_jobs(size_t jobs, unsigned threads_asked, Job job) {
    size_t threads = std::min<size_t>(jobs, thread_count(threads_asked));
    if (threads <= 1) {
        for (size_t j = 0; j < jobs; ++j) job(j, 0);
        return;
    }
    std::atomic<size_t> next{0};
    std::mutex failed_mutex;
    std::exception_ptr failed;
    auto work = [&](size_t t) {
        try {
            for (size_t j; (j = next++) < jobs;) job(j, t);
        } catch (...) {
            next = jobs;
            std::lock_guard<std::mutex> lock(failed_mutex);
            if (!failed) failed = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    } catch (const std::exception&) {
        // Fewer threads: the same outcome, later.
    }
    work(0);
    for (std::thread& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
}

// Standing threads that run tasks heaviest first (see submit), shared
// by every stream that runs on the same thread count, so that a member's
// work can follow on from the one before it without a thread started for
// it. A pool for N threads has N of its own; the threads that wait for a
// task's outcome (wait_until) only wait, so that no more than N run tasks
// at once, each at a core's full speed, and the last tasks of a build are
// not slowed by more threads than cores. A thread that cannot be started
// leaves fewer to do the same work; with none at all, the waiting threads
// run the tasks themselves.
//
// Tasks must not throw (they keep their failures for the thread that waits
// on them) and must be done before what they refer to is freed. The pools
// live as long as the process: their threads wait on an empty queue.
class Workers {
public:
    // The pool for `threads` threads, as thread_count gives them (2 to
    // MAX_THREADS).
    static Workers& shared(unsigned threads) {
        static std::mutex mutex;
        static Workers* pools[MAX_THREADS + 1] = {};
        std::lock_guard<std::mutex> lock(mutex);
        Workers*& pool = pools[std::clamp<unsigned>(threads, 2, MAX_THREADS)];
        if (pool == nullptr) pool = new Workers(std::clamp<unsigned>(threads, 2, MAX_THREADS));
        return *pool;
    }

    // Queues the task behind those of its weight or more (FIRST: ahead of
    // all, for a task that the output waits on). Heavier tasks go first so
    // that the build ends on light ones, which share out evenly; among
    // equals the order is the order handed in.
    static constexpr uint64_t FIRST = UINT64_MAX;
    void submit(std::function<void()> task, uint64_t weight) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto at = std::upper_bound(queue_.begin(), queue_.end(), weight,
                                       [](uint64_t w, const Task& t) { return w > t.weight; });
            queue_.insert(at, Task{weight, std::move(task)});
        }
        changed_.notify_all();
    }

    // Waits until done() holds, running tasks from the queue meanwhile only
    // when the pool has no threads of its own. done is called with the
    // pool's lock held; what it reads must be set before the setter calls
    // changed().
    template <class Done>
    void wait_until(Done done) {
        run_until(done, started_ == 0);
    }

    // Wakes the threads in wait_until to look at their done() again.
    void changed() {
        { std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }

private:
    // The tasks' calls are shallow: a small stack for each thread leaves
    // the address space to the segments, under a limit on it.
    enum : size_t { STACK_BYTES = 2u << 20 };

    explicit Workers(unsigned threads) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return;  // no threads of its own
        pthread_attr_setstacksize(&attr, STACK_BYTES);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        for (unsigned t = 0; t < threads; ++t) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, &Workers::work, this) != 0) break;  // fewer: the same outcome, later
            ++started_;
        }
        pthread_attr_destroy(&attr);
    }

    static void* work(void* pool) {
        static_cast<Workers*>(pool)->run_until([] { return false; }, true);
        return nullptr;
    }

    template <class Done>
    void run_until(Done done, bool run) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done()) {
            if (!run || queue_.empty()) {
                changed_.wait(lock);
                continue;
            }
            std::function<void()> task = std::move(queue_.front().run);
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    struct Task {
        uint64_t weight;
        std::function<void()> run;
    };
    std::deque<Task> queue_;  // heaviest first
    unsigned started_ = 0;  // threads of its own
};

// Progress from the jobs, in order of completion: each adds its bytes as it
// ends, and the total goes to the callback (if any) from one thread at a
// time.
class Progress {
public:
    explicit Progress(const ProgressFn& progress) : progress_(progress) {}
    void add(size_t bytes) {
        if (!progress_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        done_ += bytes;
        progress_(done_);
    }

private:
    const ProgressFn& progress_;
    std::mutex mutex_;
    size_t done_ = 0;
};

}  // namespace mksfx

#endif
