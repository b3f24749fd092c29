#include <gtest/gtest.h>

#include <algorithm>

#include "fpd/Utils.h"
#include "fpd/catalog/Managers.h"

using namespace fpd;

TEST(CommandTable, RowsNamesAndParameters) {
    CFpdCmdManager cmds;
    cmds.Initialize();
    const auto &t = cmds.Table();
    ASSERT_EQ(t.size(), 110u);
    EXPECT_EQ(t.begin()->first, 1);
    EXPECT_EQ(t.rbegin()->first, 10001);
    EXPECT_EQ(t.rbegin()->second.name, u"Cmd_Debug_ReadCRC");
    EXPECT_EQ(cmds.GetCmdName(1004), u"Cmd_StartAcq");
    EXPECT_EQ(cmds.GetCmdName(77), u"77");
    EXPECT_EQ(cmds.GetCmdName(9999), u"9999");
    EXPECT_EQ(cmds.GetCmdName(-5), u"-5");
    EXPECT_EQ(cmds.FindCmdParams(9999), nullptr);
    ASSERT_NE(cmds.FindCmdParams(2), nullptr);
    EXPECT_TRUE(cmds.FindCmdParams(2)->empty());

    const auto &log = *cmds.FindCmdParams(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, u"eLogLevel");
    EXPECT_EQ(log[0].enumName, u"Enm_LogLevel");
    EXPECT_EQ(log[0].hasEnum, 1);
    EXPECT_EQ(log[0].format, 2);
    EXPECT_EQ(log[0].max, 4.0f);

    const auto &stitch = *cmds.FindCmdParams(1017);
    ASSERT_EQ(stitch.size(), 5u);
    EXPECT_EQ(stitch[0].max, 2147459968.0f);
    EXPECT_EQ(stitch[4].name, u"nOffsetMode");
    EXPECT_EQ(stitch[4].min, -32768.0f);
    EXPECT_EQ(stitch[4].hasEnum, 0);

    const auto &vt = *cmds.FindCmdParams(2005);
    EXPECT_EQ(vt[0].kind, 1);  // a data block
    EXPECT_EQ(vt[0].valueType, 0);
    const auto &fw = *cmds.FindCmdParams(2008);
    EXPECT_EQ(fw[1].valueType, 2);
    EXPECT_EQ(fw[1].format, 3);
    EXPECT_EQ(cmds.FindCmdParams(4006)->at(0).max, 2147483648.0f);
    int params = 0;
    for (const auto &kv : t) params += static_cast<int>(kv.second.params.size());
    EXPECT_EQ(params, 65);
}

TEST(EnumTable, TypesItemsAndChecks) {
    CFpdEnumManager e;
    e.Initialize();
    EXPECT_EQ(e.Table().size(), 47u);
    EXPECT_EQ(e.GetItems(u"Enm_ImageTag")->size(), 55u);
    EXPECT_EQ(e.GetItems(u"Enm_ProdType")->size(), 80u);
    const struct {
        int32_t value;
        const char16_t *name, *text;
    } tags[] = {
        {32790, u"Enm_ImageTag_LagPositionNG", u"\"Extern tag: Exposure time not good for lag calibration template image\""},
        {32791, u"Enm_ImageTag_TalvikProductNO", u"\"Extern tag: Talvik detector product number\""},
        {32793, u"Enm_ImageTag_ImageID", u"\"Extern tag:\""},
    };
    for (const auto &t : tags) {
        WString name;
        ASSERT_TRUE(e.GetItemName(u"Enm_ImageTag", t.value, name)) << t.value;
        EXPECT_EQ(name, t.name);
        const auto &items = *e.GetItems(u"Enm_ImageTag");
        auto it = std::find_if(items.begin(), items.end(), [&](const auto &i) { return i.value == t.value; });
        ASSERT_NE(it, items.end());
        EXPECT_EQ(it->text, t.text);
    }
    WString out = u"keep";
    EXPECT_TRUE(e.GetItemName(u"Enm_DetectorState", 2, out));
    EXPECT_EQ(out, u"Enm_State_Busy");
    EXPECT_FALSE(e.GetItemName(u"Enm_DetectorState", 4, out));
    EXPECT_FALSE(e.GetItemName(u"Enm_Nothing", 0, out));
    EXPECT_TRUE(e.GetItemName(u"Enm_EventLevel", 3, out));
    EXPECT_EQ(out, u"Enm_EventLevel_Notify");
    const auto &sw = *e.GetItems(u"Enm_Switch");
    ASSERT_EQ(sw.size(), 2u);
    EXPECT_EQ(sw[0].name, u"Enm_Off");
    EXPECT_EQ(sw[1].name, u"Enm_On");
    EXPECT_EQ(sw[1].text, u"\"\"");
    EXPECT_EQ(e.GetItems(u"Enm_Binning")->back().value, 129);
    EXPECT_EQ(e.GetItems(u"Enm_Binning")->at(0).text, u"\"No binning\"");
    EXPECT_EQ((*e.GetItems(u"Enm_Authority"))[3].value, 8192);
    EXPECT_EQ(e.GetItems(u"Enm_Wifi_CountryCode")->back().value, 65535);
    EXPECT_TRUE(e.IsValidValue(u"Enm_Binning", 129, 0, 255));
    EXPECT_FALSE(e.IsValidValue(u"Enm_Binning", 129, 0, 3));
    EXPECT_FALSE(e.IsValidValue(u"Enm_Binning", 4, 0, 255));
    EXPECT_FALSE(e.IsValidValue(u"Enm_CorrectOption", 5, 0, 1e9));
    EXPECT_TRUE(e.IsValidValue(u"Enm_CorrectOption", 4, 0, 1e9));
    EXPECT_FALSE(e.IsValidValue(u"Enm_FW_DeviceType", 5, 0, 255));
    EXPECT_FALSE(e.IsValidValue(u"Enm_LogLevel", 5, 0, 4));
    EXPECT_TRUE(e.IsValidValue(u"Enm_LogLevel", 4, 0, 4));
}

