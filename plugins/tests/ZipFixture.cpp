/*
 * Packs a list of entries into a new zip archive for the tests, replacing a file already at that
 * path.
 */
#include "ZipFixture.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <zip.h>

void writeZip(const QString &path, const std::vector<ZipItem> &items)
{
    QDir().mkpath(QFileInfo(path).path());
    int error = 0;
    zip_t *archive = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipItem &item : items) {
        const QByteArray name = item.name.toUtf8();
        zip_int64_t index;
        if (item.name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer only in zip_close and then frees it with free() because of
            // the final 1, so it must be a malloc copy. The extra byte keeps the request above
            // zero for empty content.
            void *copy = malloc(size_t(item.content.size()) + 1);
            memcpy(copy, item.content.constData(), size_t(item.content.size()));
            zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(item.content.size()), 1);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(index, 0) << name.constData() << ": " << zip_strerror(archive);
        // The upper 16 bits hold the Unix file mode: 0755 becomes 0100755, stored as 0x81ED0000.
        if (item.mode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0100000u | item.mode) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}
