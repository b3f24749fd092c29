#pragma once
// HTTP/1.1 and the change-notice web socket on one port (Boost.Beast, one I/O thread).
#include "Store.h"

#include <boost/asio.hpp>
#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace dataserver {

class WsSession;

struct ServerOptions {
    std::string bind = "127.0.0.1";
    unsigned short port = 8003;
    std::string dataDir;
    std::chrono::milliseconds keepAlive{4000};  // period of the keep-alive text on the web socket
    bool testMode = false;                      // enables the "/test/..." fault hooks
};

// One injected fault (test mode): applied to the "/hvk" requests whose path matches.
struct Fault {
    enum Kind { None, Silent, Delay, Code, NonJson, StringCode } kind = None;
    std::string path;  // "" = every path
    int code = 700;
    int delayMs = 0;
    int times = -1;    // -1 = until cleared
};

class Server {
public:
    Server(boost::asio::io_context &io, ServerOptions options);
    unsigned short port() const;
    void start();

    // Used by the sessions.
    Store &store() { return store_; }
    const ServerOptions &options() const { return options_; }
    Fault takeFault(const std::string &path);
    void setFault(const Fault &fault) { fault_ = fault; }
    void addSocket(const std::shared_ptr<WsSession> &s);
    void removeSocket(WsSession *s);
    void broadcast(const std::string &text);
    void dropSockets();
    void setSilent(bool silent) { silent_ = silent; }

private:
    void accept();
    void tick();

    boost::asio::io_context &io_;
    ServerOptions options_;
    Store store_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer keepAliveTimer_;
    std::set<std::shared_ptr<WsSession>> sockets_;
    Fault fault_;
    bool silent_ = false;
};

}  // namespace dataserver
