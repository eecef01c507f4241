#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// An HTTP server on 127.0.0.1, on a port the system picks, for tests of the HTTP client: it
// records the raw bytes of every request (the header block and as many body bytes as its
// Content-Length says) and answers with the bytes the test's responder gives. Connections are
// served one after the other, in the order they arrive.
class LoopbackHttpServer {
public:
    struct Answer {
        std::string bytes;
        bool keepOpen = false; // after the bytes, hold the connection open until the server goes
    };
    using Responder = std::function<Answer(const std::string& request)>;

    explicit LoopbackHttpServer(Responder responder);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = {}) const;
    std::vector<std::string> requests() const;

    // A complete reply with a Content-Length, closing the connection.
    static Answer reply(int status, std::string_view body);
    // Nothing: the request is never answered.
    static Answer silence() { return {{}, true}; }
    // A port on 127.0.0.1 where nothing listens.
    static int closedPort();

private:
    void serve();
    void handle(int connection);

    Responder m_responder;
    int m_listener = -1;
    int m_wake = -1; // an eventfd that ends the serving thread
    int m_port = 0;
    std::vector<int> m_held;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace testing_support
