#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qtest {

// A small HTTP/1.1 server on 127.0.0.1 that answers GET and POST from a table of routes,
// each client on a thread of its own. A route can also misbehave as real servers do.
class HttpServer
{
public:
    enum class Behaviour {
        Normal,
        CutShort, // announces the whole body, sends half of it and closes
        Stall,    // sends the headers, then nothing for `stallMs`
        Redirect, // answers `status` with "Location: {body}"
    };
    struct Response
    {
        int status = 200;
        std::string body;
        Behaviour behaviour = Behaviour::Normal;
    };
    struct Request
    {
        std::string method;
        std::string path;
        bool hasLength = false; // the request carried a Content-Length header
    };

    HttpServer();
    ~HttpServer();
    void route(const std::string& path, int status, const std::string& body, Behaviour behaviour = Behaviour::Normal);
    // Answers 411 to a POST without a Content-Length, as strict servers do.
    void requireLengthForPost() { requireLength_ = true; }
    std::string url() const; // "http://127.0.0.1:{port}"
    std::vector<Request> requests();

    int stallMs = 5000;

private:
    void serve();
    void answer(int client);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> requireLength_{false};
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<Request> requests_;
    std::vector<std::thread> clients_;
    std::thread thread_;
};

} // namespace qtest
