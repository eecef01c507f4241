#pragma once

#include <chrono>

namespace toolkit {

// Every fixed duration of the program in one place. The program uses the defaults; tests
// install shortened values through ScopedTiming instead of sleeping the real lengths.
struct Timing {
    std::chrono::milliseconds popupSecond{1000};    // one step of the popup's 3-second countdown
    std::chrono::milliseconds undoSecond{1000};     // one step of the undo prompt's countdown
    std::chrono::milliseconds undoIdleTick{100};    // undo prompt's idle timer
    std::chrono::milliseconds processPoll{1};       // pause between process list polls
    // The same while the kernel's notices wake the poll. Only what no notice tells waits for it:
    // a fork that runs on without an exec where only the programs run from the folder are told,
    // and such a fork is reported after `processYoung` anyway. Each wake-up costs the sleeping
    // watcher far more than the look at the last process id it makes.
    std::chrono::milliseconds processPollQuiet{50};
    std::chrono::milliseconds processLookup{1};     // pause between two looks at a new process's program
    std::chrono::milliseconds processYoung{100};    // a new process is watched closely this long
    std::chrono::milliseconds processExecLook{100}; // without the kernel's notices, every process's
                                                    // program is compared this often
    // After a notice that may come before its exec is complete, the poll keeps its short pause
    // this long, and then compares every process's program once more.
    std::chrono::milliseconds processNoticeSettle{10};
    std::chrono::milliseconds logSweep{10};       // blank-row sweep of the log
    std::chrono::milliseconds barScale{50};       // bar chart axis refresh
    std::chrono::milliseconds trayTip{500};       // tray tip refresh in the background
    std::chrono::milliseconds httpTimeout{18000}; // connect, send and receive time-outs
    std::chrono::milliseconds viewRefresh{16};    // coalesced view refresh (about 60 a second)
    // A file kept open and written gets one more "修改" row at most this often.
    std::chrono::milliseconds modifiedRowInterval{1000};
    // A row waiting for its file's close notice, with the file not being written, is forgotten
    // when its file has had no change for this long.
    std::chrono::milliseconds openRowIdle{60000};
    // An exec of a program under the monitored path waits at most this long for the program's MD5.
    std::chrono::milliseconds execJudgement{1000};
    // A program's MD5 is kept for its file only once the file has not changed for this long: a
    // write within a file system's time granularity could leave the stamp the MD5 was kept for.
    std::chrono::milliseconds execStampSettled{2000};
};

// The timing in force. Set only while no worker runs (start-up, or a test's set-up).
const Timing& timing();

class ScopedTiming {
public:
    explicit ScopedTiming(const Timing& replacement);
    ~ScopedTiming();
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;

private:
    Timing m_previous;
};

} // namespace toolkit
