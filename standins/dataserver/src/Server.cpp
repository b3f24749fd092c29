/*
 * Accepts TCP connections and serves JSON endpoints, stored files and, after an upgrade, web
 * sockets that receive notices. An HttpSession goes from header to body to dispatch to response,
 * and back to the header while the connection is kept alive. Store and file work runs on the
 * worker pool; its answer is posted back to the session's executor, which broadcasts the notices
 * before responding. Test hooks can arm one fault that delays, withholds or replaces answers.
 * Sessions hold the Server by reference, so it must outlive them.
 */
#include "Server.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <deque>
#include <iostream>
#include <optional>

namespace dataserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One web socket client that receives broadcast texts. The Server's socket set and the pending
// handlers own it through shared pointers, so it goes away once it is out of the set and its last
// handler has finished. It must be created as a shared_ptr, since run() calls shared_from_this().
class WsSession : public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket socket, Server &server) : ws_(std::move(socket)), server_(server) {}

    void run(http::request<http::string_body> req)
    {
        // The TCP stream's own timer is switched off because the web socket layer below brings its
        // own time-outs; here that is 30 seconds for the handshake.
        beast::get_lowest_layer(ws_).expires_never();
        // The client never sends: no idle time-out (dead peers show up as failed keep-alive writes).
        ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            // The socket joins the set only after the handshake, so a broadcast cannot write to it
            // too early.
            self->server_.addSocket(self);
            self->read();
        });
    }

    void send(const std::string &text)
    {
        // Beast allows one write at a time. A size of 1 after the push means that none is running,
        // so this call starts one; otherwise the running write's handler takes the text up later.
        // If three texts come at once, the first is written and the other two wait.
        queue_.push_back(text);
        if (queue_.size() == 1)
            write();
    }

    // Ends the connection without a closing handshake.
    void drop()
    {
        // Errors are ignored, as the peer may already be gone. Closing makes the pending read
        // fail, and its handler then lets go of the session.
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

private:
    // A read has to be pending although its data is dropped: Beast handles pings and close frames
    // during reads, and a failed read is how a lost client is noticed.
    void read()
    {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->server_.removeSocket(self.get());
                return;
            }
            self->buffer_.consume(self->buffer_.size());  // the client sends nothing we use
            self->read();
        });
    }

    void write()
    {
        ws_.text(true);
        // The text stays at the front of the queue until the write ends, because the buffer only
        // points to it. Appending to a deque does not move its elements, so send() may add more
        // meanwhile.
        ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->queue_.clear();
                // Read and write can both fail for the same client; the second removeSocket finds
                // nothing and does nothing.
                self->server_.removeSocket(self.get());
                return;
            }
            self->queue_.pop_front();
            if (!self->queue_.empty())
                self->write();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    Server &server_;
};

namespace {

std::string toStd(const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); }

std::string replyText(const Reply &r)
{
    QJsonObject o{{"code", r.code}};
    // An undefined data is left out, while a null is kept: checkKovo's null goes out as
    // "data":null.
    if (!r.data.isUndefined())
        o.insert("data", r.data);
    if (!r.message.isEmpty())
        o.insert("msg", r.message);
    return toStd(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

// Serves one HTTP connection, one request at a time. Each step starts an asynchronous operation
// whose handler holds a shared pointer to the session, so the session lives as long as something
// is pending. The stream runs on a strand of its own, and work done elsewhere has to come back to
// it before touching the stream.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Server &server) : stream_(std::move(socket)), server_(server) {}

    void run() { readHeader(); }
    // Ends a connection held without an answer: the client sees it close.
    void hangUp()
    {
        // Called from another session's handler, so the shutdown is posted to this stream's own
        // strand instead of being done on the spot.
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            self->stream_.socket().close(ec);
        });
    }

