/*
 * Checks the attribute table against fixed counts and sample rows, and the behaviour of single
 * attributes and of range files. The Catalog fixture gives each of its tests a newly filled table
 * with change notices switched on. The AttrValues tests build attributes by hand, so they do not
 * depend on the table. A row added, removed or altered in the table will usually need the expected
 * numbers here changed with it.
 */
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <map>

#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"

using namespace fpd;

namespace {

struct Catalog : ::testing::Test {
    CFpdAttrManager attrs;
    void SetUp() override {
        attrs.Initialize();
        // Comes after Initialize, because the notifier is attached only to attributes that already
        // exist.
        attrs.SetChangeNotifier();
    }
    CAttr *byName(const char16_t *name) {
        CAttr *a = attrs.FindByName(name);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // together with the missing name.
        EXPECT_NE(a, nullptr) << WStringToString(name);
        return a;
    }
};

// Counts attributes by the key that the callback returns. A value that does not occur has no
// entry, so comparing whole maps also proves that no unexpected value is present.
std::map<int, int> countBy(const CAttrManager &m, int (*key)(const CAttr &)) {
    std::map<int, int> out;
    for (int id : m.Ids()) ++out[key(*m.GetAttr(id))];
    return out;
}

}  // namespace

TEST_F(Catalog, CountsByTypeAccessFormatGroupAndSection) {
    // Each breakdown below adds up to this total, for example 362 + 7 + 134 + 191 = 694 for the
    // data types. A new row therefore changes one number in each of them.
    EXPECT_EQ(attrs.Count(), 694);
    EXPECT_EQ(countBy(attrs, [](const CAttr &a) { return static_cast<int>(a.dataType()); }),
              (std::map<int, int>{{0, 362}, {1, 7}, {3, 134}, {4, 191}}));
    EXPECT_EQ(countBy(attrs, [](const CAttr &a) { return static_cast<int>(a.access()); }),
              (std::map<int, int>{{0, 55}, {1, 373}, {2, 266}}));
    EXPECT_EQ(countBy(attrs, [](const CAttr &a) { return a.format(); }),
              (std::map<int, int>{{0, 332}, {1, 210}, {2, 131}, {3, 5}, {4, 14}, {6, 2}}));
    EXPECT_EQ(countBy(attrs, [](const CAttr &a) { return static_cast<int>(a.group()); }),
              (std::map<int, int>{{0, 63}, {1, 80}, {2, 551}}));
    std::map<WString, int> sections;
    std::set<WString> enums;
    int twins = 0;
    for (int id : attrs.Ids()) {
        const CAttr &a = *attrs.GetAttr(id);
        ++sections[a.section()];
        if (!a.enumName().empty()) enums.insert(a.enumName());
        // Both directions are checked: an enum attribute must name its enum, and other types must
        // not.
        EXPECT_EQ(a.enumName().empty(), a.dataType() != kTypeEnum) << id;
        // Configuration items, and only they, are named Cfg_.
        EXPECT_EQ(a.name().rfind(u"Cfg_", 0) == 0, a.group() == kAttrConfig) << id;
        if (a.group() != kAttrConfig) {
            EXPECT_EQ(a.name().rfind(u"Attr_", 0), 0u) << id;
        }
        // The slot index and the id stored in the attribute are separate values and have to agree.
        EXPECT_EQ(a.Id.Get(), id);
        const WString &n = a.name();
        // The size test comes first so that size() - 2 cannot wrap around and the name before the
        // suffix is not empty. Attr_UROM_TriggerMode_W, for example, must have a partner
        // Attr_UROM_TriggerMode, and the _W row must be write-only by its access value.
        if (n.size() > 2 && n.compare(n.size() - 2, 2, u"_W") == 0) {
            ++twins;
            EXPECT_NE(attrs.FindByName(n.substr(0, n.size() - 2)), nullptr) << id;
            EXPECT_EQ(a.access(), kAccessWrite) << id;
        }
    }
    EXPECT_EQ(twins, 229);
    EXPECT_EQ(enums.size(), 38u);
    EXPECT_EQ(sections, (std::map<WString, int>{{u"System", 8}, {u"Connection", 17}, {u"FTP", 10}, {u"Calibration", 30},
                                                 {u"SDK", 64}, {u"Product", 17}, {u"UserROM", 153}, {u"FactROM", 281},
                                                 {u"Wifi", 69}, {u"Detector", 45}}));
    // Every enum that a row names is in the enum table.
    CFpdEnumManager enumTable;
    enumTable.Initialize();
    // IsValidValue refuses each value of an enum it cannot find, so a misspelled enum name in a
    // row would block that attribute.
    for (const WString &e : enums) EXPECT_NE(enumTable.FindEnum(e), nullptr) << WStringToString(e);
}

