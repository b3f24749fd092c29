#include "rq/Nimbre.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using Frame = std::vector<std::int32_t>;

namespace {

struct Nimbre : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/nimbreXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeRaw(const std::string &name, const Frame &f)
    {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(f.data()), long(f.size() * 4));
    }
    std::vector<unsigned char> read(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int generate(int w, int h)
    {
        const std::string d = dir.string();
        const std::u16string folder(d.begin(), d.end());
        const std::string t = (dir / "cor.dat").string();
        const std::u16string tpl(t.begin(), t.end());
        return GenCorrectionFile(folder.c_str(), tpl.c_str(), w, h, 18, nullptr, 1);
    }
};

}  // namespace

TEST_F(Nimbre, TemplateAveragesFramesAndFlatFieldUsesIt)
{
    writeRaw("raw1.raw", {100, 200, 300, 400});
    writeRaw("raw2.raw", {300, 200, 100, 400});
    writeRaw("notes.txt", {1});
    ASSERT_EQ(generate(2, 2), 0);
    auto t = read(dir / "cor.dat");
    ASSERT_EQ(t.size(), 16u + 16u);
    EXPECT_EQ(std::string(t.begin(), t.begin() + 4), "NMBT");
    const std::int32_t *v = reinterpret_cast<const std::int32_t *>(t.data() + 4);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 250);  // mean of 200, 200, 200, 400
    EXPECT_EQ((Frame(v + 3, v + 7)), (Frame{200, 200, 200, 400}));

    const Frame in = {200, 100, 400, 400};
    Frame out(4, -1);
    ASSERT_EQ(DataCorrect(in.data(), 2, 2, 18, 4, 0, t.data(), int(t.size()), nullptr, out.data(), 2, 2), 0);
    EXPECT_EQ(out, (Frame{250, 125, 500, 250}));
    // A template of another size is refused.
    EXPECT_NE(DataCorrect(in.data(), 1, 4, 18, 4, 0, t.data(), int(t.size()), nullptr, out.data(), 1, 4), 0);
    EXPECT_NE(DataCorrect(in.data(), 2, 2, 18, 4, 0, t.data(), int(t.size()) - 1, nullptr, out.data(), 2, 2), 0);
}

TEST_F(Nimbre, GenerationFailsWithoutFramesOrWithMixedSizes)
{
    EXPECT_NE(generate(2, 2), 0);
    writeRaw("a.raw", {1, 2, 3, 4});
    writeRaw("b.raw", {1, 2, 3});
    EXPECT_NE(generate(2, 2), 0);
    EXPECT_FALSE(fs::exists(dir / "cor.dat"));
}

TEST_F(Nimbre, ProcessingMethods)
{
    const Frame in = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Frame out(9, 0);
    EXPECT_EQ(Alg_ImagePreProcess(in.data(), 3, 3, 16, 1, nullptr, 0, 0, nullptr, out.data(), nullptr, nullptr,
                                  nullptr, nullptr),
              0);
    EXPECT_EQ(out, in);
    EXPECT_NE(Alg_ImagePreProcess(in.data(), 3, 3, 16, 1, nullptr, 0, 99, nullptr, out.data(), nullptr, nullptr,
                                  nullptr, nullptr),
              0);

    Frame f = in;
    ASSERT_EQ(Alg_ImagePostProcess(f.data(), 3, 3, 8, 1, nullptr), 0);
    EXPECT_EQ(f.front(), 0);
    EXPECT_EQ(f.back(), 255);
    f = {10, 10, 10, 10, 50, 10, 10, 10, 10};
    ASSERT_EQ(Alg_ImagePostProcess(f.data(), 3, 3, 16, 2, nullptr), 0);
    EXPECT_EQ(f[4], 5 * 50 - 40);
    EXPECT_EQ(f[0], 10);
    for (int method : {100, 250})
        EXPECT_NE(Alg_ImagePostProcess(f.data(), 3, 3, 16, method, nullptr), 0) << method;
}

TEST_F(Nimbre, EncodeKeepsLow16BitsAndMarksByte3)
{
    Frame f = {0x1234, 0x7FFFF, 0};
    EncodeData(f.data(), 3, 1, 18);
    EXPECT_EQ(f, (Frame{0x5A001234, 0x5A00FFFF, 0x5A000000}));
}
