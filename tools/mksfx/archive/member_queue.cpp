// Members made side by side: each member made ahead writes into a
// RelaySink, which holds its bytes until the member's turn, then passes
// them to the output and writes the rest through. Only the member whose
// turn it is touches the output, and the turn passes on only once its
// thread has ended, so the output sees one writer at a time, in order.
#include "archive/member_queue.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace mksfx {

// A member's bytes on their way to the output. Offsets are the member's
// own, from its first byte: its header is patched where it was written,
// whether that is still in memory or already in the output.
class RelaySink : public ByteSink {
public:
    explicit RelaySink(size_t most_held) : most_held_(most_held) {}

    bool write(const uint8_t* data, size_t size, std::string* error) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // More than may be held waits for the turn (or the end).
        if (out_ == nullptr && held_.size() + size > most_held_)
            changed_.wait(lock, [this] { return out_ != nullptr || given_up_; });
        if (given_up_) return refuse(error);
        if (out_ == nullptr) {
            held_.insert(held_.end(), data, data + size);
            return true;
        }
        return pass_held(error) && out_->write(data, size, error);
    }
    bool write_at(uint64_t offset, const uint8_t* data, size_t size, std::string* error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (given_up_) return refuse(error);
        if (!passed_) {
            std::copy(data, data + size, held_.begin() + static_cast<long>(offset));
            return true;
        }
        return out_->write_at(base_ + offset, data, size, error);
    }
    bool truncate(uint64_t offset, std::string* error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (given_up_) return refuse(error);
        if (!passed_) {
            held_.resize(static_cast<size_t>(offset));
            return true;
        }
        return out_->truncate(base_ + offset, error);
    }
    uint64_t size() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return passed_ ? out_->size() - base_ : held_.size();
    }

    // The member's turn: its bytes go to out from out's end on.
    void go_to(ByteSink* out) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            out_ = out;
            base_ = out->size();
        }
        changed_.notify_all();
    }
    // After the turn: the bytes still held, to the output.
    bool pass(std::string* error) {
        std::lock_guard<std::mutex> lock(mutex_);
        return pass_held(error);
    }
    // No turn will come: every call fails from now on.
    void give_up() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            given_up_ = true;
        }
        changed_.notify_all();
    }

private:
    bool pass_held(std::string* error) {
        if (passed_) return true;
        passed_ = true;
        bool ok = out_->write(held_.data(), held_.size(), error);
        Bytes().swap(held_);
        return ok;
    }
    static bool refuse(std::string* error) {
        *error = "the build was given up";
        return false;
    }

    const size_t most_held_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Bytes held_;
    ByteSink* out_ = nullptr;  // from the member's turn on
    uint64_t base_ = 0;        // where the member begins in out_
    bool passed_ = false;      // the held bytes are in out_
    bool given_up_ = false;
};

struct MemberQueue::Maker {
    explicit Maker(size_t i) : index(i), sink(HELD_BYTES) {}
    size_t index;
    RelaySink sink;
    std::atomic<bool> turn{false};
    std::thread thread;
    bool ok = false;
    std::string error;
    std::exception_ptr failed;
};

MemberQueue::MemberQueue(std::vector<uint64_t> sizes, size_t ahead, uint64_t ahead_bytes, Make make)
    : sizes_(std::move(sizes)), ahead_(ahead), ahead_bytes_(ahead_bytes), make_(std::move(make)) {
    makers_.resize(sizes_.size());
}

MemberQueue::~MemberQueue() {
    for (auto& m : makers_)
        if (m && m->thread.joinable()) m->sink.give_up();
    for (auto& m : makers_)
        if (m && m->thread.joinable()) m->thread.join();
}

void MemberQueue::run(Maker* m) {
    try {
        m->ok = make_(m->index, &m->sink, m->turn, &m->error);
    } catch (...) {
        m->failed = std::current_exception();
    }
}

// Starts the members after `taken` that may be made ahead, in order.
void MemberQueue::start_ahead(size_t taken) {
    uint64_t bytes = 0;
    for (size_t j = taken + 1; j < sizes_.size() && j <= taken + ahead_; ++j) {
        bytes += sizes_[j];
        if (makers_[j]) continue;
        if (j > taken + 1 && bytes > ahead_bytes_) return;
        auto m = std::make_unique<Maker>(j);
        try {
            m->thread = std::thread(&MemberQueue::run, this, m.get());
        } catch (const std::system_error&) {
            return;  // made in its turn instead
        }
        makers_[j] = std::move(m);
    }
}

bool MemberQueue::take(size_t i, ByteSink* out, std::string* error) {
    start_ahead(i);
    Maker* m = makers_[i].get();
    if (m == nullptr) {
        const std::atomic<bool> turn{true};
        return make_(i, out, turn, error);
    }
    m->turn = true;
    m->sink.go_to(out);
    m->thread.join();
    if (m->failed) std::rethrow_exception(m->failed);
    if (!m->ok) {
        *error = m->error;
        return false;
    }
    return m->sink.pass(error);
}

}  // namespace mksfx
