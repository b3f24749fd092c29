// libSorvik.so against the simulated DMA boards, loaded the way a caller loads it.
#include "DmaBoardSim.h"
#include "Sorvik.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

// Exercises the library's exported calls against simulated boards and judges them by result codes,
// by memory contents and by the journal of requests the simulation keeps. api() loads both
// libraries once and fills one table of function pointers that every test but SorvikNoDevice uses.
// The fixture closes all four indexes, resets the simulation to two boards and opens board 0,
// since the loaded library keeps its open boards from one test to the next. Tests that must act
// while a call is blocked run it on a second thread and poll the journal to learn that its request
// has arrived.
struct Api {
  decltype(&OpenBoard) open;
  decltype(&CloseBoard) close;
  decltype(&WriteRegisterUlong) write;
  decltype(&ReadRegisterUlong) read;
  decltype(&TransferSGDMA) transfer;
  decltype(&GetUserInterrupt) interrupt;
  decltype(&CancelGetUserInterrupt) cancelInterrupt;
  decltype(&DmaBoardSim_Reset) reset;
  decltype(&DmaBoardSim_SetLatency) latency;
  decltype(&DmaBoardSim_SetHangChunk) hang;
  decltype(&DmaBoardSim_SetCancelDelay) cancelDelay;
  decltype(&DmaBoardSim_SetRecordOnly) recordOnly;
  decltype(&DmaBoardSim_RaiseInterrupt) raise;
  decltype(&DmaBoardSim_Pending) pending;
  decltype(&DmaBoardSim_Journal) journal;
  decltype(&DmaBoardSim_ReadMemory) readMemory;
  decltype(&DmaBoardSim_WriteMemory) writeMemory;
};

// T is deduced from the table's field, so the symbol gets the signature declared in the header. A
// missing export is recorded as a failure and leaves the pointer null.
template <typename T>
void bind(void *lib, const char *name, T &fn) {
  fn = reinterpret_cast<T>(dlsym(lib, name));
  if (!fn) ADD_FAILURE() << "missing export " << name;
}

// Loads the library after choosing the simulation and a 300 ms direction-lock wait.
const Api &api() {
  // Runs once per process. The environment must be set before dlopen, because the library reads
  // its lock wait while it is being loaded.
  static const Api loaded = [] {
    setenv("QUILLON_DMA_DEVICE", DMABOARDSIM_LIBRARY, 1);
    setenv("QUILLON_SORVIK_LOCK_WAIT_MS", "300", 1);
    Api a{};
    void *sorvik = dlopen(SORVIK_LIBRARY, RTLD_NOW);
    void *sim = dlopen(DMABOARDSIM_LIBRARY, RTLD_NOW);
    EXPECT_TRUE(sorvik && sim) << dlerror();
    bind(sorvik, "OpenBoard", a.open);
    bind(sorvik, "CloseBoard", a.close);
    bind(sorvik, "WriteRegisterUlong", a.write);
    bind(sorvik, "ReadRegisterUlong", a.read);
    bind(sorvik, "TransferSGDMA", a.transfer);
    bind(sorvik, "GetUserInterrupt", a.interrupt);
    bind(sorvik, "CancelGetUserInterrupt", a.cancelInterrupt);
    bind(sim, "DmaBoardSim_Reset", a.reset);
    bind(sim, "DmaBoardSim_SetLatency", a.latency);
    bind(sim, "DmaBoardSim_SetHangChunk", a.hang);
    bind(sim, "DmaBoardSim_SetCancelDelay", a.cancelDelay);
    bind(sim, "DmaBoardSim_SetRecordOnly", a.recordOnly);
    bind(sim, "DmaBoardSim_RaiseInterrupt", a.raise);
    bind(sim, "DmaBoardSim_Pending", a.pending);
    bind(sim, "DmaBoardSim_Journal", a.journal);
    bind(sim, "DmaBoardSim_ReadMemory", a.readMemory);
    bind(sim, "DmaBoardSim_WriteMemory", a.writeMemory);
    return a;
  }();
  return loaded;
}

