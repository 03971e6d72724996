// What the client layer decides before any answer: URLs that cannot be
// formed, requests that get no answer, and the runtime's pools.

#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

namespace tarvo::net {
namespace {

// Turns the callback into a blocking call. The promise lives on this frame and is captured by
// reference, so get() waits until the callback has run once. A callback that never ran would hang
// the test, and a second call would throw from set_value.
Result<Response> send_and_wait(const HttpClient& client, Request request) {
    std::promise<Result<Response>> promise;
    client.send(std::move(request),
                [&](Result<Response> got) { promise.set_value(std::move(got)); });
    return promise.get_future().get();
}

Request make_request(std::string method, std::string url) {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

// A loopback port with nothing listening: bound, then closed.
int closed_port() {
    // The zero-initialised address has port 0, so bind picks a free ephemeral port and getsockname
    // reads it back. After close nothing listens there, so a connect is refused unless another
    // socket takes the port in between.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

HttpClient make_client(std::vector<std::string> schemes) {
    ClientSettings settings;
    settings.total_timeout = std::chrono::seconds(3);
    settings.schemes = std::move(schemes);
    auto client = HttpClient::create(settings);
    // ASSERT_* cannot be used in a function that returns a value, so a failed create is only
    // recorded here.
    EXPECT_TRUE(client.ok());
    return client.value();
}

TEST(HttpClient, UrlsThatCannotBeFormedGiveBuilderError) {
    const HttpClient client = make_client({"https"});
    // Each URL must fail before any connection is tried: port 99999 is above 65535, http and ftp
    // are not in this client's scheme list, one has no host, and two are not URLs at all.
    for (const char* url : {"https://127.0.0.1:99999/x", "http://127.0.0.1:80/x", "not a url",
                            "https://:80/x", "", "ftp://127.0.0.1/x"}) {
        auto got = send_and_wait(client, make_request("GET", url));
        ASSERT_FALSE(got.ok()) << url;
        EXPECT_EQ(got.error(), kBuilderError) << url;
    }
    // A method containing a space is refused as a builder error too, even though the URL itself
    // would build.
    auto bad_method = send_and_wait(client, make_request("GE T", "https://127.0.0.1:1/x"));
    ASSERT_FALSE(bad_method.ok());
    EXPECT_EQ(bad_method.error(), kBuilderError);
}

TEST(HttpClient, RefusedConnectionNamesTheUrlAndNothingElse) {
    const HttpClient client = make_client({"http", "https"});
    const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/lol-x";
    Request request = make_request("GET", url);
    // Credentials are set only so the error text can be checked for them below.
    request.basic_user = "riot";
    request.basic_password = "very-secret-token";
    auto got = send_and_wait(client, request);
    ASSERT_FALSE(got.ok());
    // The whole error is compared, so it carries the URL and no other detail of the request.
    EXPECT_EQ(got.error(), "error sending request for url (" + url + ")");
    EXPECT_EQ(got.error().find("very-secret-token"), std::string::npos);
}

TEST(HttpClient, RejectsAnAuthorityThatIsNoPem) {
    ClientSettings settings;
    settings.ca_pem = "not a certificate";
    auto client = HttpClient::create(settings);
    ASSERT_FALSE(client.ok());
    EXPECT_FALSE(client.error().empty());
}

TEST(Runtime, BlockingWorkDoesNotHoldBackTheWorkers) {
    Runtime& runtime = Runtime::shared();
    std::promise<void> release;
    // The shared future is copied into the blocking job, which waits on it until the end of the
    // test.
    auto gate = release.get_future().share();
    std::promise<void> blocked;
    runtime.run_blocking([gate, &blocked] {
        blocked.set_value();
        gate.wait();
    });
    // Posting only after the blocking job has signalled means it surely occupies its thread while
    // the posted job is checked.
    blocked.get_future().wait();
    std::promise<std::thread::id> worker;
    runtime.post([&] { worker.set_value(std::this_thread::get_id()); });
    // The posted job ran on some thread other than the test's, while the blocking job was still
    // parked.
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    // Releasing the gate lets the blocking job return, so no thread of the shared runtime stays
    // parked after the test.
    release.set_value();
}

TEST(Runtime, AJobThatThrowsLeavesThePoolRunning) {
    Runtime& runtime = Runtime::shared();
    // None of the throwing jobs may stop the pool; if they did, the get() below would never
    // return.
    for (int i = 0; i < 8; ++i) {
        runtime.post([] { throw std::runtime_error("contained"); });
    }
    std::promise<int> done;
    runtime.post([&] { done.set_value(7); });
    EXPECT_EQ(done.get_future().get(), 7);
}

}  // namespace
}  // namespace tarvo::net
