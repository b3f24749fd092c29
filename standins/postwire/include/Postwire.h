#pragma once
// Postwire: the HTTP POST library the data-server client calls (our stand-in, over libcurl).
#include <string>

#define POSTWIRE_EXPORT __attribute__((visibility("default")))

class POSTWIRE_EXPORT Postwire
{
public:
    Postwire();
    ~Postwire();
    Postwire(const Postwire &) = delete;
    Postwire &operator=(const Postwire &) = delete;

    // Posts body to url and blocks until the whole answer came or a time-out passed
    // (connectTimeout for the connection, requestTimeout for the whole request, in seconds).
    // Returns the response body, or "" when no response came.
    std::string Libcurl_post(std::string url, std::string body, int connectTimeout, int requestTimeout);
};