private:
    void readHeader()
    {
        // A Beast parser handles a single message, so each request gets a new one. buffer_ is
        // kept, because it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(server_.options().maxBodyBytes);
        // A request that does not arrive whole in time is dropped, so that half-sent requests
        // cannot pile up.
        stream_.expires_after(server_.options().readTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec == http::error::body_limit)
                                        return self->tooLarge();
                                    if (ec)
                                        return self->close();
                                    self->onHeader();
                                });
    }

    void onHeader()
    {
        const auto &req = parser_->get();
        const auto length = parser_->content_length();
        // Tested before the answer to "100-continue", so that a client which announces too large a
        // body is refused before it sends it.
        if (length && *length > server_.options().maxBodyBytes)
            return tooLarge();
        // Such a client holds its body back until it gets the interim response, so reading starts
        // only after that has been written. The handler captures cont to keep it alive during the
        // write.
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, req.version());
            http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody()
    {
        stream_.expires_after(server_.options().readTimeout);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // Catches a body sent without a declared length, which shows its size only while it is
            // read.
            if (ec == http::error::body_limit)
                return self->tooLarge();
            if (ec)
                return self->close();
            self->onRequest(self->parser_->release());
        });
    }

    // A body above the limit: a clear refusal, then the connection ends.
    void tooLarge()
    {
        Reply r;
        r.code = 1002;
        r.message = QString("request body exceeds %1 bytes").arg(qulonglong(server_.options().maxBodyBytes));
        // The version is fixed to HTTP/1.1, written as 11, because this answer is built without a
        // request at hand.
        auto res = std::make_shared<http::response<http::string_body>>(http::status::payload_too_large, 11);
        res->set(http::field::server, "DataServerStandin");
        res->set(http::field::content_type, "application/json");
        res->keep_alive(false);
        res->body() = replyText(r);
        res->prepare_payload();
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            // close() shuts only the sending side: the client sees the end of the answer while
            // drain() can still read.
            self->close();
            self->drain();
        });
    }

    // Reads and drops what the peer still sends, so that closing does not reset the
    // connection before the peer has read the answer.
    void drain()
    {
        auto sink = std::make_shared<std::array<char, 65536>>();
        // The five seconds start again with each piece that arrives. The loop ends when the peer
        // closes, on an error or after five quiet seconds.
        stream_.expires_after(std::chrono::seconds(5));
        stream_.async_read_some(asio::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
            if (!ec)
                self->drain();
        });
    }

    void onRequest(http::request<http::string_body> req)
    {
        // The read limit must not run on while the request is being worked on or held; respond()
        // sets a new limit for the write.
        stream_.expires_never();
        const std::string target(req.target());
        if (websocket::is_upgrade(req)) {
            if (target.rfind("/hvk/websocket/", 0) == 0) {
                // Hands the TCP connection over to the web socket session. This session starts
                // nothing more and ends with the current handler.
                std::make_shared<WsSession>(stream_.release_socket(), server_)->run(std::move(req));
                return;
            }
            return respond(req, http::status::not_found, "text/plain", "no web socket here");
        }
        if (req.method() == http::verb::get)
            return getFile(std::move(req), target);
        if (req.method() != http::verb::post)
            return respond(req, http::status::method_not_allowed, "text/plain", "method not allowed");
        // Cuts off "/hvk" and keeps the slash: "/hvk/patient/add" becomes "/patient/add", the form
        // used in the route tables.
        if (target.rfind("/hvk/", 0) == 0)
            return endpoint(std::move(req), target.substr(4));
        // Outside test mode the hooks answer like any unknown path, with 404.
        if (server_.options().testMode && target.rfind("/test/", 0) == 0)
            return testHook(req, target);
        respond(req, http::status::not_found, "text/plain", "not found");
    }

    // Runs work on the worker pool and hands its answer back to this session's I/O.
    // With holdMs of 0 or more the answer is withheld that long (or until released) after the work.
    template <typename Work>
    void offload(http::request<http::string_body> req, Work work, int holdMs = -1, const std::string &path = {})
    {
        auto shared = std::make_shared<http::request<http::string_body>>(std::move(req));
        asio::post(server_.workers(), [self = shared_from_this(), shared, work, holdMs, path]() mutable {
            auto answer = std::make_shared<Answer>(work(*shared));
            // The stream may be used only on its own strand, so the worker posts the finished
            // answer back instead of writing it.
            asio::post(self->stream_.get_executor(), [self, shared, answer, holdMs, path] {
                // Notices go out before the response and are not held back by holdMs, so other
                // clients can hear of a change while its sender is still waiting.
                for (const QString &notice : answer->notices)
                    self->server_.broadcast(notice.toStdString());
                if (holdMs < 0)
                    return self->respond(*shared, answer->status, answer->type, std::move(answer->body));
                auto timer = std::make_shared<asio::steady_timer>(self->stream_.get_executor());
                timer->expires_after(std::chrono::milliseconds(holdMs));
                // The Server keeps only a weak reference to the timer; the wait handler's copy
                // keeps it alive.
                self->server_.holdDelayed(timer, path);
                // The error code is ignored because releaseDelayed() ends the wait by cancelling
                // it, and the answer is due then as well.
                timer->async_wait([self, timer, shared, answer](beast::error_code) {
                    self->respond(*shared, answer->status, answer->type, std::move(answer->body));
                });
            });
        });
    }

    // What a worker hands back to the session. type is a plain pointer, so it must refer to text
    // that outlives the response, such as a string literal.
    struct Answer {
        http::status status = http::status::ok;
        const char *type = "application/json";
        std::string body;
        QStringList notices;
    };

    void getFile(http::request<http::string_body> req, const std::string &target)
    {
        // File faults are taken only in test mode. Taking one also uses up one of its counted
        // hits, so this must happen once per request.
        const Fault fault = server_.options().testMode ? server_.takeFileFault(target) : Fault();
        // A download a fault holds, delays or fails is noted, so that a test can wait until it is held.
        if (fault.kind != Fault::None)
            server_.noteReceived(target, QByteArray(),
                                 fault.kind == Fault::Silent   ? -1
                                 : fault.kind == Fault::Status ? fault.code
                                                               : 0);
        if (fault.kind == Fault::Silent) {
            stream_.expires_never();
            return waitForPeerClose();
        }
        if (fault.kind == Fault::Status)
            return respond(req, http::int_to_status(unsigned(fault.code)), "text/html",
                           "<html><body>" + std::to_string(fault.code) + " Internal Server Error</body></html>");
        // The wait comes before the file is opened, so the client gets the file as it is when the
        // delay ends.
        if (fault.kind == Fault::Delay) {
            auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor());
            timer->expires_after(std::chrono::milliseconds(fault.delayMs));
            server_.holdDelayed(timer, target);
            auto shared = std::make_shared<http::request<http::string_body>>(std::move(req));
            timer->async_wait([self = shared_from_this(), timer, shared, target](beast::error_code) {
                self->serveFile(std::move(*shared), target);
            });
            return;
        }
        serveFile(std::move(req), target);
    }

    void serveFile(http::request<http::string_body> req, const std::string &target)
    {
        Server &server = server_;
        // Opening and reading the file happens on a worker, so that a large file does not block
        // the I/O threads.
        offload(std::move(req), [&server, target](const http::request<http::string_body> &) {
            Answer a;
            const QString local = server.store().files().resolve(QString::fromStdString(target));
            QFile f(local);
            if (local.isEmpty() || !f.open(QIODevice::ReadOnly)) {
                a.status = http::status::not_found;
                a.type = "text/plain";
                a.body = "not found";
                return a;
            }
            // Lower-casing the suffix makes "A.JPG" an image/jpeg too; other suffixes are sent as
            // plain bytes.
            const QString suffix = QFileInfo(local).suffix().toLower();
            a.type = suffix == "png"                        ? "image/png"
                     : (suffix == "jpg" || suffix == "jpeg") ? "image/jpeg"
                                                             : "application/octet-stream";
            a.body = toStd(f.readAll());
            return a;
        });
    }

    void endpoint(http::request<http::string_body> req, const std::string &path)
    {
        // Spends one hit of a matching fault; None comes back when nothing applies, and the
        // request then takes the normal path.
        const Fault fault = server_.takeFault(path);
        // A faulted request is noted with the code it got (0 when none, -1 for silence).
        if (server_.options().testMode && fault.kind != Fault::None && fault.kind != Fault::Delay &&
            fault.kind != Fault::Hold) {
            int noted = 0;
            if (fault.kind == Fault::Code || fault.kind == Fault::Status)
                noted = fault.code;
            else if (fault.kind == Fault::Canned)
                noted = QJsonDocument::fromJson(QByteArray::fromStdString(fault.reply)).object().value("code").toInt();
            else if (fault.kind == Fault::Silent)
                noted = -1;
            server_.noteReceived(path, QByteArray::fromStdString(req.body()), noted);
        }
        switch (fault.kind) {
        case Fault::Silent:
            stream_.expires_never();
            return waitForPeerClose();
        // The store sees the request only after the wait, so until then nothing has changed. With
        // Hold the store works at once and just the answer waits.
        case Fault::Delay: {
            auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor());
            timer->expires_after(std::chrono::milliseconds(fault.delayMs));
            server_.holdDelayed(timer, path);
            auto shared = std::make_shared<http::request<http::string_body>>(std::move(req));
            timer->async_wait([self = shared_from_this(), timer, shared, path](beast::error_code) {
                self->answer(std::move(*shared), path);
            });
            return;
        }
        // The HTTP status stays 200 and only the code in the JSON reports the failure. The store
        // is not called, so nothing changes.
        case Fault::Code: {
            Reply r;
            r.code = fault.code;
            return respond(req, http::status::ok, "application/json", replyText(r));
        }
        case Fault::NonJson:
            return respond(req, http::status::ok, "text/html", "<html><body>Service unavailable</body></html>");
        case Fault::Canned:
            return respond(req, http::status::ok, "application/json", fault.reply);
        case Fault::StringCode:
            // The code is a text here instead of a number, so a client's handling of the wrong
            // type can be tried.
            return respond(req, http::status::ok, "application/json", R"({"code":"1000","data":{}})");
        case Fault::Status:
            // As a failing server or a proxy in front of it answers: an HTTP error and a page.
            return respond(req, http::int_to_status(unsigned(fault.code)), "text/html",
                           "<html><body>" + std::to_string(fault.code) + " Internal Server Error</body></html>");
        case Fault::Hold:
            return answer(std::move(req), path, fault.delayMs);
        case Fault::None:
            break;
        }
        // A free space set by "/test/disk" replaces the measured one; a negative value means that
        // none is set. The request is noted here because it does not pass through answer().
        if (server_.options().testMode && path == "/disk/check" && server_.diskFree() >= 0) {
            server_.noteReceived(path, QByteArray::fromStdString(req.body()), 1000);
            Reply r;
            r.data = server_.diskFree();
            return respond(req, http::status::ok, "application/json", replyText(r));
        }
        answer(std::move(req), path);
    }

    void answer(http::request<http::string_body> req, const std::string &path, int holdMs = -1)
    {
        Server &server = server_;
        offload(std::move(req), [&server, path](const http::request<http::string_body> &request) {
            const QByteArray body = QByteArray::fromStdString(request.body());
            const QString where = QString::fromStdString(path);
            // Runs on a worker thread, as does the noteReceived() call below, so what these calls
            // share with other threads needs its own lock.
            const Reply r = server.store().handle(where, body);
            if (server.options().testMode)
                server.noteReceived(path, body, r.code);
            Answer a;
            // An unknown path gets status 404, yet the body is still the store's JSON reply.
            a.status = server.store().knows(where) ? http::status::ok : http::status::not_found;
            a.body = replyText(r);
            a.notices = r.notices;
            return a;
        }, holdMs, path);
    }

    void testHook(const http::request<http::string_body> &req, const std::string &target)
    {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body())).object();
        if (target == "/test/fault") {
            Fault f;
            const QString kind = o.value("kind").toString();
            // An unknown or missing kind becomes None, so sending one disarms the current fault.
            f.kind = kind == "silent"       ? Fault::Silent
                     : kind == "delay"      ? Fault::Delay
                     : kind == "code"       ? Fault::Code
                     : kind == "nonjson"    ? Fault::NonJson
                     : kind == "stringcode" ? Fault::StringCode
                     : kind == "status"     ? Fault::Status
                     : kind == "reply"      ? Fault::Canned
                     : kind == "hold"       ? Fault::Hold
                                            : Fault::None;
            f.path = o.value("path").toString().toStdString();
            // Defaults for members left out: code 700, no delay, and times -1, which spendFault
            // does not count down, so the fault lasts until it is replaced or cleared.
            f.code = o.value("code").toInt(700);
            f.delayMs = o.value("delayMs").toInt(0);
            f.times = o.value("times").toInt(-1);
            f.after = o.value("after").toInt(0);
            f.reply = toStd(QJsonDocument(o.value("reply").toObject()).toJson(QJsonDocument::Compact));
            server_.setFault(f);
        } else if (target == "/test/clear") {
            // Resets the fault, the silence, the disk value and the record of requests. Answers
            // that are already held stay held; "/test/release" and "/test/hangup" deal with those.
            server_.setFault(Fault());
            server_.setSilent(false);
            server_.setDiskFree(-1);
            server_.clearReceived();
        } else if (target == "/test/received") {
            Reply r;
            r.data = server_.received(o.value("path").toString(), o.value("bodies").toBool(true));
            return respond(req, http::status::ok, "application/json", replyText(r));
        } else if (target == "/test/notify") {
            server_.broadcast(req.body());
        } else if (target == "/test/dropws") {
            server_.dropSockets();
        } else if (target == "/test/disk") {
            server_.setDiskFree(o.value("freeBytes").toDouble(-1));
        } else if (target == "/test/silence") {
            server_.setSilent(o.value("silent").toBool(true));
        } else if (target == "/test/hangup") {
            server_.hangUpSilent();
        } else if (target == "/test/release") {
            server_.releaseDelayed();
        } else if (target == "/test/delayed") {
            Reply r;
            r.data = server_.delayed();
            return respond(req, http::status::ok, "application/json", replyText(r));
        } else if (target == "/test/count") {
            Reply r;
            r.data = server_.store().rowCounts();
            return respond(req, http::status::ok, "application/json", replyText(r));
        } else {
            return respond(req, http::status::not_found, "text/plain", "not found");
        }
        // Shared answer of the hooks that return no data; the others have returned by now.
        respond(req, http::status::ok, "application/json", R"({"code":1000})");
    }

    // No answer: hold the connection until the client gives up (or "/test/hangup").
    void waitForPeerClose()
    {
        server_.holdSilent(shared_from_this());
        auto sink = std::make_shared<std::array<char, 4096>>();
        // A read is kept pending because that is how the client's closing is noticed. Whatever
        // arrives is dropped and the wait goes on; the callers have switched the stream's time-out
        // off.
        stream_.async_read_some(asio::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            self->waitForPeerClose();
        });
    }

    void respond(const http::request<http::string_body> &req, http::status status, const char *type, std::string body)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::server, "DataServerStandin");
        res->set(http::field::content_type, type);
        res->keep_alive(req.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        // Limits the whole write to a minute, so a client that stops reading cannot hold the
        // session.
        stream_.expires_after(std::chrono::seconds(60));
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            // With keep-alive the session goes back for the next request; after an error or a
            // "close" it ends.
            if (ec || !res->keep_alive())
                return self->close();
            self->readHeader();
        });
    }

    void close()
    {
        beast::error_code ec;
        // Only the sending side is shut down. The socket itself is closed with the session, once
        // the last handler lets go of it.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Server &server_;
};

