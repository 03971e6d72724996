#include "net/runtime.hpp"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>

#include "net/transfer.hpp"

namespace tarvo::net {

namespace {

void name_this_thread(const std::string& name) {
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void global_init_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("curl_global_init: ") + curl_easy_strerror(code));
    }
}

}  // namespace

void JobCount::add() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void JobCount::done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) {
        changed_.notify_all();
    }
}

bool JobCount::wait_none(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return count_ == 0; });
}

void JobCount::wait_none() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return count_ == 0; });
}

ThreadPool::ThreadPool(std::string name, std::size_t threads, JobCount* count)
    : name_(std::move(name)), count_(count) {
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void ThreadPool::post(std::function<void()> job) {
    if (count_) {
        count_->add();
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::run() {
    name_this_thread(name_);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;  // stopping, and nothing left to run
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job reports its own failures; one that escapes must not end
            // the thread (or the process).
        }
        job = nullptr;  // what it holds goes before it counts as ended
        if (count_) {
            count_->done();
        }
    }
}

Runtime& Runtime::shared() {
    static Runtime* const runtime = [] {
        // Short blocking work: the League-client discovery. Long: the
        // shell's tasks (the updater's checks, downloads and installs).
        auto* created = new Runtime(4, 4, 4);
        // Registered after libcurl's global set-up, so it runs before the TLS
        // library's own clean-up at exit: no transfer may touch TLS state
        // that is already gone.
        std::atexit([] { shared().stop_network(); });
        return created;
    }();
    return *runtime;
}

Runtime::Runtime(std::size_t workers, std::size_t blocking, std::size_t long_blocking)
    : multi_((global_init_once(), curl_multi_init())),
      workers_("tarvo-worker", workers, &jobs_),
      blocking_("tarvo-blocking", blocking, &jobs_),
      long_blocking_("tarvo-long", long_blocking, &jobs_) {
    if (!multi_) {
        throw std::runtime_error("curl_multi_init failed");
    }
    network_ = std::thread([this] { network_loop(); });
}

Runtime::~Runtime() {
    stop_network();
    // Every job, and every completion that the network thread posted, ends
    // before the first pool goes: a job of one pool may post to another.
    jobs_.wait_none();
}

void Runtime::stop_network() {
    {
        std::lock_guard lock(incoming_mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    if (network_.joinable() && network_.get_id() != std::this_thread::get_id()) {
        network_.join();
    }
}

bool Runtime::stopping() {
    std::lock_guard lock(incoming_mutex_);
    return stopping_;
}

bool Runtime::shut_down(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    stop_network();
    return jobs_.wait_none(deadline);
}

void Runtime::post(std::function<void()> job) { workers_.post(std::move(job)); }

void Runtime::run_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

void Runtime::run_long_blocking(std::function<void()> job) { long_blocking_.post(std::move(job)); }

void Runtime::start(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(incoming_mutex_);
        if (!stopping_) {
            incoming_.push_back(std::move(transfer));
        }
    }
    if (transfer) {
        // The runtime is shutting down: the transfer never starts.
        Transfer::finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK, workers_);
        return;
    }
    curl_multi_wakeup(multi_.get());
}

void Runtime::network_loop() {
    name_this_thread("tarvo-network");
    // Transfers in flight, keyed by their easy handle. Network thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> fresh;
        bool stopping;
        {
            std::lock_guard lock(incoming_mutex_);
            fresh.swap(incoming_);
            stopping = stopping_;
        }
        for (auto& transfer : fresh) {
            CURL* easy = transfer->easy.get();
            if (stopping) {
                Transfer::finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK, workers_);
                continue;
            }
            const CURLMcode added = curl_multi_add_handle(multi_.get(), easy);
            if (added != CURLM_OK) {
                Transfer::finish(std::move(transfer), CURLE_FAILED_INIT, workers_);
                continue;
            }
            active.emplace(easy, std::move(transfer));
        }
        if (stopping) {
            for (auto& [easy, transfer] : active) {
                curl_multi_remove_handle(multi_.get(), easy);
                Transfer::finish(std::move(transfer), CURLE_ABORTED_BY_CALLBACK, workers_);
            }
            return;
        }

        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(multi_.get(), easy);
            auto found = active.find(easy);
            if (found != active.end()) {
                auto transfer = std::move(found->second);
                active.erase(found);
                Transfer::finish(std::move(transfer), code, workers_, /*inline_small=*/true);
            }
        }
        // Sleeps until a socket is ready, a timer of libcurl is due, or
        // start() / the destructor wakes it.
        curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
}

}  // namespace tarvo::net
