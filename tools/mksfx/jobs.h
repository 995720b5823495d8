// Parallel jobs for the cost-model parses: a small pool that runs numbered
// jobs on up to eight threads, and the progress they report between them.
#ifndef MKSFX_JOBS_H
#define MKSFX_JOBS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mksfx {

// Told now and then how many input bytes have been parsed so far.
using ProgressFn = std::function<void(size_t)>;

enum : size_t { MAX_THREADS = 8 };

// Runs job(j, t) for j from 0 to jobs - 1 on up to MAX_THREADS threads (one
// when the machine has one core), t being the thread's number. The jobs
// must share nothing but their input and write only their own results, and
// what a thread keeps from one job to the next must be reset at the start
// of each: then the outcome does not depend on how the threads are
// scheduled.
template <class Job>
void run_jobs(size_t jobs, Job job) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t threads = std::min<size_t>({jobs, cores, MAX_THREADS});
    if (threads <= 1) {
        for (size_t j = 0; j < jobs; ++j) job(j, 0);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t j; (j = next++) < jobs;) job(j, t);
        });
    for (std::thread& t : pool) t.join();
}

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
