#pragma once
// The request runtime: one network thread that drives every HTTP transfer
// through libcurl's multi interface (and runs what follows a small answer:
// reading it takes less than the hop to another thread), a few worker
// threads that run what follows a larger one (reading and parsing it), and a
// small pool for blocking work such as the League-client discovery.
//
// Nothing here blocks a thread while a request waits for the network: the
// network thread only moves bytes, so a slow answer of one server never holds
// back a transfer to another.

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

// A fixed set of threads that run posted jobs in order of arrival. A job that
// throws is contained: the thread goes on with the next one. The destructor
// runs the jobs still queued, then joins.
class ThreadPool {
  public:
    ThreadPool(std::string name, std::size_t threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Any thread.
    void post(std::function<void()> job);

  private:
    void run();

    std::string name_;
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

    Runtime(std::size_t workers, std::size_t blocking);
    // Fails the transfers still in flight, then joins every thread. Must not
    // run on one of this runtime's own threads.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Any thread: runs `job` on a worker thread.
    void post(std::function<void()> job);
    // Any thread: runs `job` on the pool for blocking work.
    void run_blocking(std::function<void()> job);

    // Any thread but the network thread: fails the transfers in flight and
    // ends the network thread; later transfers fail at once. Idempotent.
    void stop_network();

    // Any thread: hands a configured transfer to the network thread. Its
    // completion is posted to the workers. Used by HttpClient.
    void start(std::unique_ptr<Transfer> transfer);

  private:
    void network_loop();  // network thread only

    CurlMulti multi_;
    std::mutex incoming_mutex_;  // guards incoming_ and stopping_
    std::vector<std::unique_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    ThreadPool workers_;
    ThreadPool blocking_;
    std::thread network_;
};

}  // namespace tarvo::net
