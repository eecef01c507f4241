/*
 * Runs an HTTP server on one thread. The constructor binds a listening socket to a port the system
 * picks and starts the thread in serve(), which accepts one connection at a time and hands it to
 * handle(). handle() reads until the header block and its Content-Length body are in, stores the
 * bytes under the mutex for requests(), then sends the responder's answer. An eventfd written by
 * the destructor wakes every wait, so the thread returns and is joined before the held
 * connections, the listener and the eventfd are closed.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace testing_support {
namespace {

// Port 0 lets bind pick any free port; address and port are stored in network byte order.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Reads back the port bind chose, which is how the server learns its own port after loopback(0).
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Waits until `fd` is readable; false when the wake descriptor fired first.
bool waitReadable(int fd, int wake) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, is retried; the timeout of -1 waits
    // without limit. When both descriptors are ready, the wake wins and the result is false.
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
}

// The head is lowercased so the header name matches in any case. The search starts at a CRLF, so
// the request line is never taken for the header. 17 is the length of "\r\ncontent-length:"; stoul
// skips the blanks after the colon and stops at the CR. With no such header, the body counts as
// zero bytes.
std::size_t contentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return std::stoul(lower.substr(at + 17));
}

} // namespace

// The port and the eventfd are set before the thread starts, since serve() reads both.
LoopbackHttpServer::LoopbackHttpServer(Responder responder) : m_responder(std::move(responder)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 16) != 0)
        throw std::runtime_error("the loopback server cannot listen");
    m_port = boundPort(m_listener);
    m_wake = eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { serve(); });
}

// The eventfd is never read back, so after this write it stays readable. Every later waitReadable
// then returns false and the thread leaves serve(). Descriptors are closed only after the join, so
// the thread never polls a closed one.
LoopbackHttpServer::~LoopbackHttpServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
    m_thread.join();
    for (int fd : m_held)
        close(fd);
    close(m_listener);
    close(m_wake);
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

LoopbackHttpServer::Answer LoopbackHttpServer::reply(int status, std::string_view body) {
    return {"HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body),
            false};
}

// The socket is bound but never listens, and it is closed at once: the port was free a moment ago
// and nothing listens on it, so connecting is refused.
int LoopbackHttpServer::closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int port = boundPort(fd);
    close(fd);
    return port;
}

void LoopbackHttpServer::serve() {
    for (;;) {
        if (!waitReadable(m_listener, m_wake))
            return;
        // A failed accept just goes back to waiting.
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            handle(connection);
    }
}

// `wanted` stays npos until the head is complete; then it is the head's length plus the body's. A
// head whose blank line starts at offset 96, with Content-Length 10, gives 96 + 4 + 10 = 110
// bytes. Reading also stops when the peer closes or recv fails; the partial request is still
// recorded and answered.
void LoopbackHttpServer::handle(int connection) {
    std::string request;
    std::size_t wanted = std::string::npos;
    char buffer[64 * 1024];
    while (wanted == std::string::npos || request.size() < wanted) {
        // A wake while waiting drops the connection unrecorded and unanswered.
        if (!waitReadable(connection, m_wake)) {
            close(connection);
            return;
        }
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos)
            wanted = headEnd + 4 + contentLength(std::string_view(request).substr(0, headEnd));
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    // The responder runs on the server thread, outside the lock.
    const Answer answer = m_responder(request);
    std::string_view rest = answer.bytes;
    while (!rest.empty()) {
        // MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE. send may take only part of
        // the bytes, so the sent prefix is dropped and the rest sent again.
        const ssize_t n = send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break; // the client gave up, as it does on a reply over its cap
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // A held connection is closed only by the destructor, after the thread that fills m_held has
    // been joined.
    if (answer.keepOpen) {
        m_held.push_back(connection);
        return;
    }
    // shutdown sends the end of the stream right after the reply, before the descriptor goes.
    shutdown(connection, SHUT_WR);
    close(connection);
}

} // namespace testing_support
