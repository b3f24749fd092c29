// The kit's parsing of server answers and of its checkpoint record.
#include <objectstorekit/ObjectStoreKit.h>

#include <gtest/gtest.h>

namespace detail = ObjectStoreKit::detail;

// The last byte of a range is inclusive, so it must lie below the size: 0-10 of 10 is refused, and
// so is 5-4, which ends before it starts. Spaces around the text are accepted. A star in place of
// the range, another unit and a size too big for 64 bits are refused.
TEST(ObjectStoreKitParsing, ContentRange)
{
    const struct {
        const char *text;
        bool ok;
        std::uint64_t first, last, size;
    } cases[] = {
        {"bytes 0-819199/4097234", true, 0, 819199, 4097234},
        {" bytes 819200-1638399/1638400 ", true, 819200, 1638399, 1638400},
        {"bytes 5-4/10", false, 0, 0, 0},
        {"bytes 0-10/10", false, 0, 0, 0},
        {"bytes */10", false, 0, 0, 0},
        {"bytes -1-5/10", false, 0, 0, 0},
        {"items 0-1/10", false, 0, 0, 0},
        {"bytes 0-1/99999999999999999999999", false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        std::uint64_t first = 0, last = 0, size = 0;
        EXPECT_EQ(detail::parseContentRange(c.text, first, last, size), c.ok) << c.text;
        // The numbers count only after a success; what a refused text leaves in them is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(ObjectStoreKitParsing, ErrorXml)
{
    ObjectStoreKit::Error error;
    ASSERT_TRUE(detail::parseErrorXml("<?xml version=\"1.0\"?>\n<Error><Code>NoSuchKey</Code><Message>Key &lt;a&gt; "
                                      "&amp; more</Message><RequestId>SIM00000001</RequestId></Error>",
                                      error));
    EXPECT_EQ(error.Code(), "NoSuchKey");
    EXPECT_EQ(error.Message(), "Key <a> & more");
    EXPECT_EQ(error.RequestId(), "SIM00000001");
    // A usable answer needs a closed, non-empty Code inside an Error element. Each row breaks one
    // part of that: no text, no Code, an empty Code, a cut-off Code, and a Code with no Error
    // around it.
    for (const char *bad : {"", "<Error><Message>x</Message></Error>", "<Error><Code></Code></Error>",
                            "<Error><Code>Open", "<Code>NoError</Code>"})
        EXPECT_FALSE(detail::parseErrorXml(bad, error)) << bad;
}

TEST(ObjectStoreKitParsing, HeaderLines)
{
    // Names are stored in lower case, so lookups need not care how the server writes them. The
    // space after the colon is dropped, the quotes of the ETag stay, and the status line and the
    // line without a name add nothing.
    std::map<std::string, std::string> headers;
    detail::parseHeaderLine("HTTP/1.1 206 Partial Content\r\n", headers);
    detail::parseHeaderLine("ETag: \"1a-2b\"\r\n", headers);
    detail::parseHeaderLine("Content-Range:bytes 0-1/2\r\n", headers);
    detail::parseHeaderLine(": no name\r\n", headers);
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"etag", "\"1a-2b\""}, {"content-range", "bytes 0-1/2"}}));
}

TEST(ObjectStoreKitParsing, CheckpointRoundTripAndDamagedRecords)
{
    // The size is three parts of 819200 bytes: parts 0 and 2 are complete and part 1 stopped after
    // 400000 bytes.
    detail::Checkpoint written;
    written.size = 2457600;
    written.etag = "\"258000-17a\"";
    written.partSize = 819200;
    written.done = {{0, true}, {2, true}};
    written.partial = {{1, 400000}};
    detail::Checkpoint read;
    ASSERT_TRUE(detail::parseCheckpoint(detail::writeCheckpoint(written), read));
    EXPECT_EQ(read.size, written.size);
    EXPECT_EQ(read.etag, written.etag);
    EXPECT_EQ(read.partSize, written.partSize);
    EXPECT_EQ(read.done, written.done);
    EXPECT_EQ(read.partial, written.partial);
    // A record of a kit that kept no partial parts.
    ASSERT_TRUE(detail::parseCheckpoint("size 10\netag x\npart 4\ndone 1\n", read));
    // The record still holds part 1 from the round trip above, so the parse has to replace the old
    // entries, not add to them.
    EXPECT_TRUE(read.partial.empty());

    // Size 10 with parts of 4 gives parts 0 and 1 of 4 bytes and part 2 of 2 bytes. Part 3
    // therefore does not exist, and 0:4 and 2:2 are refused because a partial part must be shorter
    // than its whole. A part cannot be both done and partial, and a partial part holds at least
    // one byte.
    for (const char *bad : {"", "size 10\netag x\npart 4\n", "size 10\netag x\npart 0\ndone \n",
                            "size 10\netag x\npart 4\ndone 3\n", "size 10\netag x\npart 4\ndone 1,a\n",
                            "size -1\netag x\npart 4\ndone \n", "size 10\netag x\npart 4\ndone \nextra 1\n",
                            "size 10\netag x\npart 4\ndone \npartial 0:4\n", "size 10\netag x\npart 4\ndone \npartial 2:2\n",
                            "size 10\netag x\npart 4\ndone 1\npartial 1:2\n", "size 10\netag x\npart 4\ndone \npartial 3:1\n",
                            "size 10\netag x\npart 4\ndone \npartial 0:0\n", "size 10\netag x\npart 4\ndone \npartial 0\n"})
        EXPECT_FALSE(detail::parseCheckpoint(bad, read)) << bad;
}
