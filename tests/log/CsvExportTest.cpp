/*
 * Tests that check exportCsv's output byte by byte. The file is GB18030 text: a header line of
 * five column names, then one record per log row with the five shown cells each quoted and their
 * quotes doubled, and CR LF after every line, the last included. Two local readers turn the output
 * back into cells: parseCsvLine splits a single line, and readExport splits a whole file and
 * undoes the writer's U+FFFD escapes for bytes that are no text. Further tests cover progress
 * reported in thousandths per row, an empty log, failures that name the path, a stop that keeps
 * the old file, and appendGb18030 checked against Qt's GB18030 encoder.
 */
#include "log/CsvExport.h"
#include "log/Gb18030.h"
#include "support/HostileNames.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <random>

using namespace eventlog;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Wraps each CellTexts in a CellBlock reference, keeping the order, which is the form exportCsv
// takes the log in.
std::vector<CellBlock::Ref> rows(const std::vector<CellTexts>& cells) {
    std::vector<CellBlock::Ref> out;
    for (const auto& c : cells)
        out.push_back(CellBlock::make(c));
    return out;
}

// Builds the expected bytes by encoding a UTF-8 literal with Qt's GB18030 encoder.
QByteArray gb(const char* utf8) {
    return QStringEncoder("GB18030").encode(QString::fromUtf8(utf8));
}

// An RFC 4180 reader for one line of quoted fields (the line end already removed).
std::vector<QString> parseCsvLine(const QString& line) {
    // A quote toggles the quoted state, and inside quotes a doubled quote gives one quote
    // character. A comma outside quotes ends the field. The last field is pushed after the loop,
    // so "a," gives two fields, the second empty. For example, "a""b",c gives a"b and c.
    std::vector<QString> fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// Reads a whole export back: the header and its records, split as RFC 4180 says (line breaks
// inside quotes belong to the field), each field turned back into the bytes it was written from.
std::vector<std::vector<std::string>> readExport(const QByteArray& file) {
    // The whole file is decoded before splitting, so a multi-byte GB18030 sequence is never cut
    // apart.
    const QString text = QStringDecoder("GB18030").decode(file);
    // Starts with one empty record for the first line. Each CR LF opens another, so a file that
    // ends in CR LF leaves one empty record at the end, which is popped below.
    std::vector<std::vector<std::string>> records(1);
    QString field;
    bool quoted = false;
    const auto endField = [&] {
        // U+FFFD is followed by a second U+FFFD (the character itself) or by a byte's two
        // hexadecimal digits.
        std::string bytes;
        // Undoes the escapes: U+FFFD followed by "FF" becomes the single byte 0xFF, and two U+FFFD
        // in a row become the UTF-8 bytes of U+FFFD itself.
        for (qsizetype i = 0; i < field.size(); ++i) {
            if (field[i] == QChar(0xFFFD) && i + 1 < field.size() && field[i + 1] == QChar(0xFFFD)) {
                bytes += "\xEF\xBF\xBD";
                ++i;
            } else if (field[i] == QChar(0xFFFD)) {
                bool ok = false;
                bytes += static_cast<char>(field.mid(i + 1, 2).toInt(&ok, 16));
                // Both hex digits must exist and parse. A U+FFFD at the end of a field, or
                // followed by anything that is not hex, fails the test.
                EXPECT_TRUE(ok && i + 2 < field.size()) << "a lone U+FFFD";
                i += 2;
            } else {
                // A surrogate pair is converted as one unit, so a character outside the BMP
                // becomes its UTF-8 bytes instead of two halves that cannot be encoded.
                const qsizetype length = field[i].isHighSurrogate() ? 2 : 1;
                bytes += field.mid(i, length).toStdString();
                i += length - 1;
            }
        }
        records.back().push_back(bytes);
        field.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A doubled quote counts only inside quotes. Elsewhere a quote toggles the state, so "" at
        // the start of a field opens and closes an empty quoted field.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            endField();
        } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endField();
            records.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted);
    // After the final CR LF, both the open record and the field must be empty. Anything left means
    // the last line lacked its CR LF.
    EXPECT_TRUE(records.back().empty() && field.isEmpty()) << "the last line has no CR LF";
    records.pop_back();
    return records;
}

} // namespace