TEST(ErrorTable, CodesTextsAndRemedies) {
    CFpdErrorManager errors;
    errors.Initialize();
    const auto &t = errors.Table();
    ASSERT_EQ(t.size(), 118u);
    int ranges[4] = {0, 0, 0, 0};
    for (const auto &kv : t) {
        const int c = kv.first;
        ++ranges[c <= 46 ? 0 : c < 2000 ? 1 : c < 3000 ? 2 : 3];
        EXPECT_EQ(kv.second.remedy != u"\"\"", c == 39 || c == 40 || c == 41) << c;
        EXPECT_EQ(kv.second.description.front(), u'"');
        EXPECT_EQ(kv.second.description.back(), u'"');
    }
    EXPECT_EQ(ranges[0], 47);
    EXPECT_EQ(ranges[1], 54);
    EXPECT_EQ(ranges[2], 7);
    EXPECT_EQ(ranges[3], 10);
    EXPECT_EQ(errors.Find(0)->description, u"\"OK\"");
    EXPECT_EQ(errors.Find(20)->description, u"\"Invalid param value\"");
    EXPECT_EQ(errors.Find(11)->description, u"\"Open file failed, may be file not exist or file access deined\"");
    EXPECT_EQ(errors.Find(41)->remedy, u"\"Power off|on the detector and re-connect it\"");
    EXPECT_EQ(errors.Find(3010)->description,
              u"\"Image not fit for template generation because of partial exposure\"");
    for (int missing : {47, 1030, 2008, -1}) EXPECT_EQ(errors.Find(missing), nullptr) << missing;
}

TEST(ProductTable, RowsAndImageSizes) {
    CFpdProdManager p;
    p.Initialize();
    const auto &t = p.Table();
    ASSERT_EQ(t.size(), 80u);
    EXPECT_EQ(t.begin()->first, 1);
    EXPECT_EQ(t.rbegin()->first, 171);
    const FpdProductInfo *p11 = p.Find(11);
    ASSERT_NE(p11, nullptr);
    EXPECT_EQ(p11->fullWidth, 2816);
    EXPECT_EQ(p11->fullHeight, 3528);
    EXPECT_EQ(p11->bitDepth, 14);
    EXPECT_EQ(p11->bytesPerPacket, 704);
    EXPECT_EQ(p11->totalPackets, 28224);
    EXPECT_EQ(p11->gateEdge, 564);
    for (int n : {2, 100, 200}) EXPECT_EQ(p.Find(n), nullptr) << n;
    const FpdProductInfo *p61 = p.Find(61);
    EXPECT_EQ(p61->dummyTop, 48);
    EXPECT_EQ(p61->dummyBottom, 0);
    EXPECT_EQ(p.Find(171)->driveMode, 2);
    EXPECT_EQ(p.Find(12)->zoomModes.size(), 14u);
    EXPECT_TRUE(p.Find(47)->zoomModes.empty());
    EXPECT_EQ(p.Find(64)->binningModes, (std::set<int32_t>{0, 1, 129}));
    EXPECT_EQ(p.Find(32)->key + u"X", u"Prd_" + p.Find(32)->model);
    EXPECT_EQ(p.Find(1)->key, u"Prd_" + p.Find(1)->model);

    int w = 0, h = 0;
    EXPECT_TRUE(p.ImageSize(12, 0, 6, w, h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    EXPECT_FALSE(p.ImageSize(12, 2, 6, w, h));
    EXPECT_TRUE(p.ImageSize(12, 1, 0, w, h));
    EXPECT_EQ(w, 512);
    EXPECT_FALSE(p.ImageSize(48, 0, 9, w, h));
    EXPECT_FALSE(p.ImageSize(64, 129, 0, w, h));
    EXPECT_FALSE(p.ImageSize(47, 0, 0, w, h));
    EXPECT_FALSE(p.ImageSize(2, 0, 0, w, h));

    // The product enum names the same 80 products.
    CFpdEnumManager e;
    e.Initialize();
    for (const auto &item : *e.GetItems(u"Enm_ProdType")) {
        const FpdProductInfo *info = p.Find(item.value);
        ASSERT_NE(info, nullptr) << item.value;
        EXPECT_EQ(item.name, u"Enm_Prd_" + info->model);
        EXPECT_EQ(item.text, u"\"" + info->model + u"\"");
    }
}