// Opens the listening socket at once, while connections are accepted only from start() on.
// Failures such as a port in use throw from here, because the calls are made without an error
// code. The pool gets at least one thread: with workers set to 0, offloaded requests would stay
// unanswered.
Server::Server(asio::io_context &io, ServerOptions options)
    : io_(io), options_(std::move(options)),
      store_(QString::fromStdString(options_.dataDir),
             QString("http://%1:%2").arg(QString::fromStdString(options_.bind)).arg(options_.port), options_.strict),
      acceptor_(io), keepAliveTimer_(io), acceptRetry_(io), workers_(std::max(1u, options_.workers))
{
    const tcp::endpoint ep(asio::ip::make_address(options_.bind), options_.port);
    acceptor_.open(ep.protocol());
    // Lets a restarted server bind although old connections on the port are still in TIME_WAIT.
    // Like the next option, it has to be set before bind().
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    if (options_.reusePort)
        acceptor_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
    acceptor_.bind(ep);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

Server::~Server()
{
    // Stops the pool before any member is destroyed: jobs not yet started are dropped, and join()
    // waits for running ones, which still use the store.
    workers_.stop();
    workers_.join();
}

// Asks the socket and not the options, so it also gives the real port when port 0 let the system
// choose one.
unsigned short Server::port() const { return acceptor_.local_endpoint().port(); }

void Server::start()
{
    accept();
    tick();
}

void Server::accept()
{
    // Each connection gets its own strand, so the handlers of one session do not run at the same
    // time even if several threads run the io_context.
    acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        // The acceptor was closed or cancelled, so the chain ends here; after any other error it
        // goes on.
        if (ec == asio::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors or the like: try again shortly instead of spinning.
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        std::make_shared<HttpSession>(std::move(socket), *this)->run();
        accept();
    });
}

