// A progress line on standard error, for a terminal: "\rLABEL  42%", drawn
// again only when its figure changes (a redraw per piece of work would send
// thousands of lines to a slow terminal), and cleared when the work ends or
// fails, before any report.
#ifndef MKSFX_CLI_PROGRESS_LINE_H
#define MKSFX_CLI_PROGRESS_LINE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace mksfx {

class ProgressLine {
public:
    ProgressLine() = default;
    ProgressLine(std::string label, uint64_t total) { start(std::move(label), total); }
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A new piece of work: the old line cleared, nothing drawn yet.
    void start(std::string label, uint64_t total) {
        clear();
        label_ = std::move(label);
        total_ = total;
    }

    // done of the total: the line, if its figure changed.
    void show(uint64_t done) {
        int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
        if (percent == shown_) return;
        shown_ = percent;
        std::fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent);
        std::fflush(stderr);
    }
    // Clears the line, if it was drawn.
    void clear() {
        if (shown_ >= 0) std::fputs("\r\033[K", stderr);
        shown_ = -1;
    }

private:
    std::string label_;
    uint64_t total_ = 0;
    int shown_ = -1;
};

}  // namespace mksfx

#endif
