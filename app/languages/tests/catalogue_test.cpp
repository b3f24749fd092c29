// The translation catalogues against the texts their programs' sources use (as lupdate finds them
// through refresh.sh --extract): every such text has a finished, non-empty Chinese translation that
// keeps the placeholders, the accelerator and the markup of its source, and the built catalogue
// gives that translation. In the English catalogues every text whose source is Chinese has its
// English.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace {

// One entry of a .ts file. It serves both for a text the sources use, where the translation does
// not matter, and for an entry of the committed catalogue.
struct Message {
    QString context, source, comment;
    QString type;               // "", "unfinished", "vanished" or "obsolete"
    QStringList translations;   // one, or one per plural form
    bool numerus = false;
};

// A text is identified by context, source and comment together. The zero character between them
// keeps "ab" + "c" apart from "a" + "bc", and it cannot occur in the parts, since XML does not
// allow it.
QString key(const Message &m) { return m.context + QChar(0) + m.source + QChar(0) + m.comment; }

// The messages of a .ts file, in file order.
QVector<Message> readCatalogue(const QString &path, QString *error)
{
    // The error is written on failure and otherwise left alone, so the caller must hand in an
    // empty string. After an XML error the messages read so far are still returned, and the caller
    // has to look at the error first.
    QVector<Message> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + path;
        return out;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            // A message is complete at its end tag, when its child elements have been read. Their
            // own end tags do not turn up here, because readElementText reads past them.
            if (xml.isEndElement() && xml.name() == QLatin1String("message"))
                out.append(m);
            continue;
        }
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starts from an empty message, so that a comment or translations of the one before
            // cannot carry over. The context comes from the name element, which stands before the
            // messages of its context.
            m = Message();
            m.context = context;
            m.numerus = xml.attributes().value("numerus") == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            m.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            m.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            m.type = xml.attributes().value("type").toString();
            // A plural message keeps its texts in numerusform elements inside this one. Reading
            // the text here would meet those child elements and end in an error, so they are left
            // to the branch below.
            if (!m.numerus)
                m.translations << xml.readElementText();
        } else if (name == QLatin1String("numerusform")) {
            m.translations << xml.readElementText();
        }
    }
    if (xml.hasError())
        *error = path + ": " + xml.errorString();
    return out;
}

QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2}|n)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorted, because a translation may change the order: "%2 ... %1" equals "%1 ... %2". A
    // placeholder used twice is listed twice and must also appear twice in the translation.
    std::sort(found.begin(), found.end());
    return found;
}

// A keyboard accelerator: "&" before a character; not "&&", not an entity such as "&lt;", and not
// the "&" that joins two words as in "IP&Port".
bool hasAccelerator(const QString &text)
{
    static const QRegularExpression entity(QStringLiteral("&(#?[A-Za-z0-9]+);"));
    QString plain = text;
    // Entities go first and doubled signs next, so that neither is taken for an accelerator:
    // "&lt;none&gt;" leaves "none".
    plain.remove(entity).replace(QLatin1String("&&"), QString());
    for (int at = plain.indexOf('&'); at >= 0; at = plain.indexOf('&', at + 1)) {
        if (at + 1 >= plain.size() || plain.at(at + 1).isSpace())
            continue;
        // A letter before and a capital after mean two joined words, as in "IP&Port". "E&xit" has
        // a small letter after the sign and "打开(&O)" a bracket before it, so both count as
        // accelerators.
        const bool joinsWords = at > 0 && plain.at(at - 1).isLetter() && plain.at(at + 1).isUpper();
        if (!joinsWords)
            return true;
    }
    return false;
}

// Why the markup of a text is broken, or "" when its tags nest and close properly.
QString markupFault(const QString &text)
{
    // The three groups are the slash of a closing tag, the name, and the slash of a tag that
    // closes itself. The sign in "network error -> " matches nothing, since a tag needs "<" and a
    // letter.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)[^<>]*?(/?)>"));
    static const QStringList empty{"br", "hr", "img", "meta"};
    QStringList open;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString name = match.captured(2).toLower();
        if (!match.captured(3).isEmpty() || (match.captured(1).isEmpty() && empty.contains(name)))
            continue;
        if (match.captured(1).isEmpty()) {
            // Open tags form a stack, and a closing tag must match the last one. For
            // "<b>政策<p>正文</p>" the closing p removes p, b remains, and the answer is that b was
            // left open.
            open << name;
        } else if (open.isEmpty() || open.takeLast() != name) {
            return "</" + name + "> closes nothing open";
        }
    }
    return open.isEmpty() ? QString() : "<" + open.join("> <") + "> left open";
}