std::vector<std::string> journal() {
  // The first call only asks for the length; the second fills the text. Only pieces ended by a
  // newline become lines, so the spare byte at the end is dropped.
  std::string text(api().journal(nullptr, 0) + 1, '\0');
  api().journal(text.data(), static_cast<uint32_t>(text.size()));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Journal lines that begin with `prefix`.
std::vector<std::string> journal(const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &line : journal())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

class Sorvik : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t i = 0; i < 4; ++i) api().close(i);
    api().reset(2);
    ASSERT_EQ(api().open(0), 0);
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 4; ++i) api().close(i);
  }
};

TEST_F(Sorvik, ResultCodes) {
  uint32_t words[4] = {};
  char byte = 0;
  const SgdmaRequest good{0, 0, &byte, 1, 0, 1000};
  const SgdmaRequest badDirection{2, 0, &byte, 1, 0, 1000};
  const SgdmaRequest noLength{0, 0, &byte, 0, 0, 1000};
  const SgdmaRequest noBuffer{1, 0, nullptr, 16, 0, 1000};
  static char page[4096];
  // 0xFFFFFFF0 + 0x1000 is 0x100000FF0, past the 4 GiB limit; the next two requests end at
  // 0x100000001, one byte too far, and at 0x100000000, which is still allowed.
  const SgdmaRequest wraps{0, 0xFFFFFFF0u, page, 4096, 0, 1000};
  const SgdmaRequest wrapsByOne{1, 0xFFFFF001u, page, 4096, 0, 1000};
  const SgdmaRequest endsAtTheTop{0, 0xFFFFF000u, page, 4096, 0, 1000};
  uint32_t value = 7;
  // The calls run while the table is built, from top to bottom, which fixes the order of the
  // journal lines checked below. The library does not check register offsets, so the read past the
  // BAR is refused by the simulated device.
  const struct {
    const char *call;
    int got;
    int expected;
  } cases[] = {
      {"OpenBoard(4)", api().open(4), 4},
      {"OpenBoard(5)", api().open(5), 4},
      {"CloseBoard(4)", api().close(4), 4},
      {"CloseBoard never opened", api().close(1), 1},
      {"ReadRegisterUlong index 4", api().read(4, 0, 0, words, 1, 0), 4},
      {"ReadRegisterUlong index 5", api().read(5, 0, 0, words, 1, 0), 4},
      {"ReadRegisterUlong BAR 6", api().read(0, 6, 0, words, 1, 0), 8},
      {"WriteRegisterUlong BAR 6", api().write(0, 6, 0, words, 1, 0), 8},
      {"ReadRegisterUlong never opened", api().read(1, 0, 0, words, 1, 0), 1},
      {"ReadRegisterUlong past the BAR", api().read(0, 0, 0xFFFC, words, 4, 0), 1},
      {"TransferSGDMA index 5", api().transfer(5, &good), 4},
      {"TransferSGDMA never opened", api().transfer(1, &good), 1},
      {"TransferSGDMA direction 2", api().transfer(0, &badDirection), 16},
      {"TransferSGDMA length 0", api().transfer(0, &noLength), 2},
      {"TransferSGDMA null buffer", api().transfer(0, &noBuffer), 2},
      {"TransferSGDMA null request", api().transfer(0, nullptr), 2},
      {"TransferSGDMA past 4 GiB", api().transfer(0, &wraps), 2},
      {"TransferSGDMA one byte past 4 GiB", api().transfer(0, &wrapsByOne), 2},
      {"TransferSGDMA ending at 4 GiB", api().transfer(0, &endsAtTheTop), 0},
      {"GetUserInterrupt index 4", api().interrupt(4, &value, 1), 4},
      {"GetUserInterrupt never opened", api().interrupt(1, &value, 1), 1},
      {"CancelGetUserInterrupt index 4", api().cancelInterrupt(4), 4},
      {"CancelGetUserInterrupt never opened", api().cancelInterrupt(1), 0},
      {"TransferSGDMA one byte", api().transfer(0, &good), 0},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.call;
  EXPECT_EQ(value, 7u) << "a refused call leaves the caller's value alone";
  EXPECT_EQ(journal("transfer"), (std::vector<std::string>{
                                     "transfer board=0 dir=0 address=0xFFFFF000 length=0x00001000 flag=1",
                                     "transfer board=0 dir=0 address=0x00000000 length=0x00000001 flag=1"}))
      << "a refused transfer reaches no board";
}

TEST_F(Sorvik, OpenTwiceAndMissingBoards) {
  EXPECT_EQ(api().open(0), 0);
  EXPECT_EQ(api().open(1), 0);
  EXPECT_EQ(api().open(2), 1) << "only two boards are present";
  EXPECT_EQ(api().close(2), 1) << "a failed open leaves no record";
  // One entry from SetUp for board 0 and one for board 1; the second open of board 0 adds none.
  EXPECT_EQ(journal("open").size(), 2u);
  EXPECT_EQ(api().close(1), 0);
  EXPECT_EQ(api().close(1), 1);
  EXPECT_EQ(api().open(1), 0);
}

TEST(SorvikNoDevice, WithoutSimulationNoBoardIsPresent) {
  // The threadsafe style runs the test in a freshly started process, so the library is not already
  // loaded there with the simulation chosen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // OpenBoard(0) gives 1 without a device and OpenBoard(4) gives 4, so the exit code is 1 * 10 + 4
  // = 14.
  EXPECT_EXIT(
      {
        unsetenv("QUILLON_DMA_DEVICE");
        void *sorvik = dlopen(SORVIK_LIBRARY, RTLD_NOW);
        auto open = reinterpret_cast<decltype(&OpenBoard)>(dlsym(sorvik, "OpenBoard"));
        std::exit(open(0) * 10 + open(4));
      },
      ::testing::ExitedWithCode(14), "");
}

TEST_F(Sorvik, RegistersRoundTrip) {
  const uint32_t written[4] = {0x11111111, 0x22222222, 0xDEADBEEF, 0};
  ASSERT_EQ(api().write(0, 2, 0x10, written, 4, 0x5A), 0);
  uint32_t read[5] = {0, 0, 0, 0, 0xCAFEF00D};
  ASSERT_EQ(api().read(0, 2, 0x10, read, 4, 7), 0);
  EXPECT_EQ(std::memcmp(read, written, 16), 0);
  EXPECT_EQ(read[4], 0xCAFEF00Du) << "count 4 fills exactly 16 bytes";
  const auto writes = journal("write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "write board=0 bar=2 offset=0x10 count=4 option=90 data=0x11111111,0x22222222,0xDEADBEEF,0x00000000");
  EXPECT_EQ(journal("read"), std::vector<std::string>{"read board=0 bar=2 offset=0x10 count=4 option=7"});
}

TEST_F(Sorvik, RegistersWithLatencyWaitForCompletion) {
  api().latency(50);
  const uint32_t value = 0x1234;
  ASSERT_EQ(api().write(0, 1, 0, &value, 1, 0), 0);
  uint32_t back = 0;
  ASSERT_EQ(api().read(0, 1, 0, &back, 1, 0), 0);
  EXPECT_EQ(back, 0x1234u);
  EXPECT_EQ(api().pending(), 0u);
}

TEST_F(Sorvik, LargeTransferRunsInChunks) {
  // Two and a half chunks of 0x20000000 bytes. MAP_NORESERVE lets the 1.25 GiB be mapped without
  // reserving swap for it, and only touched pages take memory.
  constexpr size_t kLength = 0x50000000;
  void *buffer = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(buffer, MAP_FAILED);
  api().recordOnly(1);
  const uint32_t head = 0xA1A2A3A4, tail = 0xB1B2B3B4;
  api().writeMemory(0, 0x10000000, &head, 4);
  // The last word of the range lies at 0x5FFFFFFC, inside the third chunk, so it arrives in place
  // only if address and buffer position both advance with each chunk.
  api().writeMemory(0, 0x10000000 + kLength - 4, &tail, 4);
  const SgdmaRequest request{1, 0x10000000, buffer, static_cast<uint32_t>(kLength), 1, 5000};
  EXPECT_EQ(api().transfer(0, &request), 0);
  EXPECT_EQ(journal("transfer"),
            (std::vector<std::string>{
                "transfer board=0 dir=1 address=0x10000000 length=0x20000000 flag=0",
                "transfer board=0 dir=1 address=0x30000000 length=0x20000000 flag=0",
                "transfer board=0 dir=1 address=0x50000000 length=0x10000000 flag=0",
            }));
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  uint32_t gotHead, gotTail;
  std::memcpy(&gotHead, bytes, 4);
  std::memcpy(&gotTail, bytes + kLength - 4, 4);
  EXPECT_EQ(gotHead, head);
  EXPECT_EQ(gotTail, tail) << "the last chunk lands at the end of the host buffer";
  munmap(buffer, kLength);
}

TEST_F(Sorvik, FlagAndDataOfHostToBoardTransfer) {
  api().latency(20);
  std::vector<uint8_t> data(10000);
  // The pattern repeats only every 256 bytes, so data shifted by fewer bytes than that would not
  // compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  const SgdmaRequest request{0, 0x400, data.data(), static_cast<uint32_t>(data.size()), 0, 1000};
  ASSERT_EQ(api().transfer(0, &request), 0);
  std::vector<uint8_t> board(data.size());
  api().readMemory(0, 0x400, board.data(), board.size());
  EXPECT_EQ(board, data);
  EXPECT_EQ(journal("transfer"),
            std::vector<std::string>{"transfer board=0 dir=0 address=0x00000400 length=0x00002710 flag=1"});
}

TEST_F(Sorvik, HungChunkIsStoppedAndEndsBeforeReturn) {
  const struct {
    uint32_t direction;
    const char *stopWrite;
  } cases[] = {
      {0, "write board=0 bar=0 offset=0x100 count=1 option=0 data=0x08000000"},
      {1, "write board=0 bar=0 offset=0x140 count=1 option=0 data=0x08000000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.direction);
    api().reset(1);
    api().hang(0);
    // Holds back the end of the cancelled request, so a call that returned straight after cancel()
    // would leave no done line yet.
    api().cancelDelay(200);
    std::vector<uint8_t> fill(4096, 0xAB);
    api().writeMemory(0, 0, fill.data(), fill.size());
    std::vector<uint8_t> buffer(8192, 0);
    // With a time-out of 100 ms the call waits 100 ms, writes the stop register, waits another 100
    // ms, cancels, and then waits about 200 ms for the request to end.
    const SgdmaRequest request{c.direction, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 100};
    EXPECT_EQ(api().transfer(0, &request), 258);
    const std::vector<uint8_t> atReturn = buffer;
    EXPECT_EQ(journal("done").size(), 1u) << "the request has completed before the call returned";
    EXPECT_EQ(journal("write"), std::vector<std::string>{c.stopWrite});
    EXPECT_EQ(journal("cancel").size(), 1u);
    // Longer than the cancel delay, so a write that was still outstanding would show up as a
    // difference from atReturn.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(buffer, atReturn) << "nothing reaches the buffer after the call";
    // Only direction 1 moves board data into the buffer; in direction 0 the buffer is the source
    // and stays 0.
    if (c.direction == 1) {
      EXPECT_EQ(atReturn[0], 0xAB) << "the cancelled chunk's first page was moved in time";
    }
  }
}

TEST_F(Sorvik, DirectionLockHeldPastItsWait) {
  api().hang(0);
  std::vector<uint8_t> first(64), second(64);
  // The hung chunk keeps the direction lock for at least 1000 ms, well beyond the 300 ms the
  // second transfer will wait for it.
  const SgdmaRequest holder{0, 0, first.data(), 64, 0, 1000};
  std::atomic<int> holderResult{-1};
  std::thread t([&] { holderResult = api().transfer(0, &holder); });
  while (journal("transfer").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The journal shows the first transfer by now, so its thread holds the lock for direction 0. The
  // 258 below comes from the lock wait, and the request's own time-out of 1000 ms plays no part.
  const SgdmaRequest waiting{0, 0x1000, second.data(), 64, 0, 1000};
  EXPECT_EQ(api().transfer(0, &waiting), 258);
  EXPECT_EQ(journal("transfer").size(), 1u) << "the refused transfer never reached the board";
  t.join();
  EXPECT_EQ(holderResult.load(), 258);
}

TEST_F(Sorvik, UserInterrupt) {
  uint32_t value = 0;
  int rc = -1;
  // Enable is passed as 5 to show that a nonzero value other than 1 is sent as 1.
  std::thread waiter([&] { rc = api().interrupt(0, &value, 5); });
  while (journal("interrupt-wait").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  api().raise(0, 0x00C0FFEE);
  waiter.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(value, 0x00C0FFEEu);
  EXPECT_EQ(journal("interrupt-wait"), std::vector<std::string>{"interrupt-wait board=0 enable=1"});

  // A value that is neither 0 nor the earlier interrupt value shows that the cancelled call really
  // writes 0.
  value = 99;
  rc = -1;
  std::thread released([&] { rc = api().interrupt(0, &value, 0); });
  while (journal("interrupt-wait").size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The journal still holds the first wait, so it is the second line that shows the new wait has
  // reached the board.
  EXPECT_EQ(api().cancelInterrupt(0), 0);
  released.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(value, 0u) << "a cancelled wait reports no interrupt value";
  EXPECT_EQ(journal().back().rfind("interrupt-cancel", 0), 0u);
}

// Transfer begin and end lines in the journal, as "T0"/"D0" per direction.
std::string transferOrder() {
  std::string order;
  for (const auto &line : journal()) {
    // Adding 4 skips "dir=" and one digit is taken: a transfer line with dir=1 gives "T1 ".
    if (line.rfind("transfer", 0) == 0) order += "T" + line.substr(line.find("dir=") + 4, 1) + " ";
    if (line.rfind("done", 0) == 0) order += "D" + line.substr(line.find("dir=") + 4, 1) + " ";
  }
  return order;
}

TEST_F(Sorvik, DirectionsRunTogetherOneDirectionInTurn) {
  // Long enough for the second thread to send its transfer before the first one ends.
  api().latency(150);
  std::vector<uint8_t> a(256), b(256);
  const SgdmaRequest r0{0, 0, a.data(), 256, 0, 2000};
  const SgdmaRequest r1{1, 0x8000, b.data(), 256, 0, 2000};
  {
    std::thread t0([&] { EXPECT_EQ(api().transfer(0, &r0), 0); });
    std::thread t1([&] { EXPECT_EQ(api().transfer(0, &r1), 0); });
    t0.join();
    t1.join();
  }
  const std::string both = transferOrder();
  EXPECT_TRUE(both == "T0 T1 D0 D1 " || both == "T1 T0 D0 D1 " || both == "T0 T1 D1 D0 " || both == "T1 T0 D1 D0 ")
      << both;

  api().reset(1);
  api().latency(150);
  // Same direction as r0, so the second transfer has to wait for the lock. It gets it after about
  // 150 ms, within the 300 ms limit, and does not return 258.
  const SgdmaRequest again{0, 0x100, b.data(), 256, 0, 2000};
  {
    std::thread t0([&] { EXPECT_EQ(api().transfer(0, &r0), 0); });
    std::thread t1([&] { EXPECT_EQ(api().transfer(0, &again), 0); });
    t0.join();
    t1.join();
  }
  EXPECT_EQ(transferOrder(), "T0 D0 T0 D0 ");
}

}  // namespace
