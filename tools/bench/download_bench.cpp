// A 64 MiB object from ObjectStoreStandin on loopback: through ossDownload::downloadOnce
// (HEAD, 819200-byte ranges, three in flight, checkpoint record) and through one plain
// libcurl GET of the whole object into a file.
#include "ossDownload.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr qint64 ObjectSize = 64 * 1048576;
QString address;
QString folder;

size_t toFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE *>(file));
}

void BM_DownloadOnce(benchmark::State &state)
{
    const QString target = folder + "/once.bin";
    for (auto _ : state) {
        QFile::remove(target);
        ossDownload download;
        download.setDownloadInfo(address.toStdString(), "bucket", "big.bin", target.toStdString(),
                                 (folder + "/cp").toStdString());
        if (download.downloadOnce() != 0)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * ObjectSize);
}

void BM_PlainCurlGet(benchmark::State &state)
{
    const std::string url = (address + "/bucket/big.bin").toStdString();
    const std::string target = (folder + "/plain.bin").toStdString();
    for (auto _ : state) {
        std::FILE *file = std::fopen(target.c_str(), "wb");
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        if (curl_easy_perform(curl) != CURLE_OK)
            state.SkipWithError("GET failed");
        curl_easy_cleanup(curl);
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * ObjectSize);
}

BENCHMARK(BM_DownloadOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlGet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    folder = dir.path();
    QDir().mkpath(folder + "/root/bucket");
    QDir().mkpath(folder + "/cp");
    QFile object(folder + "/root/bucket/big.bin");
    object.open(QIODevice::WriteOnly);
    QByteArray block(1048576, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 7));
    for (qint64 written = 0; written < ObjectSize; written += block.size())
        object.write(block);
    object.close();

    QProcess server;
    server.start(OBJECT_STORE_PROGRAM, {"--root", folder + "/root"});
    if (!server.waitForReadyRead(10000))
        return 1;
    address = QString::fromUtf8(server.readLine()).trimmed().mid(13);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    curl_global_cleanup();
    server.kill();
    server.waitForFinished();
    return 0;
}
