#pragma once
// HTTP/1.1 and the change-notice web socket on one port (Boost.Beast). One I/O thread reads,
// writes and sends the keep-alives; the endpoints and file reads run on a small worker pool, so
// slow work never holds the keep-alive back.
#include "Store.h"

#include <QJsonArray>
#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace dataserver {

class HttpSession;
class WsSession;

struct ServerOptions {
    std::string bind = "127.0.0.1";
    unsigned short port = 8003;
    std::string dataDir;
    std::chrono::milliseconds keepAlive{4000};  // period of the keep-alive text on the web socket
    bool testMode = false;                      // enables the "/test/..." fault hooks
    bool strict = false;                        // refuses requests that lack a key of their endpoint
    unsigned workers = 4;                       // threads that run the endpoints
    std::chrono::milliseconds readTimeout{30000};  // a request must arrive whole within this time
    std::uint64_t maxBodyBytes = std::uint64_t(256) << 20;  // larger request bodies are refused
    bool reusePort = false;  // shares the port with sockets of the same user that ask the same
};

// One injected fault (test mode): applied to the "/hvk" requests whose path matches.
struct Fault {
    // Hold: handled at once (stored, its notices sent), its answer withheld as a delay withholds it.
    enum Kind { None, Silent, Delay, Code, NonJson, StringCode, Status, Canned, Hold } kind = None;
    std::string path;  // "" = every path
    int code = 700;  // Code: the reply's code; Status: the HTTP status
    int delayMs = 0;
    int times = -1;    // -1 = until cleared
    int after = 0;     // the first this many requests it matches pass unharmed
    std::string reply;  // Canned: the whole answer, whatever the request asked
};

class Server {
public:
    Server(boost::asio::io_context &io, ServerOptions options);
    ~Server();
    unsigned short port() const;
    void start();

    // Used by the sessions.
    Store &store() { return store_; }
    const ServerOptions &options() const { return options_; }
    Fault takeFault(const std::string &path);
    // A delay or silence fault for picture downloads: only a fault whose path is a prefix of
    // the file's served path (for example "/files/"), so faults of the endpoints leave them alone.
    Fault takeFileFault(const std::string &target);
    void setFault(const Fault &fault) { fault_ = fault; }
    void addSocket(const std::shared_ptr<WsSession> &s);
    void removeSocket(WsSession *s);
    void broadcast(const std::string &text);
    void dropSockets();
    void setSilent(bool silent) { silent_ = silent; }
    // Test mode: connections held without an answer (silence faults); hangUpSilent closes them all.
    void holdSilent(const std::shared_ptr<HttpSession> &session);
    void hangUpSilent();
    // Test mode: requests and downloads held by a delay fault (with their paths); releaseDelayed
    // answers them all now.
    void holdDelayed(const std::shared_ptr<boost::asio::steady_timer> &timer, const std::string &path);
    void releaseDelayed();
    QJsonArray delayed();
    // Test mode: the free bytes "/disk/check" answers; below 0 the data folder's real free space.
    void setDiskFree(double bytes) { diskFree_ = bytes; }
    double diskFree() const { return diskFree_; }
    boost::asio::thread_pool &workers() { return workers_; }
    // Test mode: the requests the endpoints saw, oldest first (path, body, code); only those to
    // path when it is given, and without their bodies when bodies is false.
    void noteReceived(const std::string &path, const QByteArray &body, int code);
    QJsonArray received(const QString &path = QString(), bool bodies = true);
    void clearReceived();

private:
    void accept();
    void tick();
    // The fault for a request it matches: none while its "after" count lets requests pass, else
    // the fault, cleared once its "times" are spent.
    Fault spendFault();

    boost::asio::io_context &io_;
    ServerOptions options_;
    Store store_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer keepAliveTimer_;
    boost::asio::steady_timer acceptRetry_;
    boost::asio::thread_pool workers_;
    std::mutex receivedMutex_;
    std::deque<QJsonObject> received_;
    std::set<std::shared_ptr<WsSession>> sockets_;
    std::mutex silentMutex_;
    std::vector<std::weak_ptr<HttpSession>> silentSessions_;
    std::mutex delayedMutex_;
    std::vector<std::pair<std::weak_ptr<boost::asio::steady_timer>, std::string>> delayed_;
    Fault fault_;
    bool silent_ = false;
    double diskFree_ = -1;
};

}  // namespace dataserver