bool looksLikeMarkup(const QString &text)
{
    // Asked of the source to decide whether its translation is checked for markup at all. The name
    // must be followed by a space, a slash or ">".
    return text.contains(QRegularExpression(QStringLiteral("<[A-Za-z][A-Za-z0-9]*[ />]")));
}

// Covers the block of the common Chinese characters. Punctuation such as "，" lies outside it and
// does not count.
bool hasChinese(const QString &text) { return text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))); }

// What is wrong with the translation of a used text, or "" when it is fine.
QString translationFault(const Message &used, const Message *entry)
{
    // Gives the first fault it finds. The order matters: a missing entry must be ruled out before
    // anything is read from it, and an entry without translations would otherwise pass the loop
    // below unchecked.
    if (!entry)
        return "not in the catalogue";
    if (!entry->type.isEmpty())
        return "marked " + entry->type;
    if (entry->translations.isEmpty() ||
        std::any_of(entry->translations.begin(), entry->translations.end(), [](const QString &t) { return t.isEmpty(); }))
        return "empty translation";
    // Each plural form is checked by itself against the same source, so one bad form is enough for
    // a fault.
    for (const QString &t : entry->translations) {
        if (placeholders(t) != placeholders(used.source))
            return "placeholders " + placeholders(used.source).join(' ') + " became " + placeholders(t).join(' ');
        // Works in one direction: losing an accelerator is a fault, gaining one is not.
        if (hasAccelerator(used.source) && !hasAccelerator(t))
            return "the accelerator is lost";
        if (looksLikeMarkup(used.source)) {
            const QString fault = markupFault(t);
            if (!fault.isEmpty())
                return "markup: " + fault;
        }
    }
    return QString();
}

struct Catalogue {
    const char *file;   // in the source tree
    const char *built;  // below the program folder
};

// GoogleTest prints the parameter of a failed case with this; without it the raw bytes of the
// struct would be shown.
std::ostream &operator<<(std::ostream &os, const Catalogue &c) { return os << c.file; }

// The extraction runs once for each suite derived from this class, and its cases share the result
// through the static members. The suites run one after the other, so each can use the same members
// after the one before has cleared them.
class Catalogues : public ::testing::TestWithParam<Catalogue>
{
protected:
    // The texts the sources use, one extraction for every case of the program.
    static void SetUpTestSuite()
    {
        extracted = std::make_unique<QTemporaryDir>();
        QProcess refresh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUPDATE", QUILLON_LUPDATE);
        refresh.setProcessEnvironment(env);
        refresh.setProcessChannelMode(QProcess::MergedChannels);
        refresh.start("/bin/sh", {QStringLiteral(QUILLON_TEST_SOURCE_DIR "/app/languages/refresh.sh"), "--extract",
                                  extracted->path()});
        // The script has two minutes. A timeout, a crash and an exit code other than 0 all count
        // as failure.
        const bool ran = refresh.waitForFinished(120000) && refresh.exitStatus() == QProcess::NormalExit;
        extractOutput = QString::fromLocal8Bit(refresh.readAll());
        // The result is only noted here. SetUp asserts it before each case, so a failed extraction
        // fails every case and shows the script's output.
        extractOk = ran && refresh.exitCode() == 0;
    }
    static void TearDownTestSuite() { extracted.reset(); }

    void SetUp() override { ASSERT_TRUE(extractOk) << extractOutput.toStdString(); }

    // The extraction writes its files under the names of the committed ones, so the last part of
    // the path finds the matching file.
    static QString fileName(const char *path) { return QString(path).section('/', -1); }

