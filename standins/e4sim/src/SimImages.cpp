// The data channel: images out in packets between their headers, header echoes and resends in.
#include "e4sim/E4Sim.h"

#include "SimSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

namespace e4sim {

namespace {
constexpr int kEchoWaitMs = 5000;
}  // namespace

// ---- Data channel: images out, header echoes in --------------------------------------------

void E4Sim::dataLoop() {
    while (waitReadable(listeners_[1], running_)) {
        const int fd = acceptClient(listeners_[1]);
        if (fd < 0) continue;
        dataClient_ = fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++dataAccepts_;
        }
        cv_.notify_all();
        Bytes buffer;
        while (readMore(fd, running_, buffer)) {
            size_t pos = 0;
            while (buffer.size() - pos >= 6) {
                const uint8_t *f = buffer.data() + pos;
                // File packets: a 512-byte step packet or a 32786-byte data packet.
                if ((f[0] == 0x67 || f[0] == 0x66) && f[1] == 0xAB) {
                    const size_t total = f[0] == 0x67 ? 512 : 32786;
                    if (buffer.size() - pos < total) break;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        received_.push_back(Received{1, f[0], 0, static_cast<uint32_t>(total), Bytes(f, f + std::min<size_t>(total, 512))});
                    }
                    if (f[0] == 0x67) onFileStep(f);
                    else onFileData(f);
                    pos += total;
                    continue;
                }
                if (f[0] != 0xBA || f[1] != 0xAB) {
                    ++pos;
                    continue;
                }
                const uint32_t total = std::max<uint32_t>(34, static_cast<uint32_t>(f[4] | f[5] << 8));
                if (buffer.size() - pos < total) break;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    echoes_.emplace_back(f, f + total);
                    Received r{1, 0, 0, total, Bytes(f, f + total)};
                    received_.push_back(std::move(r));
                }
                cv_.notify_all();
                pos += total;
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos));
        }
        closeClient(dataClient_, fd);
    }
}

bool E4Sim::sendData(const uint8_t *bytes, size_t n) {
    std::lock_guard<std::mutex> lock(dataWrite_);
    const int fd = dataClient_;
    if (fd < 0 || !sendAll(fd, bytes, n)) return false;
    // A throttled link: the next write waits until these bytes have had their time.
    const uint32_t rate = dataRate_;
    if (rate == 0) return true;
    if (rate != rateOf_) {
        rateOf_ = rate;
        rateBytes_ = 0;
        rateStart_ = std::chrono::steady_clock::now();
    }
    rateBytes_ += n;
    std::this_thread::sleep_until(rateStart_ + std::chrono::microseconds(rateBytes_ * 1000000 / rate));
    return true;
}

void E4Sim::queueExposure(uint8_t code, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
        jobs_.push_back({code, frameNo_, ++imageId_});
        keepImage(imageId_, frameNo_);
    }
    cv_.notify_all();
}

Bytes E4Sim::header(uint8_t type, const ImageJob &job) {
    Bytes h(40, 0);
    h[0] = 0xBA; h[1] = 0xAB;
    put16le(&h[4], 40);
    h[16] = type;
    h[19] = job.code;
    put16le(&h[20], job.frameNo);
    put16le(&h[26], 0xFFFF);
    std::memcpy(&h[28], &job.imageId, 4);
    return h;
}

uint16_t E4Sim::pixelOf(const ImageJob &job, const Geometry &g, uint32_t index) const {
    const int dose = fieldDose_;
    if (dose < 0) return Pixel(options_.seed, job.frameNo, index);
    // Dark frames come without a dose.
    return FieldPixel(options_.seed, job.frameNo, index, g.width, g.height, job.code == 0x23 ? 0u : uint32_t(dose));
}

// One data packet: head of 16 bytes, the pixels, 2 trailing bytes. Drive mode 1 sends the
// lines in the order 0, N-1, 1, N-2, ...; the odd ones right to left.
Bytes E4Sim::packet(const ImageJob &job, const Geometry &g, uint32_t p) {
    const uint32_t ppp = g.PixelsPerPacket();
    Bytes f(16 + g.bytesPerPacket + 2, 0);
    put16le(&f[0], 0xAB00u + job.code);
    put16le(&f[4], p);
    put16le(&f[8], job.frameNo);
    const uint32_t total = g.width * g.height;
    uint8_t *px = &f[16];
    if (g.driveMode == 1) {
        const uint32_t perLine = g.width / ppp;
        const uint32_t line = p / perLine, column = p % perLine;
        put16le(&f[6], line);
        const bool odd = line & 1;
        const uint32_t row = odd ? g.height - 1 - line / 2 : line / 2;
        for (uint32_t i = 0; i < ppp; ++i) {
            const uint32_t x = odd ? g.width - 1 - (column * ppp + i) : column * ppp + i;
            put16le(px + 2 * i, pixelOf(job, g, row * g.width + x));
        }
        return f;
    }
    for (uint32_t i = 0; i < ppp; ++i) {
        const uint32_t index = p * ppp + i;
        put16le(px + 2 * i, index < total ? pixelOf(job, g, index) : 0);
    }
    return f;
}

