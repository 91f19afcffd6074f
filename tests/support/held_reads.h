#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::test {

// Reads of one file that wait for this object's leave, through fanotify permission events: a
// test can change the file at a known moment inside a reader's work (while one of its read()
// calls is held), with no hook in the reader. Every read is let through at once except the
// one `hold` names, which waits while the test's action runs on the watching thread.
//
// The kernel asks only about reads of descriptors opened after the watch began, by any
// process: start watching before the reader opens the file. Watching needs CAP_SYS_ADMIN and
// a kernel with fanotify permission events; `unavailable` says why not, for a skip.
class HeldReads
{
public:
    // Starts watching reads of the file; raises std::runtime_error when it cannot.
    explicit HeldReads(const QString& path);
    // Lets every read through, the held one included, and stops watching.
    ~HeldReads();
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

    // Empty when this process may watch reads; else why it may not.
    static QString unavailable();

    // Counts reads from now; the nth of them (1: the next) waits while `while_held` runs.
    // An exception of `while_held` is kept for `failure`; the read goes on in any case.
    void hold(int nth, std::function<void()> while_held);
    // Reads seen since `hold` (or since watching began).
    int reads() const { return reads_; }
    // Whether the held read came and the action ran (the read goes on right after).
    bool held() const { return held_; }
    // What `while_held` raised, if it raised.
    QString failure() const;

private:
    void watch();
    void answer(int event_fd);

    int group_ = -1; // the fanotify group
    int stop_ = -1;  // an eventfd that ends the watching thread
    std::atomic<int> reads_ = 0;
    std::atomic<bool> held_ = false;
    mutable std::mutex mutex_; // guards what follows
    int hold_at_ = 0;
    std::function<void()> while_held_;
    QString failure_;
    std::thread watcher_;
};

} // namespace quorvel::test
