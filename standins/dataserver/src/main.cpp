// DataServerStandin --bind 127.0.0.1 --port 8003 --data DIR [--keepalive-ms 4000] [--test-mode] [--strict]
//                   [--workers 4] [--read-timeout-ms 30000] [--max-body-mb 256] [--reuse-port]
#include "Server.h"

#include <QCoreApplication>
#include <QDir>
#include <boost/asio/signal_set.hpp>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void usage()
{
    std::cerr << "usage: DataServerStandin [--bind ADDRESS] [--port PORT] [--data DIR]"
                 " [--keepalive-ms MS] [--test-mode] [--strict] [--workers N] [--read-timeout-ms MS]"
                 " [--max-body-mb MB] [--reuse-port]\n";
}

}  // namespace

int main(int argc, char **argv)
{
    dataserver::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i onto the argument it returns, so the loop does not read that argument as an
        // option. An option at the end of the line, such as a last "--port", prints the usage and
        // exits with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--bind") {
            options.bind = value();
        } else if (arg == "--port") {
            options.port = static_cast<unsigned short>(std::stoi(value()));
        } else if (arg == "--data") {
            options.dataDir = value();
        } else if (arg == "--keepalive-ms") {
            // Values below 50 ms are raised to 50, so 0 or a negative number cannot make a timer
            // fire without pause.
            options.keepAlive = std::chrono::milliseconds(std::max(50, std::stoi(value())));
        } else if (arg == "--test-mode") {
            options.testMode = true;
        } else if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--workers") {
            // Out of range counts are pulled in, not refused: 0 gives 1 worker and 100 gives 64.
            options.workers = unsigned(std::clamp(std::stoi(value()), 1, 64));
        } else if (arg == "--read-timeout-ms") {
            options.readTimeout = std::chrono::milliseconds(std::max(50, std::stoi(value())));
        } else if (arg == "--reuse-port") {
            options.reusePort = true;
        } else if (arg == "--max-body-mb") {
            // Widened to 64 bits before the shift, so 4096 MB gives 4294967296 bytes and does not
            // overflow an int.
            options.maxBodyBytes = std::uint64_t(std::max(1, std::stoi(value()))) << 20;
        } else {
            usage();
            return 2;
        }
    }
    // Decided after the loop, so a folder given with --data wins.
    if (options.dataDir.empty())
        options.dataDir = (QDir::homePath() + "/.local/share/quillon/dataserver").toStdString();

    try {
        boost::asio::io_context io(1);
        dataserver::Server server(io, options);
        boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
        // Stopping the context makes io.run() below return, so SIGINT and SIGTERM end in a normal
        // exit with 0.
        stopSignals.async_wait([&io](const boost::system::error_code &, int) { io.stop(); });
        server.start();
        // Printed only once start() has returned, and flushed by std::endl, so a program reading
        // the output sees it at once.
        std::cout << "DataServerStandin listening on " << options.bind << ":" << server.port()
                  << (options.testMode ? " (test mode)" : "") << (options.strict ? " (strict)" : "") << std::endl;
        io.run();
    } catch (const std::exception &e) {
        std::cerr << "DataServerStandin: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