    // The used texts and the committed catalogue, by key.
    void load(QVector<Message> &used, QHash<QString, Message> &committed)
    {
        // An assertion in this function leaves this function alone, so each caller must ask
        // HasFatalFailure before it uses the lists. An empty list of used texts is an error too:
        // the tests would otherwise pass without having checked anything.
        QString error;
        used = readCatalogue(extracted->path() + "/" + fileName(GetParam().file), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(used.isEmpty()) << "the sources of " << GetParam().file << " use no text";
        const QVector<Message> entries = readCatalogue(QStringLiteral(QUILLON_TEST_SOURCE_DIR "/") + GetParam().file, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        for (const Message &m : entries)
            committed.insert(key(m), m);
    }

    static std::unique_ptr<QTemporaryDir> extracted;
    static bool extractOk;
    static QString extractOutput;
};
std::unique_ptr<QTemporaryDir> Catalogues::extracted;
bool Catalogues::extractOk = false;
QString Catalogues::extractOutput;

// Two classes without content of their own, so that each language has its own tests and its own
// list of catalogues.
class ChineseCatalogue : public Catalogues {};
class EnglishCatalogue : public Catalogues {};

std::string report(const QStringList &faults)
{
    // The faults go in last. They quote texts that may hold "%1" or "%2" themselves, and a later
    // arg would replace those.
    return QString("%1 text(s); fill them in after app/languages/refresh.sh:\n%2")
        .arg(faults.size())
        .arg(faults.join('\n'))
        .toStdString();
}

TEST_P(ChineseCatalogue, EveryUsedTextHasItsChinese)
{
    QVector<Message> used;
    QHash<QString, Message> committed;
    load(used, committed);
    ASSERT_FALSE(HasFatalFailure());
    QStringList faults;
    for (const Message &m : used) {
        const auto it = committed.constFind(key(m));
        // A text without an entry is passed on as a null pointer, which translationFault reports
        // as missing from the catalogue.
        const QString fault = translationFault(m, it == committed.constEnd() ? nullptr : &*it);
        if (!fault.isEmpty())
            faults << m.context + " \"" + m.source.left(80) + "\": " + fault;
    }
    EXPECT_TRUE(faults.isEmpty()) << report(faults);
}

// The program loads the built catalogue: it must give the committed Chinese for every used text.
TEST_P(ChineseCatalogue, BuiltCatalogueGivesTheChinese)
{
    QVector<Message> used;
    QHash<QString, Message> committed;
    load(used, committed);
    ASSERT_FALSE(HasFatalFailure());
    QTranslator translator;
    // The built catalogue is found through the environment, so QUILLON_BIN_DIR must be set for
    // this case to load it.
    const QString built = qEnvironmentVariable("QUILLON_BIN_DIR") + "/" + GetParam().built;
    ASSERT_TRUE(translator.load(built)) << built.toStdString();
    QStringList faults;
    for (const Message &m : used) {
        const auto it = committed.constFind(key(m));
        if (it == committed.constEnd() || !translationFault(m, &*it).isEmpty())
            continue;  // reported by the case above
        // The three byte arrays are kept in variables because translate gets mere pointers into
        // them.
        const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8(), comment = m.comment.toUtf8();
        // An empty comment is passed as no comment. For a plural text the number 1 is given;
        // Chinese has a single plural form, so the first translation is the one expected. The
        // translator itself leaves "%n" in place, so the texts can be compared as they are.
        const QString given = translator.translate(context.constData(), source.constData(),
                                                   m.comment.isEmpty() ? nullptr : comment.constData(), m.numerus ? 1 : -1);
        if (given != it->translations.first())
            faults << m.context + " \"" + m.source.left(80) + "\": the built catalogue gives \"" + given.left(80) + "\"";
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// A case's name: the catalogue's file name without its folder, suffix and underscores.
static std::string catalogueName(const ::testing::TestParamInfo<Catalogue> &i)
{
    // GoogleTest allows no dots or slashes in the name of a case. "app/languages/Translate_CH.ts"
    // becomes "TranslateCH", and the names within one list must differ.
    return QString(i.param.file).section('/', -1).section('.', 0, 0).remove('_').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ChineseCatalogue,
                         ::testing::Values(Catalogue{"app/languages/Translate_CH.ts", "languages/Translate_CH.qm"},
                                           Catalogue{"plugins/updater/translations/Updater_zh_CN.ts",
                                                     "QuillonPlugin/plugins/Updater/Updater_zh_CN.qm"},
                                           Catalogue{"tools/ossdownload/translations/FetchMessages_zh_CN.ts",
                                                     "translations/FetchMessages_zh_CN.qm"}),
                         catalogueName);

// A text whose source is Chinese needs its English: English without Chinese characters.
TEST_P(EnglishCatalogue, ChineseSourcesHaveTheirEnglish)
{
    QVector<Message> used;
    QHash<QString, Message> committed;
    load(used, committed);
    ASSERT_FALSE(HasFatalFailure());
    QStringList faults;
    for (const Message &m : used) {
        // A source without Chinese characters needs no entry here, as it can be shown as it
        // stands.
        if (!hasChinese(m.source))
            continue;
        const auto it = committed.constFind(key(m));
        QString fault = translationFault(m, it == committed.constEnd() ? nullptr : &*it);
        // The entry may be read only because no fault was found: for a missing one
        // translationFault has already given a text, and the iterator would point at the end.
        if (fault.isEmpty() && hasChinese(it->translations.join(QString())))
            fault = "the English still holds Chinese";
        if (!fault.isEmpty())
            faults << m.context + " \"" + m.source.left(80) + "\": " + fault;
    }
    EXPECT_TRUE(faults.isEmpty()) << report(faults);
}

INSTANTIATE_TEST_SUITE_P(Programs, EnglishCatalogue,
                         ::testing::Values(Catalogue{"app/languages/Translate_EN.ts", "languages/Translate_EN.qm"},
                                           Catalogue{"plugins/updater/translations/Updater_en_US.ts",
                                                     "QuillonPlugin/plugins/Updater/Updater_en_US.qm"},
                                           Catalogue{"tools/ossdownload/translations/FetchMessages_en_US.ts",
                                                     "translations/FetchMessages_en_US.qm"}),
                         catalogueName);

// The checks on single translations, on the faults they are there to catch.
TEST(TranslationFault, CatchesWhatBreaksAShownText)
{
    // Each row differs from a good translation in one point at most, so a wrong result names the
    // rule that failed. "&Open" as "打开(&O)" is fine and as "打开" is not, while "IP&Port" has no
    // accelerator to lose.
    const struct {
        const char *source, *translation, *type;
        bool fine;
    } cases[] = {
        {"Page %1 of %2 done", "已完成第%1页，共%2页", "", true},
        {"Page %1 of %2 done", "已完成第%2页，共%1页", "", true},  // order may change
        {"Page %1 of %2 done", "已完成第%1页", "", false},
        {"Delete", "", "", false},
        {"Delete", "删除", "unfinished", false},
        {"Delete", "删除", "vanished", false},
        {"&Open", "打开(&O)", "", true},
        {"&Open", "打开", "", false},
        {"E&xit", "退出", "", false},
        {"Modify IP&Port", "修改IP和端口", "", true},
        {"Tom && Jerry", "汤姆和杰瑞", "", true},
        {"&lt;none&gt;", "无", "", true},
        {"<b>Policy</b><p>text</p>", "<b>政策</b><p>正文</p>", "", true},
        {"<b>Policy</b><p>text</p>", "<b>政策<p>正文</p>", "", false},
        {"<p>one<br>two</p><hr/>", "<p>一<br>二</p>", "", true},
        {"network error -> ", "网络错误 -> ", "", true},
    };
    for (const auto &c : cases) {
        // The entry starts as a copy of the used text, so source and placeholders agree and just
        // the type and the translation decide.
        Message used;
        used.source = c.source;
        Message entry = used;
        entry.type = c.type;
        entry.translations << QString::fromUtf8(c.translation);
        EXPECT_EQ(translationFault(used, &entry).isEmpty(), c.fine) << c.source << " / " << c.translation;
    }
    Message used;
    used.source = "Delete";
    EXPECT_FALSE(translationFault(used, nullptr).isEmpty());
}

}  // namespace

// Qt's own dialogs and buttons follow the program into Chinese: the catalogues beside the programs'.
TEST(QtCatalogue, ChineseStandardTexts)
{
    // Both catalogues must give a plain button text and a label whose accelerator moves into
    // brackets behind the Chinese words.
    for (const char *file : {"languages/systems/qt_zh_CN.qm", "translations/qtbase_zh_CN.qm"}) {
        QTranslator translator;
        const QString built = qEnvironmentVariable("QUILLON_BIN_DIR") + "/" + file;
        ASSERT_TRUE(translator.load(built)) << built.toStdString();
        EXPECT_EQ(translator.translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消")) << file;
        EXPECT_EQ(translator.translate("QFileDialog", "File &name:"), QString::fromUtf8("文件名称(&N)：")) << file;
    }
}

// Source texts that are no English of their own ("ModifyPatient", a typing error, a box titled
// "Title") read as English words in the English interface; the age and mobile fields say each
// what they take in Chinese.
TEST(EnglishCatalogueWords, RawSourceTextsReadAsEnglish)
{
    const QString bin = qEnvironmentVariable("QUILLON_BIN_DIR");
    QTranslator english, chinese;
    ASSERT_TRUE(english.load(bin + "/languages/Translate_EN.qm"));
    ASSERT_TRUE(chinese.load(bin + "/languages/Translate_CH.qm"));
    // The source text is the key of the lookup, so it is repeated here letter for letter as the
    // program has it, and the third column is what the user sees. A key that is not found gives an
    // empty text, which fails the comparison.
    const struct {
        const char *context, *source, *shown;
    } rows[] = {
        {"PatientInformation", "ModifyPatient", "Modify Patient"},
        {"SettingInterfaceBasic", "You need to restart the propram!", "You need to restart the program!"},
        {"SettingInterfaceDevice", "You need to restart the propram!", "You need to restart the program!"},
        {"PatientInterfaceAcquisition", "Title", "Tips"},
        {"DiagnoseTransfers", "Title", "Tips"},
        {"DiagnoseTransfers", "Save Succeed", "Saved successfully"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(english.translate(row.context, row.source), QString::fromLatin1(row.shown)) << row.context;
    // Asks for two different texts, so one Chinese wording used for both fields fails, and so does
    // a catalogue that has neither of them.
    EXPECT_NE(chinese.translate("PatientInformation", "Input age"), chinese.translate("PatientInformation", "Input number"));
    EXPECT_EQ(chinese.translate("PatientInformation", "Input age"), QString::fromUtf8("输入年龄"));
}