TEST_F(Catalog, RowsAndInitialValues) {
    CAttr *first = attrs.GetAttr(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), u"Cfg_ProtocolEdition");
    EXPECT_EQ(first->GetInt(), 4);
    EXPECT_EQ(first->DisplayName.Get(), u"WorkDir Protocol Edition");
    CAttr *last = attrs.GetAttr(5700);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name(), u"Attr_TransactionProgress");
    EXPECT_EQ(last->Unit.Get(), u"%");
    // These ids cover gaps inside the table, the id right after the last row, a negative id and
    // one far outside the vector.
    for (int id : {9, 116, 1018, 2024, 5701, 6000, -1, 100000}) EXPECT_EQ(attrs.GetAttr(id), nullptr) << id;

    EXPECT_EQ(byName(u"Cfg_HostIP")->GetString(), u"0.0.0.0");
    EXPECT_EQ(byName(u"Cfg_DetectorImp")->GetString(), u"C:\\placeholder");
    EXPECT_EQ(byName(u"Cfg_SN")->GetString(), u"");
    EXPECT_EQ(byName(u"Cfg_SN")->format(), kFormatSerialNo);
    EXPECT_EQ(byName(u"Cfg_LogLevel")->GetInt(), 1);
    EXPECT_EQ(byName(u"Cfg_LogLevel")->enumName(), u"Enm_LogLevel");
    CAttr *packet = byName(u"Cfg_PleoraPacketSize");
    EXPECT_EQ(packet->GetInt(), 0);
    // The initial value 0 lies below the minimum 72: limits are not applied to the initial value.
    EXPECT_EQ(packet->min(), 72);
    // The two paths have different limits, 260 and 256, so they cannot share one constant.
    EXPECT_EQ(byName(u"Cfg_FTP_Upload_LocalPath")->max(), 260);
    EXPECT_EQ(byName(u"Cfg_FTP_Download_LocalPath")->max(), 256);
    for (int id : {518, 519, 528, 531}) {
        EXPECT_EQ(attrs.GetAttr(id)->Scale.Get(), kScale1) << id;
        EXPECT_EQ(attrs.GetAttr(id)->Precision.Get(), kPrecision1) << id;
    }
    // Precision and scale are independent: this row has the precision of the four above but not
    // their scale.
    EXPECT_EQ(attrs.GetAttr(5070)->Precision.Get(), kPrecision1);
    EXPECT_EQ(attrs.GetAttr(5070)->Scale.Get(), kScale0);
    EXPECT_EQ(attrs.GetAttr(517)->Scale.Get(), kScale0);

    // ROM rows and twins.
    CAttr *trig = byName(u"Attr_UROM_TriggerMode"), *trigW = byName(u"Attr_UROM_TriggerMode_W");
    // A row and its _W twin carry their own limits, initial value and format. Here the read side
    // ends at 3 and the write side at 7, so one cannot be derived from the other.
    EXPECT_EQ(trig->max(), 3);
    EXPECT_EQ(trigW->max(), 7);
    EXPECT_EQ(trigW->GetInt(), 2);
    EXPECT_EQ(trigW->Id.Get(), 2506);
    EXPECT_EQ(trigW->format(), kFormatSwitch);
    EXPECT_EQ(byName(u"Attr_UROM_CofPGA_W")->GetInt(), 1);
    EXPECT_EQ(byName(u"Attr_UROM_CofPGA_W")->min(), 1);
    EXPECT_EQ(byName(u"Attr_UROM_CofPGA")->GetInt(), 0);
    EXPECT_EQ(byName(u"Attr_UROM_SrcIP_W")->GetString(), u"0.0.0.0");
    EXPECT_EQ(byName(u"Attr_UROM_SrcMAC_W")->format(), kFormatNone);
    EXPECT_EQ(byName(u"Attr_FROM_SerialNo")->max(), 1);
    EXPECT_EQ(byName(u"Attr_FROM_SerialNo_W")->max(), 256);
    EXPECT_EQ(byName(u"Attr_FROM_SerialNo_W")->format(), kFormatSerialNo);
    EXPECT_EQ(byName(u"Attr_FROM_CofPGA_W")->Id.Get(), 3590);
    EXPECT_EQ(byName(u"Attr_FROM_Debug32_W")->Id.Get(), 3731);
    EXPECT_EQ(byName(u"Attr_FROM_Debug32_W")->DisplayName.Get(), u"FPGA debug W32");
    EXPECT_EQ(byName(u"Attr_FROM_Test16")->max(), 255);
    EXPECT_EQ(byName(u"Attr_UROM_SequenceIntervalTime")->DisplayName.Get(), u"Continue Sample Gap");
    // The descriptions of twins may differ as well, so both texts are compared in full.
    EXPECT_EQ(byName(u"Attr_UROM_SelfCapEnable")->Description.Get(),
              u"Self capture enable, can not enable Self clear at the same time");
    EXPECT_EQ(byName(u"Attr_UROM_SelfCapEnable_W")->Description.Get(), u"Self capture enable");
    EXPECT_EQ(byName(u"Attr_UROM_WarningTemperature")->GetInt(), -128);
    EXPECT_EQ(byName(u"Attr_UROM_ProtocolVersion")->access(), kAccessNone);
    EXPECT_EQ(byName(u"Attr_FROM_ProtocolVersion")->access(), kAccessRead);

    // Wi-Fi, status and network rows.
    EXPECT_EQ(byName(u"Attr_Wifi_AP_Key_W")->min(), 8);
    EXPECT_EQ(byName(u"Attr_Wifi_AP_SSID_W")->min(), 1);
    EXPECT_EQ(byName(u"Attr_Wifi_Client_Key9")->Id.Get(), 4031);
    EXPECT_EQ(byName(u"Attr_Wifi_Client_ListNum_W")->format(), kFormatNumber);
    EXPECT_EQ(byName(u"Attr_Wifi_Client_ListNum")->format(), kFormatNone);
    EXPECT_EQ(byName(u"Attr_State")->GetInt(), 0);
    EXPECT_EQ(byName(u"Attr_Battery_Remaining")->GetInt(), 100);
    EXPECT_EQ(byName(u"Attr_GCU_OnlineState")->GetInt(), 1);
    EXPECT_EQ(byName(u"Attr_ClippingValue")->GetInt(), 45000);
    const int risks[] = {70, 30, 10, 10, 255, 255};
    // The six values belong to the consecutive ids 5084 to 5089; i = 2, for instance, expects 10
    // at id 5086.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(attrs.GetAttr(5084 + i)->GetInt(), risks[i]);
    EXPECT_EQ(byName(u"Attr_Network_LAN_IP_Addr")->GetString(), u"0.0.0.0");
    EXPECT_EQ(byName(u"Attr_Network_LAN_IP_Addr_W")->Id.Get(), 5500);
    EXPECT_EQ(byName(u"Attr_Battery_Temperature")->dataType(), kTypeFloat);
    EXPECT_EQ(byName(u"Attr_WorkDir")->max(), 510);
}

