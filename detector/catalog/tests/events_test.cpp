#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fpd/catalog/Events.h"

using namespace fpd;

namespace {

struct Call {
    int detector, event, level;
    std::string text;
    int param, error, length;
    void *data;
};

std::vector<Call> g_calls;
CFpdEventManager *g_nested = nullptr;

int record(int detector, int event, int level, const char *text, int param, int error, int length, void *data) {
    g_calls.push_back({detector, event, level, text, param, error, length, data});
    return 0;
}

// Raises event 2 from inside the callback of event 1.
int nesting(int detector, int event, int level, const char *text, int param, int error, int length, void *data) {
    record(detector, event, level, text, param, error, length, data);
    if (event == 1) g_nested->FireEvent(2, u"inner", 0, 0, nullptr, 0);
    g_calls.push_back({detector, -event, 0, "end", 0, 0, 0, nullptr});
    return 0;
}

}  // namespace

TEST(EventTable, RowsLevelsAndTexts) {
    CFpdEventManager m;
    const auto &t = m.Table();
    ASSERT_EQ(t.size(), 42u);
    EXPECT_EQ(t.begin()->first, 1);
    EXPECT_EQ(t.rbegin()->first, 2008);
    EXPECT_EQ(t.count(1007), 0u);
    EXPECT_EQ(t.at(5).level, 2);
    EXPECT_EQ(t.at(1003).text, u"\"Acqusition operation time out(equal: Possiable Image Loss)\"");
    const WString t1018 = t.at(1018).text;
    EXPECT_EQ(t1018.substr(t1018.size() - 4), u"\"0\"\"");
    EXPECT_EQ(t.at(2002).level, 2);
    EXPECT_EQ(t.at(2008).text,
              u"\"Notify user after new defect map generated if new defect points are found.\"");
}

TEST(EventDelivery, HostSeesEventsWithTableLevelsAndTexts) {
    g_calls.clear();
    CFpdEventManager m;
    EXPECT_EQ(m.FireEvent(4, nullptr, 1, 0, nullptr, 0), 0);  // no callback yet: lost
    EXPECT_TRUE(g_calls.empty());
    m.SetHostCallback(record, 17);
    EXPECT_EQ(m.FireEvent(1007, nullptr, 0, 0, nullptr, 0), 7);
    EXPECT_EQ(m.FireEvent(99999, nullptr, 0, 0, nullptr, 0), 7);
    EXPECT_TRUE(g_calls.empty());

    int payload = 5;
    EXPECT_EQ(m.FireEvent(2, nullptr, 31, 0, nullptr, 0), 0);
    EXPECT_EQ(m.FireEvent(2, u"Possible image quality bad.", 31, 0, &payload, 4), 0);
    m.FireTaskFailed(2002, 6);
    m.FireTaskCanceled(2008);
    m.FireTaskSucceed(1);
    m.FireEvent(1, u"\u63a2\u6d4b", 0, 0, nullptr, 0);
    m.FireEvent(1, u"\xD800", 0, 0, nullptr, 0);  // cannot be converted: empty text
    ASSERT_EQ(g_calls.size(), 7u);
    const Call &a = g_calls[0];
    EXPECT_EQ(a.detector, 17);
    EXPECT_EQ(a.event, 2);
    EXPECT_EQ(a.level, 1);
    EXPECT_EQ(a.text, "\"General Warn\"");
    EXPECT_EQ(a.param, 31);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(g_calls[1].text, "Possible image quality bad.");
    EXPECT_EQ(g_calls[1].level, 1);
    EXPECT_EQ(g_calls[1].data, &payload);
    EXPECT_EQ(g_calls[1].length, 4);
    EXPECT_EQ(g_calls[2].event, 5);
    EXPECT_EQ(g_calls[2].level, 2);
    EXPECT_EQ(g_calls[2].text, "Task failed");
    EXPECT_EQ(g_calls[2].param, 2002);
    EXPECT_EQ(g_calls[2].error, 6);
    EXPECT_EQ(g_calls[3].event, 6);
    EXPECT_EQ(g_calls[3].level, 1);
    EXPECT_EQ(g_calls[3].text, "Task canceled");
    EXPECT_EQ(g_calls[4].text, "Task succeed");
    EXPECT_EQ(g_calls[5].text, u8"\u63a2\u6d4b");
    EXPECT_EQ(g_calls[6].text, "");
}

TEST(EventDelivery, NestedEventsArriveInsideTheOuterCallback) {
    g_calls.clear();
    CFpdEventManager m;
    g_nested = &m;
    m.SetHostCallback(nesting, 1);
    m.FireEvent(1, nullptr, 0, 0, nullptr, 0);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].event, 1);
    EXPECT_EQ(g_calls[1].event, 2);
    EXPECT_EQ(g_calls[1].text, "inner");
    EXPECT_EQ(g_calls[2].event, -2);
    EXPECT_EQ(g_calls[3].event, -1);  // the outer callback ends last
    g_nested = nullptr;
}

TEST(ListenerList, DuplicatesRemovalAndChangesDuringNotify) {
    struct Counter : IEventHandler {
        int n = 0;
        void Handle(int32_t, CEventArgs *) override { ++n; }
    } c;
    CHTEvent list;
    list.Add(&c);
    list.Add(&c);
    CEventArgs args;
    list.Notify(0, &args);
    EXPECT_EQ(c.n, 2);
    list.Remove(&c);
    list.Notify(0, &args);
    EXPECT_EQ(c.n, 3);
    list.Remove(&c);
    list.Remove(&c);  // not in the list: nothing happens
    EXPECT_EQ(list.Count(), 0u);

    // A listener that removes itself and adds another during the pass.
    struct Self : IEventHandler {
        CHTEvent *list;
        IEventHandler *other;
        int n = 0;
        void Handle(int32_t, CEventArgs *) override {
            ++n;
            list->Remove(this);
            list->Add(other);
        }
    } self;
    self.list = &list;
    self.other = &c;
    list.Add(&self);
    list.Add(nullptr);
    list.Notify(0, &args);
    EXPECT_EQ(self.n, 1);
    EXPECT_EQ(c.n, 4);  // added during the pass and reached in it
}

TEST(ListenerList, DeliveriesFromTwoThreadsDoNotOverlap) {
    struct Guard : IEventHandler {
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        std::atomic<int> calls{0};
        void Handle(int32_t, CEventArgs *) override {
            if (inside.fetch_add(1) != 0) overlap = true;
            for (volatile int i = 0; i < 2000; ++i) {
            }
            inside.fetch_sub(1);
            ++calls;
        }
    } guard;
    CEventManager m;
    m.AddHandler(&guard);
    auto raise = [&] {
        CGeneralEventArgs args;
        args.eventId = 1;
        for (int i = 0; i < 2000; ++i) m.Dispatch(&args);
    };
    std::thread a(raise), b(raise);
    a.join();
    b.join();
    EXPECT_EQ(guard.calls, 4000);
    EXPECT_FALSE(guard.overlap);
}
