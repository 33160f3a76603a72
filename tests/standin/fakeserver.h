#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A scripted stand-in for velmarch-client on a real socket, served by a thread
// of its own: every request line received goes to the script, whose reply is
// sent back as is.
class FakeServer
{
public:
    struct Reply
    {
        std::string bytes;  // sent as is, malformed or not
        bool close = false; // close the connection after sending
    };
    // nullopt: never answer this request.
    using Script = std::function<std::optional<Reply>(const std::string &line)>;

    struct Received
    {
        int connection; // 1 for the first connection accepted, and so on
        std::string line;
    };

    FakeServer(std::string path, Script script);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    bool listening() const { return m_listenFd >= 0; }
    std::vector<Received> received() const;
    // The lines received, without their connection numbers.
    std::vector<std::string> lines() const;
    int connections() const;

    // The answers velmarch-client gives.
    static std::optional<Reply> wellBehaved(const std::string &line);

private:
    void serve();

    std::string m_path;
    Script m_script;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    int m_connections = 0;
    std::thread m_thread;
};
