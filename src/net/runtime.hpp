#pragma once
// The request runtime: one network thread that drives every HTTP transfer
// through libcurl's multi interface (and runs what follows a small answer:
// reading it takes less than the hop to another thread), a few worker
// threads that run the request commands and what follows a larger answer
// (reading and parsing it), a small pool for short blocking work such as the
// League-client discovery, and a pool of its own for blocking work that may
// last as long as a download (the shell's tasks), so that such work never
// holds back the discovery.
//
// Nothing here blocks a thread while a request waits for the network: the
// network thread only moves bytes, so a slow answer of one server never holds
// back a transfer to another.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/curl_handles.hpp"

namespace tarvo::net {

// The jobs of a runtime that are queued or running, over all its pools. A job
// posts what follows it before it ends, so the count reaches zero only when
// no work is left.
class JobCount {
  public:
    void add();
    void done();
    // False when `deadline` passed first.
    bool wait_none(std::chrono::steady_clock::time_point deadline);
    void wait_none();

  private:
    std::mutex mutex_;  // guards count_
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

// A fixed set of threads that run posted jobs in order of arrival. A job that
// throws is contained: the thread goes on with the next one. The destructor
// runs the jobs still queued, then joins. Each job is counted in `count`
// from its post to its end.
class ThreadPool {
  public:
    ThreadPool(std::string name, std::size_t threads, JobCount* count = nullptr);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Any thread.
    void post(std::function<void()> job);

  private:
    void run();

    std::string name_;
    JobCount* count_;
    std::mutex mutex_;  // guards jobs_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

struct Transfer;  // one request in flight (http_client.cpp)

class Runtime {
  public:
    // The process-wide runtime, started on first use and kept until the
    // process ends (it is never destroyed, so no thread of it can outlive its
    // state at exit).
    static Runtime& shared();

    Runtime(std::size_t workers, std::size_t blocking, std::size_t long_blocking);
    // Fails the transfers still in flight, waits for every job to end, then
    // joins every thread. Must not run on one of this runtime's own threads.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Any thread: runs `job` on a worker thread.
    void post(std::function<void()> job);
    // Any thread: runs `job` on the pool for short blocking work.
    void run_blocking(std::function<void()> job);
    // Any thread: runs `job` on the pool for blocking work that may last as
    // long as a whole transfer.
    void run_long_blocking(std::function<void()> job);

    // Any thread but the network thread: fails the transfers in flight and
    // ends the network thread; later transfers fail at once. Idempotent.
    void stop_network();
    // Any thread: whether stop_network() has begun.
    bool stopping();
    // Any thread but the runtime's own: stops the network, then waits until
    // every job has ended, those that the failed transfers and their
    // completions go on to post included. False when `limit` passed first.
    bool shut_down(std::chrono::milliseconds limit);

    // Any thread: hands a configured transfer to the network thread. Its
    // completion is posted to the workers. Used by HttpClient.
    void start(std::unique_ptr<Transfer> transfer);

  private:
    void network_loop();  // network thread only

    CurlMulti multi_;
    std::mutex incoming_mutex_;  // guards incoming_ and stopping_
    std::vector<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    JobCount jobs_;  // before the pools, which count into it
    ThreadPool workers_;
    ThreadPool blocking_;
    ThreadPool long_blocking_;
    std::thread network_;
};

}  // namespace tarvo::net
