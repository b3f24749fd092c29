// Google Benchmark program: the Kovo link's receive path for a stored-image transfer arriving in
// 64 KiB reads, beside appending the same reads to a plain buffer.
#include <QCoreApplication>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cstring>

#include "Wifi/CKovo.h"

namespace {

// Both benchmarks cut the same prepared message into kRead slices, one through a CKovo without a
// socket and one into a growing QByteArray, so the gap between their byte rates is the cost of
// parsing. The message is built before the timed loops.
constexpr int kRead = 64 * 1024;

void appendInt(QByteArray &out, qint32 value)
{
    const qint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// A stored-image message of `records` images of `bytes` each, behind their 100-byte heads.
QByteArray storedImages(int records, int bytes)
{
    // Each record is a type, a length covering head and image, the 100-byte head with the factor
    // in its first four bytes, then the image.
    QByteArray payload;
    for (int i = 0; i < records; ++i) {
        QByteArray head(100, '\0');
        const float factor = 0.05f;
        std::memcpy(head.data(), &factor, 4);
        QByteArray image(bytes, char(i * 7 + 1));
        appendInt(payload, 22);
        appendInt(payload, 100 + bytes);
        payload += head + image;
    }
    QByteArray message;
    appendInt(message, 21);
    appendInt(message, payload.size());
    return message + payload;
}

// The reference stays good until a call with another size rebuilds the cache. The 108 bytes taken
// off are the record's 8-byte header and 100-byte head, so a record fills exactly 1 MiB: 32 give
// 32 MiB plus the 8-byte message header, or 512 full reads and one of 8 bytes.
const QByteArray &transfer(int mib)
{
    static QByteArray cached;
    static int cachedMib = 0;
    if (cachedMib != mib) {
        cached = storedImages(mib, 1024 * 1024 - 108);
        cachedMib = mib;
    }
    return cached;
}

void BM_LinkReceive(benchmark::State &state)
{
    const QByteArray &message = transfer(int(state.range(0)));
    for (auto _ : state) {
        // A fresh link per iteration keeps parser state from carrying over; its construction and
        // destruction are timed too.
        CKovo link;
        link.setRecv(true);
        for (int pos = 0; pos < message.size(); pos += kRead)
            link.receiveBytes(QByteArray::fromRawData(message.constData() + pos, qMin(kRead, message.size() - pos)));
        KovoInfo info;
        if (!link.popInfo(info) || info.images.size() != state.range(0))
            state.SkipWithError("the transfer was not parsed");
        benchmark::DoNotOptimize(info.images.constData());
    }
    state.SetBytesProcessed(state.iterations() * message.size());
}

void BM_PlainAppend(benchmark::State &state)
{
    const QByteArray &message = transfer(int(state.range(0)));
    for (auto _ : state) {
        QByteArray buffer;
        for (int pos = 0; pos < message.size(); pos += kRead)
            buffer.append(message.constData() + pos, qMin(kRead, message.size() - pos));
        benchmark::DoNotOptimize(buffer.constData());
    }
    state.SetBytesProcessed(state.iterations() * message.size());
}

BENCHMARK(BM_LinkReceive)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAppend)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