// Names that are no text, or that hold what CSV itself uses, read back to their very bytes, and
// names that show alike stay apart.
TEST(CsvExport, HostileNamesReadBackToTheirBytes) {
    TempDir dir;
    const QString path = dir.file(kExportFileName);
    std::vector<CellTexts> cells;
    std::vector<std::vector<std::string>> expected{
        {"被操作类型", "被操作时间", "被操作文件", "文件被改变", "附加信息"}};
    for (const auto& name : testing_support::hostileNames()) {
        // Each hostile name gives a rename row. The new path gets an extra 0xFF byte, which can
        // never occur in UTF-8, so every change cell needs the escape.
        const std::string file = "/watched/" + name.bytes;
        const std::string renamed = "/watched/" + name.bytes + "\xFF";
        expected.push_back({"重命名", "2014年1月5日", file, renamed, name.bytes});
    }
    // Skips the header and adds a sixth cell, "1". The expected records hold only five cells, so
    // that sixth cell must stay out of the file.
    for (const auto& line : expected)
        if (&line != &expected.front())
            cells.push_back({line[0], line[1], line[2], line[3], line[4], "1"});
    ASSERT_TRUE(exportCsv(path, rows(cells), {}).ok);
    const auto read = readExport(readFile(path));
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(read[i], expected[i]) << (i > 0 ? testing_support::hostileNames()[i - 1].label : "header");

    // Written as documented: bytes that are no text become U+FFFD and their value.
    std::string field;
    // Trace: 'a' stays as it is. 0xFF becomes U+FFFD followed by "FF". The valid U+FFFD becomes
    // two U+FFFD. The cut-off E4 B8 gives U+FFFD with "E4" and U+FFFD with "B8". The quote is
    // doubled.
    appendGb18030QuotesDoubled(field, "a\xFF\xEF\xBF\xBD\xE4\xB8\"");
    EXPECT_EQ(QStringDecoder("GB18030").decode(QByteArray::fromStdString(field)),
              QString::fromUtf8("a\uFFFDFF\uFFFD\uFFFD\uFFFDE4\uFFFDB8\"\""));
}

TEST(CsvExport, WritesTheExactBytes) {
    TempDir dir;
    const QString path = dir.file(kExportFileName);
    // Hidden cells and the operating process stay out of the file: it keeps its five columns.
    const auto log = rows({
        {"创建",
         "2014年1月5日9时3分7秒",
         "/home/a,b/文件.txt",
         "-",
         "MD5: D41D8CD98F00B204E9800998ECF8427E",
         "hidden",
         {},
         {},
         {},
         {},
         "4242 git",
         "4242",
         "/usr/bin/git"},
        {"重命名", "2014年1月5日", "/say \"hi\"", "/new", "-"},
    });
    // Collects every progress value. Two rows give 500 after the first and 1000 after the second.
    std::vector<int> positions;
    const auto result = exportCsv(path, log, [&](int p) { positions.push_back(p); });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The header is unquoted, while every cell is quoted, even "-" and a path holding a comma. The
    // hidden cell and the process cells of the first row are absent.
    const QByteArray expected = gb("被操作类型,被操作时间,被操作文件,文件被改变,附加信息\r\n"
                                   "\"创建\",\"2014年1月5日9时3分7秒\",\"/home/a,b/文件.txt\",\"-\","
                                   "\"MD5: D41D8CD98F00B204E9800998ECF8427E\"\r\n"
                                   "\"重命名\",\"2014年1月5日\",\"/say \"\"hi\"\"\",\"/new\",\"-\"\r\n");
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(positions, (std::vector<int>{500, 1000}));
}

TEST(CsvExport, EmptyLogWritesTheHeaderAlone) {
    TempDir dir;
    const QString path = dir.file(kExportFileName);
    int calls = 0;
    // An empty log still writes the header line with its CR LF, and the progress callback is never
    // called.
    ASSERT_TRUE(exportCsv(path, {}, [&](int) { ++calls; }).ok);
    EXPECT_EQ(readFile(path), gb("被操作类型,被操作时间,被操作文件,文件被改变,附加信息\r\n"));
    EXPECT_EQ(calls, 0); // the progress bar stays where it was
}

TEST(CsvExport, ProgressRoundsHalvesUp) {
    // Progress is done×1000/total rounded half up. 1000/3 = 333.3 gives 333; 2000/3 = 666.7 gives
    // 667; 1000/2000 = 0.5 gives 1; 1000/2001 ≈ 0.4998 gives 0.
    EXPECT_EQ(exportProgress(1, 3), 333);
    EXPECT_EQ(exportProgress(2, 3), 667);
    EXPECT_EQ(exportProgress(3, 3), 1000);
    EXPECT_EQ(exportProgress(1, 8), 125);
    EXPECT_EQ(exportProgress(1, 2000), 1); // 0.5 rounds up
    EXPECT_EQ(exportProgress(1, 2001), 0);
    EXPECT_EQ(exportProgress(1, 1), 1000);
}