void Server::tick()
{
    keepAliveTimer_.expires_after(options_.keepAlive);
    keepAliveTimer_.async_wait([this](beast::error_code ec) {
        // A cancelled timer ends the chain, as no new wait is started.
        if (ec)
            return;
        // Silence skips the message but not the timer, so the keep-alives resume by themselves
        // when it is lifted.
        if (!silent_)
            broadcast("keepalive");
        tick();
    });
}

Fault Server::takeFault(const std::string &path)
{
    // A fault without a path applies to every endpoint; otherwise the path must match in full.
    // Requests that do not match use up no hits.
    if (fault_.kind == Fault::None || (!fault_.path.empty() && fault_.path != path))
        return Fault();
    return spendFault();
}

Fault Server::takeFileFault(const std::string &target)
{
    // Files are matched by prefix, so the path "/files/report" covers each file below it. An empty
    // path matches no file here, which keeps a fault meant for all endpoints away from downloads.
    if ((fault_.kind != Fault::Delay && fault_.kind != Fault::Silent && fault_.kind != Fault::Status) ||
        fault_.path.empty() ||
        target.rfind(fault_.path, 0) != 0)
        return Fault();
    return spendFault();
}

Fault Server::spendFault()
{
    // With after 2 and times 1, two matching requests pass, the third is hit, and the fault is
    // then disarmed.
    if (fault_.after > 0) {
        --fault_.after;
        return Fault();
    }
    // Copied before the reset below, as the last hit must still return the fault.
    Fault f = fault_;
    if (fault_.times > 0 && --fault_.times == 0)
        fault_ = Fault();
    return f;
}

