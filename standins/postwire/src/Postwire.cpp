/*
 * Posts one JSON body per call through a curl handle made and freed inside that call, so calls
 * share only the process-wide curl set-up, which the constructor runs once. The answer is gathered
 * piece by piece in a local string.
 */
#include "Postwire.h"

#include <curl/curl.h>
#include <mutex>

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    // The piece has no terminating zero, and returning any other count would make curl abort.
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

Postwire::Postwire() { globalInit(); }

Postwire::~Postwire() = default;

std::string Postwire::Libcurl_post(std::string url, std::string body, int connectTimeout, int requestTimeout)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return std::string();
    std::string response;
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps only this pointer, so body must live until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // curl takes 0 as its own default, not as "at once", so values below 1 become one second.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout > 0 ? connectTimeout : 1));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(requestTimeout > 0 ? requestTimeout : 1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // the data server is reached directly
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // A partly received body is dropped, but an HTTP error status still counts as success.
    if (rc != CURLE_OK)
        return std::string();
    return response;
}
