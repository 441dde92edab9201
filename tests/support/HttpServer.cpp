/*
 * A small HTTP server on the loopback address that gives tests prepared answers, including broken
 * ones. One thread accepts connections and starts a further thread for each, which reads a single
 * request, records it, answers it and closes the connection. Routes and recorded requests are
 * shared between these threads and the test, and are touched only under mutex_. Routes can be
 * added while the server runs; a path without one gets a 404.
 */
#include "HttpServer.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qtest {

HttpServer::HttpServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so servers of parallel tests do not collide.
    // getsockname below reads back the number chosen.
    address.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is listening and port_ is set.
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer()
{
    // The order matters: the flag ends the accept loop, and joining its thread first guarantees
    // that clients_ no longer grows while it is walked. The listening socket is closed only when
    // no thread uses it any more.
    stop_ = true;
    thread_.join();
    for (std::thread& client : clients_) client.join();
    close(listenFd_);
}

void HttpServer::route(const std::string& path, int status, const std::string& body, Behaviour behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Response{status, body, behaviour};
}

std::string HttpServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpServer::Request> HttpServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpServer::serve()
{
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The 50 ms timeout lets the loop notice stop_ even when nobody connects.
        if (poll(&pfd, 1, 50) <= 0) continue;
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        clients_.emplace_back([this, client] {
            answer(client);
            close(client);
        });
    }
}

namespace {

void sendAll(int client, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return, where a SIGPIPE could end the whole test
        // process.
        const ssize_t n = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

void HttpServer::answer(int client)
{
    std::string request;
    char buffer[8192];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
        pollfd pfd{client, POLLIN, 0};
        // A client that sends nothing for 2 seconds before its headers are complete is dropped
        // without an answer, and its request is not recorded.
        if (poll(&pfd, 1, 2000) <= 0) return;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    std::istringstream head(request.substr(0, headerEnd));
    Request seen;
    head >> seen.method >> seen.path;
    // Read and drop a request body, so that the client is never cut off while sending.
    size_t bodyLength = 0;
    std::string line;
    // The first line read is the rest of the request line, which does not match the header name.
    // Names are lowered before comparing because HTTP header names ignore case.
    while (std::getline(head, line)) {
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") {
            seen.hasLength = true;
            bodyLength = static_cast<size_t>(std::atol(line.substr(line.find(':') + 1).c_str()));
        }
    }
    // Part of the body may have arrived with the headers. With 120 bytes read and headerEnd at
    // 100, the 4 bytes of the blank line leave 16 bytes of body already here.
    size_t haveBody = request.size() - headerEnd - 4;
    while (haveBody < bodyLength) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        haveBody += static_cast<size_t>(got);
    }
    Response response{404, "not found\n", Behaviour::Normal};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before anything is sent, so a test whose client has its answer finds the
        // request in requests(). The response is copied under the lock, which leaves the slow
        // sending below free of it.
        requests_.push_back(seen);
        const auto found = routes_.find(seen.path);
        if (found != routes_.end()) response = found->second;
    }
    if (requireLength_ && seen.method == "POST" && !seen.hasLength) response = Response{411, "length required\n"};
    std::string headers = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nConnection: close\r\n";
    // For a redirect the route's body is not sent as content; it is the target written into the
    // Location header.
    if (response.behaviour == Behaviour::Redirect) {
        sendAll(client, headers + "Location: " + response.body + "\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    headers += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    switch (response.behaviour) {
    // The header still announces the full length: a body of 10 bytes is announced as 10, but 5 are
    // sent before the connection closes.
    case Behaviour::CutShort: sendAll(client, headers + response.body.substr(0, response.body.size() / 2)); break;
    case Behaviour::Stall:
        sendAll(client, headers);
        // The client has the headers and waits for the body. Sleeping in steps of 50 ms lets the
        // destructor, which joins this thread, cut a long stall short.
        for (int waited = 0; waited < stallMs && !stop_; waited += 50) usleep(50000);
        sendAll(client, response.body);
        break;
    default: sendAll(client, headers + response.body); break;
    }
}

} // namespace qtest