void Server::holdSilent(const std::shared_ptr<HttpSession> &session)
{
    // The list holds weak pointers, so it does not keep alive a session whose client has gone.
    std::lock_guard<std::mutex> lock(silentMutex_);
    silentSessions_.push_back(session);
}

void Server::hangUpSilent()
{
    std::vector<std::weak_ptr<HttpSession>> held;
    {
        std::lock_guard<std::mutex> lock(silentMutex_);
        // The list is emptied under the lock and worked through outside it, so the lock is held
        // briefly and sessions that arrive meanwhile go into the new list.
        held.swap(silentSessions_);
    }
    for (const auto &weak : held) {
        if (auto session = weak.lock())
            session->hangUp();
    }
}

void Server::holdDelayed(const std::shared_ptr<asio::steady_timer> &timer, const std::string &path)
{
    std::lock_guard<std::mutex> lock(delayedMutex_);
    // Timers that have finished are cleared out on each call, which keeps the list from growing
    // over a long run.
    delayed_.erase(
        std::remove_if(delayed_.begin(), delayed_.end(), [](const auto &held) { return held.first.expired(); }),
        delayed_.end());
    delayed_.emplace_back(timer, path);
}

void Server::releaseDelayed()
{
    std::vector<std::pair<std::weak_ptr<asio::steady_timer>, std::string>> held;
    {
        std::lock_guard<std::mutex> lock(delayedMutex_);
        held.swap(delayed_);
    }
    // A cancelled wait ends at once; its handler answers the request as at the delay's end.
    for (const auto &h : held) {
        // A timer that has already finished gives null and is skipped. The cancel is posted to the
        // timer's own executor, because its session may be using it on another thread.
        if (auto timer = h.first.lock())
            asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    }
}

