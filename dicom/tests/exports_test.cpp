#include "DicomTestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// The six exports are visible under their plain names, and nothing else of ours leaks out.
TEST(BridgeExports, DynamicSymbolTableShowsTheSixPlainNames)
{
    QString out;
    ASSERT_EQ(dicomtest::run("nm", {"-D", "--defined-only", BRIXDCM_LIBRARY_FILE}, &out), 0) << out.toStdString();
    for (const char *name : {"generateDICOM", "generateDICOMBytes", "readDICOM", "numberOfFrames", "establishConnection", "getPacsWorklist"})
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral(" T %1$").arg(name),
                                                    QRegularExpression::MultilineOption)))
            << name << "\n"
            << out.toStdString();
    const QStringList ours = out.split('\n').filter(QRegularExpression(" [TWDBR] "));
    EXPECT_EQ(ours.size(), 6) << out.toStdString();
}
