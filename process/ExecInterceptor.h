#pragma once

#include "intercept/InterceptList.h"
#include "platform/ExecGate.h"
#include "settings/Switches.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace process {

// Stops programs of the monitored folder whose MD5 is on the intercept list before their first
// instruction, where the system lets this program answer for every exec (root): the exec fails
// in the process that tried, which lives on. With "自动拒绝指定进程创建" on, an exec of a file
// under the monitored path is answered from the MD5 known for the file as it is now (device,
// inode, size, modification and change times), so a known program costs no read; an unknown
// one is hashed on a worker thread, and allowed if that takes longer than the judgement may
// wait. What it allows is left to the process watcher, which ends a listed program once it
// finds it running.
class ExecInterceptor {
public:
    struct Refused {
        int pid = 0;             // the process that tried, still running its previous program
        std::string program;     // the file it tried to run
        std::size_t matches = 0; // the entries of the list that named it
    };
    struct Context {
        const settings::Switches& switches;
        const intercept::InterceptListStore& intercepts;
        std::function<std::string()> monitoredPath; // read at each exec
        std::function<bool()> monitoring;
        // Told of every refused exec, on the interceptor's worker thread.
        std::function<void(const Refused&)> refused;
    };

    // Judges execs on the filesystem of `folder` until destroyed; null, with `error`, where the
    // system does not let this program stop an exec.
    static std::unique_ptr<ExecInterceptor> open(Context context, const std::string& folder,
                                                 std::string& error);
    // Calls off a hash under way and allows every exec still waiting.
    ~ExecInterceptor();
    ExecInterceptor(const ExecInterceptor&) = delete;
    ExecInterceptor& operator=(const ExecInterceptor&) = delete;

    // How many program files were hashed (each hash is a whole read of the file).
    std::size_t hashesDone() const;

private:
    struct Job {
        platform::ExecGate::Exec exec;                  // fd not used
        std::unique_ptr<platform::SequentialFile> file; // null: a refusal to report only
        std::size_t matches = 0;
    };
    explicit ExecInterceptor(Context context) : m_context(std::move(context)) {}
    // On the gate's answering thread: nothing here reads a file or waits for long.
    platform::ExecGate::Verdict judge(const platform::ExecGate::Exec& exec);
    void work(std::stop_token stop);
    void hashAndAnswer(Job& job, std::stop_token stop);
    std::size_t matchesOf(const std::string& md5) const;
    void post(Job job);

    Context m_context;
    mutable std::mutex m_mutex; // the cache, the jobs and the count; never held over a read
    std::condition_variable_any m_wake;
    std::deque<Job> m_jobs;
    // The MD5 of each program file, with the stamp the file had when it was read.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::pair<platform::FileStamp, std::string>> m_known;
    std::size_t m_hashes = 0;
    std::unique_ptr<platform::ExecGate> m_gate;
    std::jthread m_worker;
};

} // namespace process