QJsonArray Server::delayed()
{
    std::lock_guard<std::mutex> lock(delayedMutex_);
    QJsonArray paths;
    // Lists one path per answer still held, so two held requests to the same path give it twice.
    for (const auto &held : delayed_)
        if (!held.first.expired())
            paths.append(QString::fromStdString(held.second));
    return paths;
}

void Server::addSocket(const std::shared_ptr<WsSession> &s) { sockets_.insert(s); }

void Server::removeSocket(WsSession *s)
{
    // Searches by raw address, since the caller's handler has just a plain pointer at hand. A
    // session that is no longer in the set is no error.
    for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
        if (it->get() == s) {
            sockets_.erase(it);
            return;
        }
    }
}

void Server::broadcast(const std::string &text)
{
    // send() only queues the text or starts an asynchronous write, so a slow client does not hold
    // up the others. A failed write removes its socket later in its own handler, not during this
    // loop.
    for (const auto &s : sockets_)
        s->send(text);
}

void Server::dropSockets()
{
    // The copy keeps the sessions alive while they are dropped. As the set is already empty, the
    // removeSocket calls that follow from the failing reads find nothing.
    auto all = sockets_;
    sockets_.clear();
    for (const auto &s : all)
        s->drop();
}

}  // namespace dataserver

namespace dataserver {

void Server::noteReceived(const std::string &path, const QByteArray &body, int code)
{
    // Large bodies are noted by their size and their members without the long texts (pictures).
    QJsonObject entry{{"path", QString::fromStdString(path)}, {"code", code}};
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Up to 1 MiB (1,048,576 bytes) the body is kept whole. A body that is not valid JSON is noted
    // as an empty object.
    if (body.size() <= (1 << 20)) {
        entry.insert("body", doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    } else {
        entry.insert("size", double(body.size()));
        QJsonObject kept;
        const QJsonObject all = doc.object();
        // Only texts at the top level with more than 4096 characters are left out; nested objects
        // and arrays are kept as they are.
        for (auto it = all.begin(); it != all.end(); ++it)
            if (!(it->isString() && it->toString().size() > 4096))
                kept.insert(it.key(), *it);
        entry.insert("body", kept);
    }
    // The lock is taken only now, so parsing a large body does not hold up other threads.
    std::lock_guard<std::mutex> lock(receivedMutex_);
    received_.push_back(entry);
    // Keeps the latest 500 entries and drops the oldest, so a long run does not fill the memory.
    while (received_.size() > 500)
        received_.pop_front();
}

QJsonArray Server::received(const QString &path, bool bodies)
{
    std::lock_guard<std::mutex> lock(receivedMutex_);
    QJsonArray out;
    for (const QJsonObject &entry : received_) {
        // An empty path selects all entries; otherwise it must match in full. The oldest entry
        // comes first.
        if (!path.isEmpty() && entry.value("path").toString() != path)
            continue;
        if (bodies) {
            out.append(entry);
        } else {
            // Works on a copy, so the stored entry keeps its body for a later call that asks for
            // it.
            QJsonObject bare = entry;
            bare.remove("body");
            out.append(bare);
        }
    }
    return out;
}

void Server::clearReceived()
{
    std::lock_guard<std::mutex> lock(receivedMutex_);
    received_.clear();
}

}  // namespace dataserver
