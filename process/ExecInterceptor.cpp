#include "process/ExecInterceptor.h"

#include "hash/FileHasher.h"
#include "process/ProcessWatcher.h"
#include "toolkit/Timing.h"

#include <chrono>

namespace process {

using platform::ExecGate;
using settings::Switch;

namespace {
constexpr std::size_t kKnownFiles = 4096; // beyond this, what is known is forgotten at once

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

std::unique_ptr<ExecInterceptor> ExecInterceptor::open(Context context, const std::string& folder,
                                                       std::string& error) {
    std::unique_ptr<ExecInterceptor> interceptor(new ExecInterceptor(std::move(context)));
    ExecInterceptor* self = interceptor.get();
    interceptor->m_gate = ExecGate::open(
        folder, toolkit::timing().execJudgement,
        [self](const ExecGate::Exec& exec) { return self->judge(exec); }, error);
    if (!interceptor->m_gate)
        return nullptr;
    interceptor->m_worker = std::jthread([self](std::stop_token stop) { self->work(stop); });
    return interceptor;
}

ExecInterceptor::~ExecInterceptor() {
    // The worker answers through the gate: it ends first, then the gate allows what is left.
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
    m_gate.reset();
}

std::size_t ExecInterceptor::hashesDone() const {
    std::lock_guard lock(m_mutex);
    return m_hashes;
}

std::size_t ExecInterceptor::matchesOf(const std::string& md5) const {
    // An unreadable or empty program is never denied, as in the watcher's own check.
    if (md5 == hash::kEmptyContentMd5 || md5.empty())
        return 0;
    return intercept::lookupIntercept(*m_context.intercepts.snapshot(), md5).size();
}

ExecGate::Verdict ExecInterceptor::judge(const ExecGate::Exec& exec) {
    const auto& switches = m_context.switches;
    if (!switches.on(Switch::DenyProcess) || !switches.on(Switch::ProcessCreate) || !m_context.monitoring() ||
        m_context.intercepts.empty() ||
        !ProcessWatcher::underMonitoredPath(exec.program, m_context.monitoredPath()))
        return ExecGate::Verdict::Allow;
    std::string md5;
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_known.find({exec.stamp.device, exec.stamp.inode});
        if (known != m_known.end() && known->second.first == exec.stamp)
            md5 = known->second.second;
    }
    if (md5.empty()) {
        auto file = ExecGate::openProgram(exec);
        if (!file)
            return ExecGate::Verdict::Allow;
        post(Job{exec, std::move(file), 0});
        return ExecGate::Verdict::Later;
    }
    const std::size_t matches = matchesOf(md5);
    if (matches == 0)
        return ExecGate::Verdict::Allow;
    post(Job{exec, nullptr, matches});
    return ExecGate::Verdict::Deny;
}

void ExecInterceptor::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void ExecInterceptor::work(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); }))
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job.file)
            hashAndAnswer(job, stop);
        if (job.matches > 0 && m_context.refused)
            m_context.refused(Refused{job.exec.pid, job.exec.program, job.matches});
    }
}

void ExecInterceptor::hashAndAnswer(Job& job, std::stop_token stop) {
    const auto& exec = job.exec;
    const std::int64_t readFrom = nowNs();
    const auto md5 = hash::FileHasher::md5(*job.file, stop);
    if (!md5)
        return; // called off: the gate allows it
    {
        std::lock_guard lock(m_mutex);
        ++m_hashes;
        // Only a stamp older than the time granularity of any file system is kept: a write
        // within it could leave the stamp as it was.
        const std::int64_t settled =
            readFrom - std::chrono::nanoseconds(toolkit::timing().execStampSettled).count();
        if (exec.stamp.modifiedNs < settled && exec.stamp.changedNs < settled) {
            if (m_known.size() >= kKnownFiles)
                m_known.clear();
            m_known[{exec.stamp.device, exec.stamp.inode}] = {exec.stamp, *md5};
        }
    }
    job.matches = matchesOf(*md5);
    // An answer that comes too late counts for nothing: the exec went ahead, and the watcher
    // ends the program once it finds it.
    if (!m_gate->answer(exec.id, job.matches == 0))
        job.matches = 0;
}

} // namespace process
