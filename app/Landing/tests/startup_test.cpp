#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Global/Global.h"
#include "Main/StartUp.h"

namespace {

struct RootGuard {
    QTemporaryDir dir;
    RootGuard() { Global::setDataRoot(dir.path()); }
    ~RootGuard() { Global::setDataRoot(QString()); }
    void patdata(const QByteArray &content)
    {
        QFile f(dir.path() + "/patdata.txt");
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
};

}  // namespace

TEST(StartUp, HandOverMessageForEachKindOfCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        QByteArray patdata;  // written when not null
        QString message;
    } cases[] = {
        {{"Quillon"}, {}, "raise_window_noop"},
        {{"Quillon", "link"}, "Doe.John", "1@Doe.John"},
        {{"Quillon", "LiNk"}, QByteArray::fromStdString("Müller.Anna.19800102"), QString::fromUtf8("1@Müller.Anna.19800102")},
        {{"Quillon", "link"}, "nodots", "raise_window_noop"},
        {{"Quillon", "link"}, {}, "raise_window_noop"},  // no hand-over file
        {{"Quillon", "link", "Doe.John.19800102"}, "File.Ignored", "1@Doe.John.19800102"},
        {{"Quillon", "P7.Doe.19800102.M"}, {}, "2@P7.Doe.19800102.M"},
        {{"Quillon", "P7"}, {}, "raise_window_noop"},
    };
    for (const Case &c : cases) {
        QFile::remove(root.dir.path() + "/patdata.txt");
        if (!c.patdata.isNull())
            root.patdata(c.patdata);
        EXPECT_EQ(StartUp::handOverMessage(c.args), c.message) << c.args.join(' ').toStdString();
    }
}

TEST(StartUp, FirstPatientQueryFieldsFromTheCommandLine)
{
    RootGuard root;
    struct Case {
        QStringList args;
        int mode;
        QString first, last, id, sex, birthday;
    } cases[] = {
        {{"Q", "link", "Doe.John"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.00010101"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "link", "Doe.John.19800102"}, 1, "John", "Doe", "", "0", "1980-01-02"},
        {{"Q", "link", "Doe.John.1980"}, 1, "John", "Doe", "", "0", ""},
        {{"Q", "P1.Doe.1980-01-02.M"}, 2, "", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.1980-01-02.F"}, 2, "", "Doe", "P1", "1", "1980-01-02"},
        {{"Q", "P1.Doe.John.1980-01-02.M"}, 2, "John", "Doe", "P1", "0", "1980-01-02"},
        {{"Q", "P1.Doe.John"}, 2, "John", "Doe", "P1", "0", ""},
        // A birthday that is no date: a plain start.
        {{"Q", "link", "Doe.John.abcdefgh"}, 0, "", "", "", "0", ""},
        {{"Q", "P1.Doe.abcd-ef-gh.M"}, 0, "", "", "", "0", ""},
        {{"Q"}, 0, "", "", "", "0", ""},
    };
    for (const Case &c : cases) {
        const StartUp::PatientQuery q = StartUp::patientQuery(c.args);
        const std::string label = c.args.join(' ').toStdString();
        EXPECT_EQ(q.mode, c.mode) << label;
        EXPECT_EQ(q.firstName, c.first) << label;
        EXPECT_EQ(q.lastName, c.last) << label;
        EXPECT_EQ(q.patientId, c.id) << label;
        EXPECT_EQ(q.sex, c.sex) << label;
        EXPECT_EQ(q.birthday, c.birthday) << label;
        EXPECT_TRUE(q.accessionNumber.isEmpty());
    }
}

TEST(StartUp, DataRootIsTheProgramFolderWhateverTheCurrentFolder)
{
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QDir::tempPath());
    EXPECT_EQ(StartUp::getExePath("/opt/Kelvar Medic/Kelvar Medic"), "/opt/Kelvar Medic");
    EXPECT_EQ(StartUp::getExePath("/opt/quillon/Quillon"), "/opt/quillon");
    QDir::setCurrent(saved);
}

TEST(StartUp, OneTableOfEditionProgramNames)
{
    EXPECT_EQ(StartUp::editionProgramName("2"), "Moxen");
    EXPECT_EQ(StartUp::editionProgramName("3"), "Kelvar Medic");
    EXPECT_EQ(StartUp::editionProgramName("4"), "Plorex");
    for (const char *e : {"0", "1", "", "9"})
        EXPECT_EQ(StartUp::editionProgramName(e), "Quillon") << e;
}