TEST(AttrValues, InitConversionsAndChangeNotices) {
    struct Seen {
        int count = 0;
        CAttr *last = nullptr;
    } seen;
    // The lambda captures nothing, so it can serve as a plain function pointer; its state arrives
    // through ctx.
    auto notifier = [](CAttr *a, void *ctx) {
        auto *s = static_cast<Seen *>(ctx);
        ++s->count;
        s->last = a;
    };
    // Builds an attribute with the limits 0 to 100. The notifier is attached after Init, so the
    // initial value is not counted. All attributes made here share seen, which is why the test
    // resets the count between sections.
    auto make = [&](EAttrDataType type, int format, double def) {
        auto a = std::make_unique<CAttr>();
        a->Init(1, kAttrOther, type, kAccessWrite, kScale0, kPrecision0, format, 0, 100, def, u"S", u"Attr_X", u"X",
                u"X", u"", type == kTypeEnum ? u"Enm_Switch" : u"");
        a->SetChangeNotifier(notifier, &seen);
        return a;
    };
    // An initial value is rounded, with halves going away from zero: 0.5 becomes 1 and -0.5
    // becomes -1. The setters further down cut the fraction off.
    EXPECT_EQ(make(kTypeInt, 0, 0.5)->GetInt(), 1);
    EXPECT_EQ(make(kTypeInt, 0, -0.5)->GetInt(), -1);
    EXPECT_EQ(make(kTypeEnum, 0, 1)->GetInt(), 1);
    // For text attributes the numeric default 5 is ignored and the format decides the initial
    // text.
    EXPECT_EQ(make(kTypeString, kFormatIp, 5)->GetString(), u"0.0.0.0");
    EXPECT_EQ(make(kTypeString, kFormatPath, 5)->GetString(), u"C:\\placeholder");
    EXPECT_EQ(make(kTypeString, kFormatNumber, 5)->GetString(), u"");

    auto i = make(kTypeInt, 0, 7);
    // Storing the value that is already there gives no notice; the job that saves settings relies
    // on notices meaning real changes.
    i->SetInt(7);
    EXPECT_EQ(seen.count, 0);
    i->SetInt(8);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.last, i.get());
    // Conversion to int drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    i->SetFloat(2.9f);
    EXPECT_EQ(i->GetInt(), 2);
    i->SetDouble(-2.9);
    EXPECT_EQ(i->GetInt(), -2);
    EXPECT_EQ(i->GetString(), u"");
    i->SetString(u"x");  // ignored on an int attribute
    EXPECT_EQ(i->GetInt(), -2);

    auto f = make(kTypeFloat, 0, 3);
    seen.count = 0;
    // The int 3 equals the stored 3.0, so this is no change even though the setter has another
    // type.
    f->SetInt(3);
    EXPECT_EQ(seen.count, 0);
    f->SetFloat(3.5f);
    EXPECT_EQ(seen.count, 1);
    f->SetFloat(-2.7f);
    EXPECT_EQ(f->GetInt(), -2);

    auto d = make(kTypeDouble, 0, 0.1);
    AttrValue v{};
    // A marker in a field that a floating-point attribute has no reason to write; it must survive
    // the call.
    v.text[0] = 'k';
    // A double goes out through the float field, so 0.1 arrives as the nearest float.
    d->ToAttrValue(v);
    EXPECT_EQ(v.type, kValueFloat);
    EXPECT_FLOAT_EQ(v.floatValue, 0.1f);
    EXPECT_EQ(v.text[0], 'k');  // other fields untouched

    auto s = make(kTypeString, 0, 0);
    seen.count = 0;
    s->SetString(u"abc");
    // The second, equal text must not raise the count.
    s->SetString(u"abc");
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(s->GetFloat(), 0.0f);
    // Of the 600 characters 511 remain, followed by the terminating zero.
    s->SetAnsiString(std::string(600, 'n').c_str());
    s->ToAttrValue(v);
    EXPECT_EQ(v.type, kValueText);
    EXPECT_EQ(std::string(v.text), std::string(511, 'n'));
    // A text cut to 511 bytes never ends inside a character, so it reads back.
    for (const WString &character : {WString(u"\u00e9"), WString(u"\u63a2"), WString(u"\U0001F600")}) {
        const WString kept(510, u'n');
        s->SetString(kept + character);
        s->ToAttrValue(v);
        EXPECT_EQ(std::string(v.text), std::string(510, 'n'));
        // A round trip through a second attribute shows that the shortened text still converts
        // back.
        auto back = make(kTypeString, 0, 0);
        SetAttrFromValue(v, *back);
        EXPECT_EQ(back->GetString(), kept);
    }

    auto e = make(kTypeEnum, kFormatSwitch, 1);
    // Cleared so that the type and the number can come only from this call.
    v = AttrValue{};
    e->ToAttrValue(v);
    EXPECT_EQ(v.type, kValueInt);
    EXPECT_EQ(v.intValue, 1);
    // Hosts see three kinds of value: double is reported as float and enum as int.
    EXPECT_EQ(ToPublicValueType(kTypeDouble), kValueFloat);
    EXPECT_EQ(ToPublicValueType(kTypeEnum), kValueInt);
    EXPECT_EQ(ToPublicValueType(kTypeString), kValueText);

    // Storing host values by the attribute's own type.
    AttrValue host{};
    host.floatValue = 4.75f;
    host.intValue = 9;
    std::strcpy(host.text, "txt");
    SetAttrFromValue(host, *f);
    EXPECT_FLOAT_EQ(f->GetFloat(), 4.75f);
    SetAttrFromValue(host, *i);
    EXPECT_EQ(i->GetInt(), 9);
    SetAttrFromValue(host, *s);
    EXPECT_EQ(s->GetString(), u"txt");

    // The id is read-only through its property, and an attempt to set it throws.
    EXPECT_THROW(i->Id.Set(3), std::runtime_error);
}