TEST(CsvExport, EveryLineParsesBackToItsCells) {
    TempDir dir;
    const QString path = dir.file(kExportFileName);
    std::vector<std::vector<std::string>> cells;
    // The fixed seed makes the 200 rows the same on every run. Each cell joins zero to five
    // pieces.
    std::mt19937 random(7);
    // The pieces mix CSV's own characters, space, tab, and multi-byte and supplementary
    // characters. They hold no line break, so splitting on CR LF finds the records.
    const std::vector<std::string> pieces = {"a", ",",  "\"", "\"\"", " ",   "中文", "€",
                                             "😀", "\t", "ǅ",  "ⅷ",    "鿿", "-"};
    std::vector<CellTexts> texts;
    for (int r = 0; r < 200; ++r) {
        std::vector<std::string> row(5);
        for (auto& c : row) {
            for (int k = random() % 6; k > 0; --k)
                c += pieces[random() % pieces.size()];
        }
        cells.push_back(row);
    }
    for (const auto& row : cells)
        texts.push_back(CellTexts{row[0], row[1], row[2], row[3], row[4]});
    ASSERT_TRUE(exportCsv(path, rows(texts), {}).ok);
    const QString text = QStringDecoder("GB18030").decode(readFile(path));
    QStringList lines = text.split("\r\n");
    // The text ends in CR LF, so splitting leaves one empty element after the last record.
    ASSERT_EQ(lines.takeLast(), ""); // the last line ends with CR LF too
    ASSERT_EQ(lines.size(), 201);
    for (int r = 0; r < 200; ++r) {
        const auto fields = parseCsvLine(lines[r + 1]);
        ASSERT_EQ(fields.size(), 5u) << r;
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(fields[c].toStdString(), cells[r][c]) << r << "," << c;
    }
}

TEST(CsvExport, FailureNamesThePathAndKeepsTheOldFile) {
    TempDir dir;
    // A file inside a folder that does not exist cannot be created. The error starts with the path
    // followed by ": ".
    const QString missingFolder = dir.file("gone/" + QString::fromUtf8(kExportFileName));
    const auto failed = exportCsv(missingFolder, rows({{"创建"}}), {});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.startsWith(missingFolder + ": ")) << failed.error.toStdString();

    const QString path = dir.file(kExportFileName);
    writeFile(path, "good old export");
    // Two hundred thousand rows keep the export busy long enough for progress to pass 100 before
    // it finishes.
    std::vector<CellTexts> many(
        200000, CellTexts{"修改", "2014年1月5日", "/some/long/enough/path/to/fill/chunks", "-", "-"});
    std::stop_source stop;
    // The stop is requested from inside the progress callback. The result is then neither ok nor
    // silent: stopped is set.
    const auto stopped = exportCsv(
        path, rows(many),
        [&](int p) {
            if (p > 100)
                stop.request_stop();
        },
        stop.get_token());
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);
    // The earlier export survives byte for byte, and the folder holds no file besides it.
    EXPECT_EQ(readFile(path), "good old export");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QString::fromUtf8(kExportFileName)});
}

TEST(Gb18030, MatchesTheToolkitConverterAndReplacesBadBytes) {
    std::string all;
    // Every BMP code point except the surrogates, then four supplementary ones, so the whole
    // encoder is compared with Qt's.
    for (char32_t c = 1; c < 0x10000; c += 1) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        all += QString(QChar(static_cast<char16_t>(c))).toStdString();
    }
    for (char32_t c : {0x10000u, 0x1F600u, 0x10FFFFu, 0x2A6D6u})
        all += QString::fromUcs4(&c, 1).toStdString();
    std::string ours;
    appendGb18030(ours, all);
    const QByteArray reference = QStringEncoder("GB18030").encode(QString::fromStdString(all));
    EXPECT_TRUE(ours == std::string(reference.constData(), reference.size()));

    std::string bad;
    // The literal is split so that the hex escapes end where intended; otherwise \xff would take
    // the following b into its value. In this plain form, each bad spot becomes a single U+FFFD,
    // with no hex digits.
    appendGb18030(bad, "a\xff"
                       "b\xe4\xb8"
                       "c");
    EXPECT_EQ(QStringDecoder("GB18030").decode(QByteArray::fromStdString(bad)),
              QString::fromUtf8("a\uFFFDb\uFFFDc"));
    std::string quoted;
    appendGb18030QuotesDoubled(quoted, "\"中\"");
    EXPECT_EQ(QByteArray::fromStdString(quoted), gb("\"\"中\"\""));
}