void E4Sim::imageLoop() {
    while (running_) {
        std::vector<ImageJob> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const int interval = user_[55] | user_[56] << 8;
            cv_.wait_for(lock, std::chrono::milliseconds(sequenceRunning_ ? std::max(1, interval) : 200),
                         [this] { return !running_ || !jobs_.empty(); });
            if (!running_) return;
            if (jobs_.empty() && sequenceRunning_) {
                frameNo_ = static_cast<uint16_t>(frameNo_ + 1);
                jobs_.push_back({0x22, frameNo_, ++imageId_});
                if (sequenceLeft_ > 0 && --sequenceLeft_ == 0) sequenceRunning_ = false;
            }
            int inflight = 1;
            for (auto it = frameFaults_.begin(); it != frameFaults_.end(); ++it)
                if ((*it)[0] == "inflight" && it->size() > 1) {
                    inflight = std::max(1, number((*it)[1]));
                    if (static_cast<int>(jobs_.size()) < inflight) break;  // wait for all of them
                    frameFaults_.erase(it);
                    break;
                }
            if (static_cast<int>(jobs_.size()) < inflight) continue;
            for (int i = 0; i < inflight && !jobs_.empty(); ++i) {
                batch.push_back(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (!batch.empty()) sendImages(batch);
    }
}

void E4Sim::sendImages(const std::vector<ImageJob> &jobs) {
    // Take this image's one-shot faults.
    std::vector<std::vector<std::string>> faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool dark = !jobs.empty() && jobs.front().code == 0x23;
        for (auto it = frameFaults_.begin(); it != frameFaults_.end();) {
            static const std::set<std::string> kinds = {"lose", "dup", "reorder", "late", "stopdata",
                                                        "closedata", "closecmd", "garbage", "endpause", "stray",
                                                        "hole"};
            if (kinds.count((*it)[0])) {
                faults.push_back(*it);
                it = frameFaults_.erase(it);
            } else if ((*it)[0] == "dark" && dark && it->size() > 1) {  // one for the dark frame
                faults.emplace_back(it->begin() + 1, it->end());
                it = frameFaults_.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto arg = [&](const char *kind) {
        for (const auto &f : faults)
            if (f[0] == kind && f.size() > 1) return number(f[1]);
        return -1;
    };
    const int lose = arg("lose"), dup = arg("dup"), reorder = arg("reorder"), late = arg("late"),
              stop = arg("stopdata"), closeData = arg("closedata"), closeCmd = arg("closecmd"),
              garbage = arg("garbage"), endPause = arg("endpause"), stray = arg("stray");
    // hole OFFSET BYTES [EVERY]: the link loses BYTES bytes of the images' stream from byte OFFSET
    // on, counted from the first begin header, and with EVERY again every EVERY bytes, in all that
    // goes out for these images (also what is sent again after an echo).
    size_t holeFrom = 0, holeBytes = 0, holeEvery = 0;
    for (const auto &f : faults)
        if (f[0] == "hole" && f.size() > 2 && number(f[1]) >= 0 && number(f[2]) > 0) {
            holeFrom = static_cast<size_t>(number(f[1]));
            holeBytes = static_cast<size_t>(number(f[2]));
            holeEvery = f.size() > 3 && number(f[3]) > number(f[2]) ? static_cast<size_t>(number(f[3])) : 0;
        }
    // The hole bytes left from stream position pos on (0 outside a hole), and the next hole's start.
    auto inHole = [&](size_t pos) -> size_t {
        if (holeBytes == 0 || pos < holeFrom) return 0;
        const size_t into = holeEvery ? (pos - holeFrom) % holeEvery : pos - holeFrom;
        return into < holeBytes ? holeBytes - into : 0;
    };
    auto nextHole = [&](size_t pos) -> size_t {
        if (holeBytes == 0) return SIZE_MAX;
        if (pos <= holeFrom) return holeFrom;
        if (!holeEvery) return SIZE_MAX;
        return holeFrom + (pos - holeFrom + holeEvery - 1) / holeEvery * holeEvery;
    };
    size_t streamAt = 0;
    auto send = [&](const Bytes &b) {
        bool ok = true;
        for (size_t i = 0; i < b.size() && ok;) {
            const size_t pos = streamAt + i;
            if (const size_t lost = inHole(pos)) {
                i += std::min(lost, b.size() - i);
                continue;
            }
            const size_t hole = nextHole(pos);
            const size_t end = hole == SIZE_MAX ? b.size() : std::min(b.size(), hole - streamAt);
            ok = sendData(b.data() + i, end - i);
            i = end;
        }
        streamAt += b.size();
        return ok;
    };
    auto sendEnd = [&](const ImageJob &job) {
        if (endPause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(endPause));
        send(header(2, job));
    };
    std::map<uint16_t, std::set<uint32_t>> missing;
    auto geometryOf = [this](const ImageJob &job) {
        Geometry g = geometry_;
        if (job.code == 0x11) {
            const uint32_t f = geometry_.previewFactor;
            g.width /= f;
            g.height /= f;
            g.packets /= f;
            g.bytesPerPacket = (geometry_.bytesPerPacket / f) & ~1u;
        }
        return g;
    };
    for (const ImageJob &job : jobs) {
        const Geometry g = geometryOf(job);
        if (garbage > 0) {
            const Bytes junk(static_cast<size_t>(garbage), 0xEE);
            sendData(junk.data(), junk.size());
        }
        // Data packets of other frames, each of its own frame number and without headers.
        for (int i = 0; i < stray && &job == &jobs.front(); ++i) {
            ImageJob other = job;
            other.frameNo = static_cast<uint16_t>(job.frameNo + 100 + i);
            const Bytes f = packet(other, g, 0);
            sendData(f.data(), f.size());
        }
        if (!send(header(1, job))) return;
        for (uint32_t p = 0; p < g.packets; ++p) {
            if (static_cast<int>(p) == stop) return;  // silence mid-image
            if (static_cast<int>(p) == closeData) {
                shutdownClient(dataClient_);
                return;
            }
            if (static_cast<int>(p) == closeCmd) {
                shutdownClient(cmdClient_);
            }
            if (static_cast<int>(p) == lose || static_cast<int>(p) == late) {
                missing[job.frameNo].insert(p);
                continue;
            }
            if (static_cast<int>(p) == reorder && p + 1 < g.packets) {
                send(packet(job, g, p + 1));
                send(packet(job, g, p));
                ++p;
                continue;
            }
            const Bytes f = packet(job, g, p);
            send(f);
            if (static_cast<int>(p) == dup) send(f);
        }
        if (jobs.size() == 1) {
            sendEnd(job);
            if (late >= 0) send(packet(job, g, static_cast<uint32_t>(late)));
        }
    }
    if (jobs.size() > 1)
        for (const ImageJob &job : jobs) sendEnd(job);
    // Read the end-header echoes; what one reports missing is sent again. The panel keeps a frame
    // for its echo a while: a host whose end header was lost asks for the frame with an echo of
    // its own.
    for (const ImageJob &job : jobs) {
        const Geometry g = geometryOf(job);
        for (int round = 0; round < 40 && running_; ++round) {
            Bytes echo;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(kEchoWaitMs), [&] {
                    for (auto it = echoes_.begin(); it != echoes_.end(); ++it)
                        if ((*it)[16] == 2 && ((*it)[20] | (*it)[21] << 8) == job.frameNo) {
                            echo = *it;
                            echoes_.erase(it);
                            return true;
                        }
                    return !running_;
                });
            }
            if (echo.empty()) break;  // no echo: the host is gone or silent
            if (echo[24] == 0) {
                ++imagesSent_;
                cv_.notify_all();
                if (job.finish) pushFinish(job.finish);
                break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!retransfer_) break;  // the host asked again; nothing is resent
            }
            std::set<uint32_t> again = missing[job.frameNo];
            if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (again.empty()) {  // the host refused packets we sent: the whole frame again
                for (uint32_t p = 0; p < g.packets; ++p) again.insert(p);
                send(header(1, job));
            }
            for (uint32_t p : again) send(packet(job, g, p));
            missing[job.frameNo].clear();
            send(header(2, job));
        }
    }
}

}  // namespace e4sim