TEST(AttrValues, BindingAndComputedAttributes) {
    CAttr a;
    a.Init(5061, kAttrOther, kTypeEnum, kAccessRead, kScale0, kPrecision0, kFormatSwitch, 0, 1, 0, u"SDK",
           u"Attr_CorrectionPrepared", u"", u"", u"", u"Enm_Switch");
    int notices = 0;
    a.SetChangeNotifier([](CAttr *, void *c) { ++*static_cast<int *>(c); }, &notices);
    // With a getter function the value is computed at each read. The null second argument means
    // that there is no setter, so the write below changes nothing and sends no notice.
    a.SetIntFunctions([](void *, int &out) { out = 1; }, nullptr);
    EXPECT_EQ(a.GetInt(), 1);
    a.SetInt(0);  // a computed attribute ignores writes
    EXPECT_EQ(a.GetInt(), 1);
    EXPECT_EQ(notices, 0);

    CAttr w;
    w.Init(5001, kAttrOther, kTypeString, kAccessRead, kScale0, kPrecision0, 0, 0, 510, 0, u"SDK", u"Attr_WorkDir",
           u"", u"", u"", u"");
    WString workDir = u"/work/det01/";
    // From here on the attribute works on the caller's variable: reads return its content, writes
    // change it, and ValuePtr gives its address. The attribute does not use a copy of its own.
    w.BindCell(&workDir);
    EXPECT_EQ(w.GetString(), u"/work/det01/");
    w.SetString(u"/other/");
    EXPECT_EQ(workDir, u"/other/");
    EXPECT_EQ(w.ValuePtr.Get(), &workDir);
}

TEST_F(Catalog, ChangeNoticesReachListenersAndClearEmptiesTheTable) {
    struct Listener : IEventHandler {
        std::vector<std::pair<int, CAttr *>> seen;
        void Handle(int32_t id, CEventArgs *args) override { seen.emplace_back(id, static_cast<CAttr *>(args->subject)); }
    } listener;
    // The value does change and the notifier runs, but the list is still empty, so the listener
    // must not see 1234 later.
    attrs.GetAttr(102)->SetInt(1234);  // nobody listens yet
    attrs.Event.Get().Add(&listener);
    attrs.GetAttr(102)->SetInt(4000);
    attrs.GetAttr(5002)->SetInt(2);
    // Repeats the value just stored, so only two of the three writes made while listening are
    // seen.
    attrs.GetAttr(5002)->SetInt(2);
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[0], std::make_pair(0, attrs.GetAttr(102)));
    EXPECT_EQ(listener.seen[1], std::make_pair(0, attrs.GetAttr(5002)));
    // The list holds a bare pointer to this local object, which is destroyed before the fixture.
    attrs.Event.Get().Remove(&listener);

    // Notifiers are detached while the attributes still exist; after Clear there is nothing left
    // to walk through.
    attrs.ClearChangeNotifier();
    attrs.Clear();
    EXPECT_EQ(attrs.Count(), 0);
    EXPECT_EQ(attrs.GetAttr(1), nullptr);
    // The property shows the manager's own vector, which has no slots left, not even null ones.
    EXPECT_TRUE(attrs.Attrs.Get().empty());
}

TEST_F(Catalog, ParamRangeFile) {
    const auto dir = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("range-%%%%%%");
    boost::filesystem::create_directories(dir);
    const std::string path = (dir / "ParamRange.ini").string();
    // The file does not exist yet, and a file that cannot be loaded is the case in which the
    // result is false.
    EXPECT_FALSE(attrs.LoadValueRange(StringToWString(path)));
    struct Case {
        const char *line;
        double min, max;
    } cases[] = {{"Cfg_HostPort=1000~2000", 1000, 2000},        {"cfg_hostport=1000~2000", 1000, 2000},
                 {"Cfg_HostPort =1000~2000", 0, 65535},          {"Cfg_HostPort=1000~~2000", 1000, 2000},
                 {"Cfg_HostPort=1000~2000~3000", 0, 65535},      {"Cfg_HostPort=~2000", 0, 65535},
                 {"Cfg_HostPort=", 0, 65535},                    {"Cfg_HostPort=1e3~2.5E3", 1000, 2500},
                 {"Cfg_HostPort=10~x", 0, 65535},                {"Cfg_HostPort= 10~20", 0, 65535}};
    for (const auto &c : cases) {
        // A new manager for each case: with a shared one, a refused line would show the range of
        // the case before it and not the built-in one.
        CFpdAttrManager fresh;
        fresh.Initialize();
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before it is loaded; opening it also discards the previous case.
        std::ofstream(path) << "[Attribute]\n" << c.line << "\n";
        EXPECT_TRUE(fresh.LoadValueRange(StringToWString(path))) << c.line;
        EXPECT_EQ(fresh.GetAttr(102)->min(), c.min) << c.line;
        EXPECT_EQ(fresh.GetAttr(102)->max(), c.max) << c.line;
        EXPECT_EQ(fresh.GetAttr(102)->GetInt(), 0) << c.line;  // the value is not changed
    }

    CFpdCmdManager cmds;
    cmds.Initialize();
    std::ofstream(path) << "[CmdParameter]\nCmd_ForceContinuousAcq.nFrames=1~10\nCmd_SetCaliSubset.strSubset=5~6\n";
    EXPECT_TRUE(cmds.LoadValueRange(StringToWString(path)));
    EXPECT_EQ(cmds.FindCmdParams(1007)->at(0).min, 1.0f);
    EXPECT_EQ(cmds.FindCmdParams(1007)->at(0).max, 10.0f);
    // This command has no line in the file and keeps its built-in maximum.
    EXPECT_EQ(cmds.FindCmdParams(1010)->at(0).max, 255.0f);
    EXPECT_EQ(cmds.FindCmdParams(7)->at(0).min, 1.0f);  // text parameters keep their range
    EXPECT_EQ(cmds.FindCmdParams(7)->at(0).max, 160.0f);
    // Failed EXPECT checks do not end the test, so the directory is removed in that case too.
    boost::filesystem::remove_all(dir);
}
