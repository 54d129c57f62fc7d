// velkarc sessions, one table row each: a command line, the archive it reads
// (made from a small tree by Info-ZIP zip, 7-Zip, bsdtar, Python's zipfile
// or velkarc) or the disk tree it adds, the output fragments it must show in
// order, and its exit status; some rows then check what was written. The
// tool is started directly with its arguments, no shell in between, and the
// other tools' archives are made at build time (make_session_archives.py),
// so the table runs on Windows too; the rows that need what Windows lacks
// skip there with the reason.
#include "tests/velkarc/StoredEntries.h"
#include "tests/velkarc/ToolRunner.h"

#include "tests/fixtures/ZipFixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

// Chooses the archive put at {A} before a row runs. A new value needs a case in makerName, for the
// messages, and one in makeArchive; without the latter `made` stays empty there and the copy looks
// for a file named ".zip".
enum class Maker
{
    eNone,
    eVelkarc,
    eInfoZip,
    e7Zip,
    eBsdtar,
    ePython,
    // Archives that hold names differing only in case: Info-ZIP's of
    // pages/Index.html, pages/index.html and pages/a.txt, in that order,
    // and Python's with the directory entries Dir/ and dir/.
    eInfoZipCaseTwins,
    ePythonFolderTwins,
    // Python's archive of ok.txt (deflated), b.txt (bzip2) and l.txt (LZMA).
    ePythonMethods,
    // bsdtar's archive of the reading tree (deflated parts with data
    // descriptors) with its central directory and end records cut off.
    eBsdtarWithoutDirectory
};

// In the strings of a row, {A} stands for the row's archive, {T} for the
// tree that create and add read, and {D} for the row's scratch directory.
struct Session
{
    // SCOPED_TRACE shows this name when a check of the row fails, so it should tell the row from
    // its neighbours. The reading rows, which run once per maker, carry the maker's name at the
    // end for that reason.
    std::string name;
    Maker maker; // what makes {A} from the reading tree
    std::vector<std::string> args;
    // An empty list checks nothing; it does not say that the output must be empty. Other text may
    // stand before, between and after the fragments, so a row that must rule something out names
    // it in outLacks.
    std::vector<std::string> out; // fragments of standard output, in this order
    std::vector<std::string> err; // fragments of standard error, in this order
    // Compared exactly, so a row tells a failed item (1) from a command line that was not
    // understood (2).
    int status;
    // From here on the fields have defaults, so a row can end with its status. Rows are filled by
    // position: one that sets a later field, such as `then`, has to spell out the fields before
    // it, which is why many hold {}, "", "", false.
    std::vector<std::string> outLacks = {};
    std::string input = "";  // standard input, a file
    std::string output = ""; // standard output, a file
    bool underFileSizeLimit = false; // run with a file-size limit of 4 KiB
    // A program run afterwards, which must succeed ("velkarc" for the tool),
    // with the fragments its output must show in order and must not show.
    std::vector<std::string> then = {};
    std::vector<std::string> thenOut = {};
    std::vector<std::string> thenLacks = {};
    // Looked for before `then` runs, so a file made by that later program cannot disturb the
    // check.
    std::vector<std::string> absent = {}; // paths that must not exist afterwards
    std::string windowsSkip = "";         // why the row cannot run on Windows
};

// `session`, which needs what Windows lacks: `reason` says what.
Session posixOnly(Session session, const std::string& reason)
{
    // The row comes in by value and goes back changed, so it can be wrapped where it stands in an
    // initializer list. Elsewhere than on Windows nothing reads the reason, and the row runs like
    // the others.
    session.windowsSkip = reason;
    return session;
}

// This and the next four strings are the reasons given to posixOnly; runSessions prints them after
// the row's name when it skips the row on Windows.
const std::string kCaseBlindNames = "Windows file names ignore case: a folder cannot hold two files whose names "
                                    "differ only in case";
const std::string kNoBackslashNames = "a Windows file name cannot hold '\\'";
// Writes to /dev/full fail with ENOSPC, so the rows that send standard output there see a full
// disk without filling one.
const std::string kNoFullDevice = "Windows has no device that is always full, as /dev/full is";
// The rows with this reason take the expected words from std::make_error_code(...).message() and
// set them between fixed parts of the tool's own message.
const std::string kSystemWordsDiffer = "Windows words its errors itself (FormatMessage), not as the C library's "
                                      "messages the row expects";
const std::string kNoFileSizeLimit = "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";

// The archives of the other tools and the tree they were made from: the
// reading tree (no two names in a folder differ only in case) of
// doc/a.txt "A text\n", doc/B.txt "B text\n", doc/notes.md "notes\n",
// doc/sub/c.txt "C text\n", Zeta/z.txt "z\n", alpha/x.bin "x", top.txt "top\n".
const std::string kMadeArchives = VELKARC_SESSION_ARCHIVES;

// What `ls` shows at the root of the reading tree. Plain byte order would put Zeta/ first, as 'Z'
// (0x5A) comes before 'a' (0x61); ignoring case it follows doc/. top.txt would sort before Zeta/
// by name, but is last because folders come before files.
const std::vector<std::string> kRootSorted = {"alpha/\n", "doc/\n", "Zeta/\n", "top.txt\n"};

// Serves row names and failure messages only. The names of the archive files are in makeArchive
// and differ from these in part, such as "zip-case-twins" for "zip, case twins".
std::string makerName(Maker maker)
{
    switch (maker) {
    case Maker::eNone: return "none";
    case Maker::eVelkarc: return "velkarc";
    case Maker::eInfoZip: return "zip";
    case Maker::e7Zip: return "7z";
    case Maker::eBsdtar: return "bsdtar";
    case Maker::ePython: return "python";
    case Maker::eInfoZipCaseTwins: return "zip, case twins";
    case Maker::ePythonFolderTwins: return "python, folder twins";
    case Maker::ePythonMethods: return "python, bzip2 and LZMA";
    case Maker::eBsdtarWithoutDirectory: return "bsdtar, directory cut off";
    }
    // The switch has a case for every enumerator, so this is reached only by a value cast from
    // outside them; it keeps the function from ending without a return value.
    return "?";
}

// The rows about reading, for an archive made by `maker`.
std::vector<Session> readingSessions(Maker maker)
{
    // The same rows run for several makers, and this ending tells which maker's archive a failing
    // row used.
    const std::string by = " (" + makerName(maker) + ")";
    return {
        {"ls sorts folders first, by name ignoring case" + by, maker, {"ls", "{A}"}, kRootSorted, {}, 0},
        {"ls of a folder" + by, maker, {"ls", "{A}", "doc"}, {"sub/\n", "a.txt\n", "B.txt\n", "notes.md\n"}, {}, 0},
        {"ls -r lists full paths" + by,
         maker,
         {"ls", "-r", "{A}"},
         {"alpha/\n", "alpha/x.bin\n", "doc/\n", "doc/sub/\n", "doc/sub/c.txt\n", "doc/a.txt\n", "doc/B.txt\n",
          "doc/notes.md\n", "Zeta/\n", "Zeta/z.txt\n", "top.txt\n"},
         {},
         0},
        {"'*' stays within a name" + by, maker, {"ls", "{A}", "doc/*.txt"}, {"doc/a.txt\n", "doc/B.txt\n"}, {}, 0,
         {"c.txt", "notes"}},
        {"'**' crosses folders" + by,
         maker,
         {"ls", "{A}", "**/*.txt"},
         {"doc/sub/c.txt\n", "doc/a.txt\n", "doc/B.txt\n", "Zeta/z.txt\n", "top.txt\n"},
         {},
         0,
         {"x.bin"}},
        {"classes and '?'" + by, maker, {"ls", "{A}", "doc/[aB].txt", "Z*/?.txt"},
         {"doc/a.txt\n", "doc/B.txt\n", "Zeta/z.txt\n"}, {}, 0, {"c.txt"}},
        {"a negated class" + by, maker, {"ls", "{A}", "doc/[!a]*"}, {"doc/sub/\n", "doc/B.txt\n", "doc/notes.md\n"},
         {}, 0, {"a.txt"}},
        {"ls -l -r: details under full paths" + by, maker, {"ls", "-l", "-r", "{A}", "doc"},
         {"d", "       -  doc/sub/\n", "-", " 7 ", "  doc/sub/c.txt\n"}, {}, 0, {"Zeta"}},
        {"tree sorts folders first, by name ignoring case" + by, maker, {"tree", "{A}"},
         {"├── alpha/\n", "│   └── x.bin", "├── doc/\n", "│   ├── sub/\n", "│   ├── a.txt", "│   ├── B.txt",
          "├── Zeta/\n", "└── top.txt"},
         {}, 0},
        {"a pattern that matches nothing" + by, maker, {"ls", "{A}", "doc/*.zip"}, {},
         {"'doc/*.zip' matches nothing in the archive"}, 1},
        {"ls lists what it finds" + by, maker, {"ls", "{A}", "doc", "missing", "alpha/*"},
         {"sub/\n", "notes.md\n", "alpha/x.bin\n"}, {"'missing' is not in the archive"}, 1},
        {"cat writes every part it finds" + by, maker, {"cat", "{A}", "doc/a.txt", "missing.txt", "top.txt"},
         {"A text\ntop\n"}, {"'missing.txt' is not in the archive"}, 1},
        {"a name matches exactly; ignoring case it is only named" + by, maker, {"cat", "{A}", "TOP.TXT", "doc/a.txt"},
         {"A text\n"}, {"'TOP.TXT' is not in the archive; names match exactly, and ignoring case it would name 'top.txt'"},
         1, {"top"}},
        {"a pattern matches exactly; ignoring case its matches are only named" + by, maker, {"ls", "{A}", "**/*.TXT"},
         {}, {"'**/*.TXT' matches nothing in the archive; names match exactly, and ignoring case it would name "
              "'doc/sub/c.txt', 'doc/a.txt', 'doc/B.txt', 'Zeta/z.txt', 'top.txt'"}, 1},
        {"cat of a pattern, in listing order" + by, maker, {"cat", "{A}", "doc/**"},
         {"C text\nA text\nB text\nnotes\n"}, {}, 0},
        {"cat of a folder" + by, maker, {"cat", "{A}", "doc", "top.txt"}, {"top\n"},
         {"'doc' is a folder, not a part"}, 1},
        {"extract writes every path it finds" + by, maker, {"extract", "{A}", "{D}/out", "doc/a.txt", "nope", "Zeta/*"},
         {}, {"'nope' is not in the archive"}, 1, {}, "", "", false, {"cat", "{D}/out/doc/a.txt", "{D}/out/Zeta/z.txt"},
         {"A text\nz\n"}},
        {"rm removes every path it finds" + by, maker, {"rm", "{A}", "doc/**", "missing", "top.txt"}, {},
         {"'missing' is not in the archive"}, 1, {}, "", "", false, {"velkarc", "ls", "-r", "{A}"},
         {"alpha/\n", "alpha/x.bin\n", "Zeta/\n", "Zeta/z.txt\n"}, {"top.txt", "sub/", "a.txt"}},
        {"ls - reads standard input" + by, maker, {"ls", "-"}, kRootSorted, {}, 0, {}, "{A}"},
        {"cat - reads standard input" + by, maker, {"cat", "-", "doc/sub/c.txt"}, {"C text\n"}, {}, 0, {}, "{A}"},
        {"extract - reads standard input" + by, maker, {"extract", "-", "{D}/in", "doc"}, {}, {}, 0, {}, "{A}", "",
         false, {"cat", "{D}/in/doc/B.txt"}, {"B text\n"}},
        {"add - to standard output" + by, maker, {"add", "-", "{T}/pages/a.txt"}, {}, {"standard output: saved:"}, 0,
         {}, "{A}", "{D}/piped.zip", false, {"velkarc", "ls", "{D}/piped.zip"},
         {"alpha/\n", "doc/\n", "Zeta/\n", "a.txt\n", "top.txt\n"}},
    };
}

// The rows about adding disk files, whose names may not fit a package.
std::vector<Session> writingSessions()
{
    // Many rows read the result back with a second program, so that they check the file and not
    // just the summary. Of {T}/names, create must skip back\slash and end with status 1, yet
    // ok.txt and A.TXT must then print from new.zip. Where a message holds a temporary file's
    // name, the row gives the text up to ".new.zip." and the text from ".tmp'" as two fragments,
    // which leaves open what stands between them. {D}/../damaged.zip leads out of the row's own
    // folder to a file that the constructor wrote.
    return {
        posixOnly({"create keeps names that differ only in case", Maker::eNone, {"create", "{D}/new.zip", "{T}/pages"},
                   {"saved: 3 parts"}, {}, 0, {}, "", "", false, {"unzip", "-l", "{D}/new.zip"},
                   {"pages/Index.html", "pages/index.html"}},
                  kCaseBlindNames),
        posixOnly({"add keeps names that differ only in case", Maker::eVelkarc, {"add", "{A}", "{T}/pages"}, {}, {}, 0,
                   {}, "", "", false, {"unzip", "-l", "{A}"}, {"pages/Index.html", "pages/index.html"}},
                  kCaseBlindNames),
        posixOnly({"create keeps directories whose names differ only in case", Maker::eNone,
                   {"create", "{D}/new.zip", "{T}/dirs"}, {}, {}, 0, {}, "", "", false, {"unzip", "-l", "{D}/new.zip"},
                   {"dirs/Doc/other.txt", "dirs/doc/mine.txt"}},
                  kCaseBlindNames),
        {"add keeps a name that differs only in case from the archive's", Maker::eInfoZip,
         {"add", "{A}", "{T}/upper/TOP.TXT", "{T}/upper/DOC"}, {}, {}, 0, {}, "", "", false, {"unzip", "-l", "{A}"},
         {"top.txt", "TOP.TXT", "DOC/"}},
        {"names from two operands that differ in case", Maker::eNone,
         {"create", "{D}/new.zip", "{T}/pages/a.txt", "{T}/names/A.TXT"}, {}, {}, 0, {}, "", "", false,
         {"unzip", "-p", "{D}/new.zip", "a.txt", "A.TXT"}, {"a\nnames A\n"}},
        posixOnly({"a name holding '\\' is skipped", Maker::eNone, {"create", "{D}/new.zip", "{T}/names"}, {},
                   {"skipped {T}/names/back\\slash", "holds '\\'"}, 1, {}, "", "", false,
                   {"velkarc", "cat", "{D}/new.zip", "names/ok.txt", "names/A.TXT"}, {"ok\nnames A\n"}},
                  kNoBackslashNames),
        {"a long entry name is kept", Maker::eNone, {"create", "{D}/new.zip", "{T}/long"}, {}, {}, 0, {}, "", "",
         false, {"unzip", "-l", "{D}/new.zip"}, {std::string(80, 'f') + ".txt", "long/short.txt"}},
        posixOnly({"nothing added, nothing written", Maker::eNone, {"create", "{D}/new.zip", "{T}/names/back\\slash"},
                   {}, {"nothing was changed, so nothing was written"}, 1, {}, "", "", false, {}, {}, {},
                   {"{D}/new.zip"}},
                  kNoBackslashNames),
        {"-q leaves out the summary", Maker::eNone, {"create", "-q", "{D}/new.zip", "{T}/pages/a.txt"}, {}, {}, 0,
         {"saved"}},
        {"-v names every part added", Maker::eVelkarc, {"-v", "add", "{A}", "{T}/pages/a.txt"},
         {"added a.txt\n", "{A}: saved: "}, {}, 0},
        {"-v names every part removed", Maker::eBsdtar, {"-v", "rm", "{A}", "doc/*.txt"},
         {"removed doc/a.txt\n", "removed doc/B.txt\n", "{A}: saved: "}, {}, 0},
        {"mkdir makes what it can", Maker::e7Zip, {"mkdir", "{A}", "top.txt/below", "new/inner"}, {},
         {"top.txt is a part, not a folder"}, 1, {}, "", "", false, {"velkarc", "ls", "-r", "{A}", "new"},
         {"new/inner/\n"}},
        {"test -q shows only errors", Maker::ePython, {"test", "-q", "{A}"}, {}, {}, 0, {"OK"}},
        {"a damaged archive on standard input names the entry", Maker::eNone, {"test", "-"}, {},
         {"standard input: entry 'dir/bad.txt'", "CRC"}, 1, {}, "{D}/../damaged.zip"},
        {"-v names every part extracted", Maker::eVelkarc, {"extract", "--verbose", "{A}", "{D}/out", "doc"},
         {"extracted doc/a.txt\n", "{D}/out: extracted 4 parts"}, {}, 0},
        posixOnly({"create - writes standard output", Maker::eNone, {"create", "-", "{T}/pages"}, {},
                   {"standard output: saved: 3 parts, 1 folder"}, 0, {}, "", "{D}/out.zip", false,
                   {"unzip", "-l", "{D}/out.zip"}, {"pages/", "pages/Index.html", "pages/a.txt", "pages/index.html"}},
                  kCaseBlindNames),
        posixOnly({"a full disk is named in the system's words", Maker::eNone, {"create", "-", "{T}/pages/a.txt"}, {},
                   {"standard output: No space left on device"}, 1, {}, "", "/dev/full"},
                  kNoFullDevice),
        posixOnly({"a full disk under cat is named in the system's words", Maker::eVelkarc, {"cat", "{A}", "top.txt"},
                   {}, {"velkarc: standard output: No space left on device\n"}, 1, {}, "", "/dev/full"},
                  kNoFullDevice),
        posixOnly({"a file-size limit is named in the system's words", Maker::eNone,
                   {"create", "{D}/big.zip", "{T}/big"}, {},
                   {"{D}/big.zip: could not write '{D}/big.zip': File too large; any file there is left as it was"}, 1, {}, "", "", true},
                  kNoFileSizeLimit),
        posixOnly({"a save into a folder that does not exist names the step and the system's words", Maker::eNone,
                   {"create", "{D}/missing/new.zip", "{T}/pages/a.txt"}, {},
                   {"velkarc: {D}/missing/new.zip: could not create the temporary file '{D}/missing/.new.zip.",
                    ".tmp': " + std::make_error_code(std::errc::no_such_file_or_directory).message() +
                        "; any file there is left as it was\n"},
                   1, {}, "", "", false, {}, {}, {}, {"{D}/missing"}},
                  kSystemWordsDiffer),
        posixOnly({"a save below a file names the step and the system's words", Maker::eVelkarc,
                   {"repack", "{A}", "{A}/new.zip"}, {},
                   {"velkarc: {A}/new.zip: could not create the temporary file '{A}/.new.zip.",
                    ".tmp': " + std::make_error_code(std::errc::not_a_directory).message() +
                        "; any file there is left as it was\n"},
                   1},
                  kSystemWordsDiffer),
        posixOnly({"extract past a file-size limit", Maker::eNone, {"extract", "{D}/../bigsource.zip", "{D}/out"}, {},
                   {"could not write 'big/random.bin': cannot write the file: File too large"}, 1, {}, "", "", true},
                  kNoFileSizeLimit),
    };
}

// The rows about archives that hold entries the package leaves out.
std::vector<Session> leftOutSessions()
{
    // Has a reader other than the tool under test list the entries, so a name that velkarc dropped
    // while saving cannot be hidden by velkarc's own listing. runSessions fills in {A} later, as
    // in the rest of the row.
    const std::vector<std::string> unzipKeeps = {"unzip", "-l", "{A}"};
    // The search respects case, so neither name can stand in for the other, and both must be
    // listed in this order.
    const std::vector<std::string> bothTwins = {"pages/Index.html", "pages/index.html"};
    // The archive holds Index.html, index.html and a.txt in pages/. Removing one of the three must
    // leave "2 parts, 1 folder"; a save that dropped a twin as well would count one part. The row
    // that removes index.html expects Index.html to remain and lists the lower-case name as
    // lacking, which works because fragments are compared with case.
    return {
        {"rm keeps both of a case pair", Maker::eInfoZipCaseTwins, {"rm", "{A}", "pages/a.txt"},
         {"{A}: saved: 2 parts, 1 folder"}, {}, 0, {}, "", "", false, unzipKeeps, bothTwins, {"pages/a.txt"}},
        {"rm removes one of a case pair by its exact name", Maker::eInfoZipCaseTwins,
         {"rm", "{A}", "pages/index.html"}, {"{A}: saved: 2 parts, 1 folder"}, {}, 0, {}, "", "", false, unzipKeeps,
         {"pages/Index.html", "pages/a.txt"}, {"pages/index.html"}},
        {"add keeps both of a case pair", Maker::eInfoZipCaseTwins, {"add", "{A}", "{T}/names/ok.txt"}, {}, {}, 0, {},
         "", "", false, unzipKeeps, {"pages/Index.html", "pages/index.html", "ok.txt"}},
        {"mkdir keeps both of a case pair", Maker::eInfoZipCaseTwins, {"mkdir", "{A}", "new"}, {}, {}, 0, {}, "", "",
         false, unzipKeeps, {"pages/Index.html", "pages/index.html", "new/"}},
        {"cp keeps both of a case pair", Maker::eInfoZipCaseTwins, {"cp", "{A}", "pages/a.txt", "b.txt"}, {}, {}, 0,
         {}, "", "", false, unzipKeeps, {"pages/Index.html", "pages/index.html", "b.txt"}},
        {"repack keeps both of a case pair", Maker::eInfoZipCaseTwins, {"repack", "{A}", "{D}/out.zip"}, {}, {}, 0,
         {}, "", "", false, {"unzip", "-l", "{D}/out.zip"}, bothTwins},
        {"repack keeps both of a pair of directory entries", Maker::ePythonFolderTwins,
         {"repack", "{A}", "{D}/out.zip"}, {"{D}/out.zip: saved:"}, {}, 0, {}, "", "", false,
         {"unzip", "-l", "{D}/out.zip"}, {"Dir/", "dir/"}},
    };
}

// The rows about entries whose names differ only in case: the commands that
// read see each as the entry it is, as every ZIP tool does.
std::vector<Session> casePairSessions()
{
    // The note goes to standard error and does not count as a failure: the `test` rows that expect
    // it also expect "OK" and status 0.
    const std::string note = "{A}: note: a package opened from it would leave out ";
    // The end of the message when a name or pattern fits nothing exactly but fits both twins once
    // case is ignored. Such a match is only reported: the rows expect status 1, and that cat
    // prints neither twin and extract writes neither.
    const std::string caseOnly = "names match exactly, and ignoring case it would name 'pages/Index.html', "
                                 "'pages/index.html'";
    // Operands given by name print in the order given: index.html before Index.html yields "lower"
    // then "upper". One pattern, '?ndex.html', prints in listing order, "upper" then "lower". In
    // the Unicode rows, small sigma finds the capital one, and k.txt finds the Kelvin sign U+212A,
    // which folds to plain k. For the same reason the class [j-l] fits that sign: its folded form
    // lies between j and l. The sharp s stands unchanged on both sides, as simple folding maps one
    // character to one character.
    return {
        {"ls lists both entries of a case pair", Maker::eInfoZipCaseTwins, {"ls", "-r", "{A}"},
         {"pages/\n", "pages/a.txt\n", "pages/Index.html\n", "pages/index.html\n"}, {}, 0},
        {"ls -l shows each entry of a case pair", Maker::eInfoZipCaseTwins, {"ls", "-l", "{A}", "pages"},
         {" a.txt\n", " Index.html\n", " index.html\n"}, {}, 0},
        {"tree draws both entries of a case pair", Maker::eInfoZipCaseTwins, {"tree", "{A}"},
         {"├── a.txt (2 bytes)", "├── Index.html (6 bytes)", "└── index.html (6 bytes)"}, {}, 0},
        {"cat prints the entry of the exact name", Maker::eInfoZipCaseTwins,
         {"cat", "{A}", "pages/index.html", "pages/Index.html"}, {"lower\nupper\n"}, {}, 0},
        {"cat of a name that matches only ignoring case names the entries and fails", Maker::eInfoZipCaseTwins,
         {"cat", "{A}", "pages/INDEX.HTML"}, {}, {"'pages/INDEX.HTML' is not in the archive; " + caseOnly}, 1,
         {"upper", "lower"}},
        {"a pattern that matches only ignoring case names the entries and fails", Maker::eInfoZipCaseTwins,
         {"ls", "{A}", "pages/*.HTML"}, {}, {"'pages/*.HTML' matches nothing in the archive; " + caseOnly}, 1},
        {"ignoring case, names fold by Unicode simple case folding", Maker::eNone,
         {"cat", "{D}/../unicode.zip", "stra\u00DFe/\u03C3\u03BF\u03C6\u03B9\u03B1.TXT", "k.txt", "\U00010428.txt"},
         {}, {"'stra\u00DFe/\u03C3\u03BF\u03C6\u03B9\u03B1.TXT' is not in the archive; names match exactly, and ignoring "
              "case it would name 'Stra\u00DFe/\u03A3\u039F\u03A6\u0399\u0391.txt'",
              "'k.txt' is not in the archive; names match exactly, and ignoring case it would name '\u212A.txt'",
              "'\U00010428.txt' is not in the archive; names match exactly, and ignoring case it would name "
              "'\U00010400.txt'"},
         1, {"unicode"}},
        {"a pattern ignoring case folds its classes too", Maker::eNone,
         {"ls", "{D}/../unicode.zip", "*/[\u03C3]*", "[j-l].TXT"}, {},
         {"'*/[\u03C3]*' matches nothing in the archive; names match exactly, and ignoring case it would name "
          "'Stra\u00DFe/\u03A3\u039F\u03A6\u0399\u0391.txt'",
          "'[j-l].TXT' matches nothing in the archive; names match exactly, and ignoring case it would name "
          "'\u212A.txt'"},
         1},
        {"a pattern matches each entry of a case pair", Maker::eInfoZipCaseTwins, {"cat", "{A}", "pages/?ndex.html"},
         {"upper\nlower\n"}, {}, 0},
        posixOnly({"extract writes both entries of a case pair", Maker::eInfoZipCaseTwins, {"extract", "{A}", "{D}/out"},
                   {"{D}/out: extracted 3 parts and 1 folder\n"}, {}, 0, {}, "", "", false,
                   {"cat", "{D}/out/pages/Index.html", "{D}/out/pages/index.html"}, {"upper\nlower\n"}},
                  kCaseBlindNames),
        posixOnly({"extract of one name writes that entry only", Maker::eInfoZipCaseTwins,
                   {"extract", "{A}", "{D}/out", "pages/index.html"}, {"extracted 1 part"}, {}, 0, {}, "", "", false,
                   {"cat", "{D}/out/pages/index.html"}, {"lower\n"}, {}, {"{D}/out/pages/Index.html"}},
                  kCaseBlindNames),
        {"extract of a name that matches only ignoring case writes nothing", Maker::eInfoZipCaseTwins,
         {"extract", "{A}", "{D}/out", "PAGES/index.html"}, {"extracted 0 parts"},
         {"'PAGES/index.html' is not in the archive; " + caseOnly},
         1, {}, "", "", false, {}, {}, {}, {"{D}/out/pages"}},
        {"test passes a case pair, noting what a package would leave out", Maker::eInfoZipCaseTwins, {"test", "{A}"},
         {"{A}: OK: 3 parts, 1 folder"},
         {note + "'pages/index.html' (its name equals 'pages/Index.html' ignoring case; that one is kept)"}, 0},
        {"directory entries of a case pair are two folders", Maker::ePythonFolderTwins, {"ls", "-r", "{A}"},
         {"Dir/\n", "dir/\n", "dir/x.txt\n"}, {}, 0},
        {"test passes directory entries of a case pair, with a note", Maker::ePythonFolderTwins, {"test", "{A}"},
         {"{A}: OK: 1 part, 2 folders"},
         {note + "the directory entry 'Dir/' (the folder 'dir/' again, ignoring case)"}, 0},
    };
}

// The rows about entries that do not read: the others are still listed,
// printed and extracted, and each that fails is named.
std::vector<Session> faultySessions()
{
    // The text starts with the archive and the entry, so a row can show which part failed. ok.txt
    // uses a method that is read, hence "2 entries of 3" in the `test` row.
    const std::string bzip2 = "{A}: entry 'b.txt': compression method not supported: bzip2, method 12";
    const std::string lzma = "{A}: entry 'l.txt': compression method not supported: LZMA, method 14";
    // Written once by the constructor next to the rows' folders and shared by the rows below, so a
    // row must not change it. These rows use Maker::eNone, as they do not need {A}.
    const std::string faulty = "{D}/../faulty.zip";
    // The fixture records 0x12345678 as the checksum of this entry, which its bytes do not give.
    // That shows only when the data is read, so `ls` on the same archive expects status 0.
    const std::string badCrc = "{D}/../faulty.zip: entry 'dir/bad.txt': CRC-32 mismatch";
    // Here the data is sound but the two names disagree: the local header says dir/other.txt, the
    // central directory dir/odd.txt. The message names the entry as the directory does.
    const std::string badHeader =
        "{D}/../faulty.zip: entry 'dir/odd.txt': local header name differs from the central directory";
    // In the last row good.txt is the one part written, and the folder dir/ is made and counted
    // although both of its parts fail: "1 part and 1 folder; 2 failures". That dir/bad.txt must be
    // absent means that a part whose checksum fails at its end leaves no file behind.
    return {
        {"ls -l names each method", Maker::ePythonMethods, {"ls", "-l", "{A}"},
         {" bzip2 ", "  b.txt\n", " LZMA ", "  l.txt\n", " deflate ", "  ok.txt\n"}, {}, 0},
        {"test names an unsupported method", Maker::ePythonMethods, {"test", "{A}"},
         {"{A}: FAILED: 2 entries of 3 did not read; the tree holds 3 parts"}, {bzip2, lzma}, 1},
        {"cat writes the parts that read", Maker::ePythonMethods, {"cat", "{A}", "b.txt", "ok.txt"}, {"fine\n"},
         {bzip2}, 1},
        {"extract writes the parts that read", Maker::ePythonMethods, {"extract", "{A}", "{D}/out"},
         {"{D}/out: extracted 1 part and 0 folders; 2 failures"}, {"could not write 'b.txt': entry 'b.txt'", "could not write 'l.txt': entry 'l.txt'"}, 1,
         {}, "", "", false, {"cat", "{D}/out/ok.txt"}, {"fine\n"}, {}, {"{D}/out/b.txt", "{D}/out/l.txt"}},
        {"ls lists an archive whose data is damaged, reading the directory alone", Maker::eNone, {"ls", "-r", faulty},
         {"dir/\n", "dir/bad.txt\n", "dir/odd.txt\n", "good.txt\n"}, {}, 0},
        {"test names each damaged entry", Maker::eNone, {"test", faulty}, {"FAILED: 2 entries of 3 did not read"},
         {badCrc, badHeader}, 1},
        {"extract writes the entries that are sound", Maker::eNone, {"extract", faulty, "{D}/out"},
         {"extracted 1 part and 1 folder; 2 failures"}, {"'dir/bad.txt': entry 'dir/bad.txt': CRC-32 mismatch"}, 1,
         {}, "", "", false, {"cat", "{D}/out/good.txt"}, {"fine"}, {}, {"{D}/out/dir/bad.txt"}},
    };
}

// The rows about archives whose end records are missing or broken.
std::vector<Session> recoverySessions()
{
    // Holds good.txt and dir/two.txt whole, then cut.txt broken off in its data, with nothing
    // after it. The rows read it and write only below {D}, so they can share it.
    const std::string cut = "{D}/../truncated.zip";
    const std::string broken = cut + ": no end-of-central-directory record";
    // The full message with its hint at --recover, expected when an archive named by its path is
    // opened without that option. The `cat` row on standard input expects a line break right after
    // "record", that is, the message without the hint.
    const std::string offered = broken + " (the archive's end records are missing or broken; --recover reads the "
                                         "entries whose local headers and data are whole)";
    // The announcement comes first, then the entry that was lost. The second fragment stops before
    // the offset, so the rows do not depend on the exact place of the cut.
    const std::vector<std::string> recovering = {broken + "; recovering the entries from their local headers",
                                                 cut + ": could not recover 'cut.txt' at offset "};
    // Recovery ends with status 1 even if every entry comes back: the bsdtar row expects 11
    // entries, 7 parts and 4 folders, the whole reading tree, and still "FAILED". In the cut
    // archive, 2 recovered entries give 2 parts and 1 folder, because dir/ has no entry of its own
    // and follows from the path dir/two.txt. With an intact directory, --recover changes nothing
    // and the status is 0.
    return {
        {"ls of a truncated archive says what is wrong", Maker::eNone, {"ls", cut}, {}, {offered}, 1},
        {"test of a truncated archive says what is wrong", Maker::eNone, {"test", cut}, {}, {offered}, 1},
        {"extract of a truncated archive writes nothing", Maker::eNone, {"extract", cut, "{D}/out"}, {}, {offered}, 1,
         {}, "", "", false, {}, {}, {}, {"{D}/out/good.txt"}},
        {"ls --recover lists the whole entries", Maker::eNone, {"ls", "-r", "--recover", cut},
         {"dir/\n", "dir/two.txt\n", "good.txt\n"}, recovering, 1, {"cut.txt"}},
        {"test --recover reads the whole entries", Maker::eNone, {"test", "--recover", cut},
         {cut + ": FAILED: the end records are missing or broken, 2 entries recovered from the local headers and 1 "
                "stretch of the file not read; the tree holds 2 parts, 1 folder"},
         recovering, 1},
        {"extract --recover writes the whole entries", Maker::eNone, {"extract", "--recover", cut, "{D}/out"},
         {"{D}/out: extracted 2 parts and 1 folder"}, recovering, 1, {}, "", "", false,
         {"cat", "{D}/out/good.txt", "{D}/out/dir/two.txt"}, {"the first entry\nthe second entry\n"}, {},
         {"{D}/out/cut.txt"}},
        {"cat of a truncated archive on standard input says what is wrong", Maker::eNone, {"cat", "-", "good.txt"}, {},
         {"standard input: no end-of-central-directory record\n"}, 1, {"first"}, cut},
        {"ls --recover of a truncated archive on standard input", Maker::eNone, {"ls", "--recover", "-"},
         {"dir/\n", "good.txt\n"},
         {"standard input: no end-of-central-directory record; recovering",
          "standard input: could not recover 'cut.txt'"},
         1, {}, cut},
        {"test --recover of entries with data descriptors", Maker::eBsdtarWithoutDirectory, {"test", "--recover", "{A}"},
         {"{A}: FAILED: the end records are missing or broken, 11 entries recovered from the local headers; the tree "
          "holds 7 parts, 4 folders"},
         {"{A}: no end-of-central-directory record; recovering"}, 1},
        {"extract --recover of entries with data descriptors", Maker::eBsdtarWithoutDirectory,
         {"extract", "--recover", "{A}", "{D}/out", "doc"}, {"extracted 4 parts"}, {}, 1, {}, "", "", false,
         {"cat", "{D}/out/doc/sub/c.txt", "{D}/out/doc/B.txt"}, {"C text\nB text\n"}},
        {"an archive whose directory is whole needs no recovery", Maker::eInfoZip, {"test", "--recover", "{A}"},
         {"{A}: OK: 7 parts, 4 folders"}, {}, 0},
    };
}

// The rows about the command line as a whole: version, help, and how errors are worded and
// counted. An unknown command gives status 2; an archive that is missing, or is a directory, gives
// 1.
std::vector<Session> conventionSessions()
{
    // VELKARC_EXPECTED_VERSION has to be a string literal, as it is joined with the literals
    // around it when compiled. The missing-archive row is not wrapped in posixOnly, so its wording
    // is expected on Windows as well.
    return {
        {"--version shows the library's version", Maker::eNone, {"--version"},
         {"velkarc, VelkArchive " VELKARC_EXPECTED_VERSION "\n"}, {}, 0},
        {"help COMMAND", Maker::eNone, {"help", "ls"}, {"Usage: velkarc ls ", "-r, --recursive", "-q, --quiet"}, {}, 0},
        {"COMMAND --help", Maker::eNone, {"rm", "--help"}, {"Usage: velkarc rm ", "does what it can"}, {}, 0},
        {"help of no command", Maker::eNone, {"help", "nope"}, {}, {"no command 'nope'"}, 2},
        {"a missing archive in the system's words", Maker::eNone, {"ls", "{D}/missing.zip"}, {},
         {"velkarc: {D}/missing.zip: No such file or directory\n"}, 1},
        {"a directory is no archive", Maker::eNone, {"test", "{D}"}, {}, {"velkarc: {D}: is a directory"}, 1},
        {"the partial-failure rule in --help", Maker::eNone, {"--help"},
         {"Every command does what it can", "Exit status: 0 on success, 1 when the archive or any item failed"}, {},
         0},
    };
}

// Holds the files that the rows read and the steps that run a row. Google Test makes a new object
// for each TEST_F, so the constructor runs again for each. Within one test the rows share {T} and
// the archives beside it, so a row should write only below its own {D}, where {A} lies too.
class VelkarcSessions : public VelkarcTest
{
protected:
    VelkarcSessions()
    {
        // The one page that is written on every system; rows that add a single file use it, so
        // that they can run on Windows.
        writeFile("tree/pages/a.txt", "a\n");
#ifndef _WIN32
        // What a Windows folder cannot hold: names that differ only in case,
        // a name holding '\\'.
        writeFile("tree/pages/Index.html", "upper\n");
        // On a disk that ignores case this would overwrite the page just written, and the rows
        // that expect "3 parts" from {T}/pages would find two.
        writeFile("tree/pages/index.html", "lower\n");
        writeFile("tree/dirs/Doc/other.txt", "other\n");
        writeFile("tree/dirs/doc/mine.txt", "mine\n");
        // Outside Windows a backslash is an ordinary character in a file name, so this is one file
        // in names/ and not a folder named back. A ZIP reader could take it for a separator, and
        // the rows expect the tool to skip it.
        writeFile("tree/names/back\\slash", "back\n");
#endif
        writeFile("tree/names/ok.txt", "ok\n");
        // The twin of pages/a.txt, kept in another folder so that Windows can hold both. The names
        // meet only in the archive: given as two operands, both files land at its root as a.txt
        // and A.TXT.
        writeFile("tree/names/A.TXT", "names A\n");
        // Makes an entry name of 5 + 200 + 1 + 84 = 290 bytes. Its longest component has 200,
        // within the 255 that common file systems allow, so the file can exist on disk while its
        // full name passes 255.
        writeFile("tree/long/" + std::string(200, 'd') + "/" + std::string(80, 'f') + ".txt", "long\n");
        writeFile("tree/long/short.txt", "short\n");
        // Matches top.txt of the reading tree but for case. Given as operands, upper/TOP.TXT and
        // upper/DOC enter the archive under their last names, next to top.txt and doc/.
        writeFile("tree/upper/TOP.TXT", "another top\n");
        writeFile("tree/upper/DOC/more.txt", "more\n");
        velk_test::ZipFixture damaged;
        // addFile hands back the entry it added, and the checksum is replaced before writeTo
        // produces the bytes. This archive holds nothing but the bad entry, whereas faulty.zip
        // puts such an entry beside a good one.
        damaged.addFile("dir/bad.txt", "these bytes do not match the recorded CRC-32", 8).crc = 0x12345678;
        damaged.writeTo(path("damaged.zip"));
        velk_test::ZipFixture faulty;
        faulty.addFile("good.txt", "fine", 8);
        faulty.addFile("dir/bad.txt", "these bytes do not match the recorded CRC-32", 8).crc = 0x12345678;
        // Changes the name in the local header alone; the central directory keeps dir/odd.txt,
        // which is how the rows refer to it.
        faulty.addFile("dir/odd.txt", "its local header names another entry").localName = "dir/other.txt";
        faulty.writeTo(path("faulty.zip"));
        // Names beyond ASCII (UTF-8, general-purpose bit 11), whose case
        // only Unicode folding relates: Greek, the Kelvin sign, Deseret.
        velk_test::ZipFixture unicode;
        // The casePairSessions rows ask for these names in their other case. The last is U+10400,
        // whose small form is U+10428; both lie beyond U+FFFF and take four bytes in UTF-8, so
        // folding has to work on code points and not on 16-bit units.
        for (const char* name : {"Stra\u00DFe/\u03A3\u039F\u03A6\u0399\u0391.txt", "\u212A.txt", "\U00010400.txt"})
            unicode.addFile(name, "unicode\n").flags = 0x0800;
        unicode.writeTo(path("unicode.zip"));
        // Cut inside the third entry's data: no directory, no end records.
        velk_test::ZipFixture whole;
        whole.addFile("good.txt", "the first entry\n", 8);
        whole.addFile("dir/two.txt", "the second entry\n");
        whole.addFile("cut.txt", "the third entry, which the cut leaves unfinished\n", 8);
        const std::string bytes = whole.bytes();
        // find stops at the first "cut.txt", the one in the local header, since the central
        // directory comes after the data. The name has 7 characters, so 12 bytes from its start
        // leave 5 bytes after it. A change to the entry's name has to keep the cut past the name,
        // because recovery reports the entry by it.
        writeFile("truncated.zip", bytes.substr(0, bytes.find("cut.txt") + 12));
        // Bytes that do not deflate, so the archive outgrows the limit too.
        std::mt19937 generator(15);
        // 64 KiB is sixteen times the 4 KiB limit of the rows that use it. The fixed seed gives
        // the same bytes in each run.
        std::string random(64 * 1024, '\0');
        for (char& byte : random)
            byte = static_cast<char>(generator());
        writeFile("tree/big/random.bin", random);
        // Made here, without the limit, because the extract row runs under it and needs a ready
        // archive whose part is too large to write. It has to follow the writing of tree/big.
        velkarc({"create", path("bigsource.zip"), path("tree/big")});
    }

    void writeFile(const std::string& name, const std::string& bytes)
    {
        // Makes the folders above the file, since opening a file for writing does not. Folders
        // that exist already are no error, so the calls in the constructor may come in any order.
        fs::create_directories(fs::path(path(name)).parent_path());
        velk_test::writeFileBytes(path(name), bytes);
    }

    // Puts the archive that `maker` made into `archive`.
    void makeArchive(Maker maker, const std::string& archive)
    {
        std::string made;
        switch (maker) {
        // Leaves {A} without a file. A row with this maker brings its input through {D}/.., {T} or
        // standard input, or needs none.
        case Maker::eNone:
            return;
        case Maker::eVelkarc: {
            // Built by the tool under test rather than copied, so these rows depend on `create` as
            // well. Naming the four items one by one puts them at the root of the archive; naming
            // the folder reading/ would put them all below it.
            std::vector<std::string> args = {"create", archive};
            for (const char* name : {"alpha", "doc", "Zeta", "top.txt"})
                args.push_back(kMadeArchives + "/reading/" + name);
            velkarc(args);
            return;
        }
        // These stems have to match the names of the archives that the build puts into
        // VELKARC_SESSION_ARCHIVES.
        case Maker::eInfoZip: made = "zip"; break;
        case Maker::e7Zip: made = "7z"; break;
        case Maker::eBsdtar: made = "bsdtar"; break;
        case Maker::ePython: made = "python"; break;
        case Maker::eInfoZipCaseTwins: made = "zip-case-twins"; break;
        case Maker::ePythonMethods: made = "python-methods"; break;
        case Maker::eBsdtarWithoutDirectory: made = "bsdtar-without-directory"; break;
        case Maker::ePythonFolderTwins: made = "python-folder-twins"; break;
        }
        std::error_code error;
        // The row gets a copy, so rm, add or mkdir cannot spoil the made archive for later rows.
        // Overwriting is needed: the reading test calls runSessions once per maker on the same
        // object, so the second maker's first row meets session0/input.zip again. With `error`
        // passed, a failed copy is reported as a test failure instead of an exception.
        fs::copy_file(velk_test::diskPath(kMadeArchives + "/" + made + ".zip"), velk_test::diskPath(archive),
                      fs::copy_options::overwrite_existing, error);
        // ASSERT leaves makeArchive only. runSessions goes on with the row, which then reports its
        // own failures as well.
        ASSERT_FALSE(error) << makerName(maker) << ": " << error.message();
    }

    // What a program run after a session shows: velkarc's output, the
    // bytes of the files `cat` names (read here), or Info-ZIP unzip's
    // listing (-l) or bytes (-p); where unzip cannot be started (Windows)
    // the archive's central directory and entries are read here instead.
    static RunResult runAfterwards(const std::vector<std::string>& command)
    {
        // Needs a command with at least its name, as both begin() + 1 and front() require an
        // element. runSessions skips rows whose `then` is empty before it comes here.
        const std::vector<std::string> args(command.begin() + 1, command.end());
        if (command.front() == "velkarc")
            return runProgram(velkarcPath(), args);
        RunResult result;
        result.status = 0;
        if (command.front() == "cat") {
            for (const std::string& file : args) {
                // A missing file must count as a failure, as with the real cat. What was read
                // before it is kept in the output for the message.
                if (!fs::is_regular_file(velk_test::diskPath(file)))
                    return {1, result.out, "no file " + file};
                result.out += velk_test::readFileBytes(file);
            }
            return result;
        }
#ifndef _WIN32
        return runProgram(command.front(), args);
#else
        // unzip -l ARCHIVE, or unzip -p ARCHIVE NAME...
        const std::vector<StoredEntry> entries = storedEntries(args.at(1));
        // Without this, an archive in which nothing was found would give empty output with status
        // 0, and a row that checks only thenLacks would pass.
        if (entries.empty())
            return {1, "", args.at(1) + ": no entries"};
        for (const StoredEntry& entry : entries) {
            if (args.at(0) == "-l") {
                // One name per line, without the sizes and dates that unzip prints beside it. The
                // rows look for fragments in order, so the names are enough.
                result.out += entry.name + "\n";
            } else if (std::find(args.begin() + 2, args.end(), entry.name) != args.end()) {
                // An entry whose data is not at hand ends the run with status 1 rather than being
                // passed over, so the reason shows in the failure. The outer loop goes over the
                // entries, so the bytes come in the archive's order and not in that of the
                // arguments.
                if (!entry.data)
                    return {1, result.out, entry.name + ": not readable here"};
                result.out += *entry.data;
            }
        }
        return result;
#endif
    }

    // Puts the values in for the placeholders wherever they occur: with {D} as /tmp/x/session3,
    // "{D}/out" becomes /tmp/x/session3/out. The search resumes behind the text just put in, so a
    // value that held its own key could not loop for ever. The map goes through {A}, {D}, {T} in
    // that order, so a value must not contain a later key, which would be replaced in turn.
    static std::string expand(std::string text, const std::map<std::string, std::string>& values)
    {
        for (const auto& [key, value] : values) {
            for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        }
        return text;
    }

    // The same for a list; order and number of the strings stay, which matters for arguments and
    // for fragments checked in order.
    static std::vector<std::string> expand(const std::vector<std::string>& texts,
                                           const std::map<std::string, std::string>& values)
    {
        std::vector<std::string> result;
        for (const std::string& text : texts)
            result.push_back(expand(text, values));
        return result;
    }

    // Standard error as the rows give it: Windows' C runtime writes its
    // text stream's line ends as "\r\n" (standard output is binary there).
    static std::string messageText(std::string text)
    {
#ifdef _WIN32
        // Removes the '\r' and leaves the '\n' at the same place, where the search goes on:
        // "a\r\nb" becomes "a\nb". A '\r' without a '\n' behind it stays.
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
            text.erase(at, 1);
#endif
        return text;
    }

    // Searches for each fragment from the end of the one found before. In "sub/\na.txt\nB.txt\n"
    // the first fragment "sub/\n" is at 0, so the search for "a.txt\n" starts at 5 and the one for
    // "B.txt\n" at 11. A fragment can also match the end of a longer line, such as "sub/\n" in
    // "doc/sub/\n".
    static void expectInOrder(const std::string& text, const std::vector<std::string>& fragments,
                              const std::string& what)
    {
        std::size_t from = 0;
        for (const std::string& fragment : fragments) {
            const std::size_t at = text.find(fragment, from);
            // EXPECT_NE does not leave the function, hence the second test below: npos plus the
            // fragment's size would wrap round to a small number. After a miss `from` stays where
            // it was, and the remaining fragments are still checked.
            EXPECT_NE(at, std::string::npos) << what << ": '" << fragment << "' missing or out of order in:\n" << text;
            if (at != std::string::npos)
                from = at + fragment.size();
        }
    }

    // Searches the whole text, wherever the wanted fragments were found. An empty fragment occurs
    // in any text, so it would make the check fail each time.
    static void expectLacks(const std::string& text, const std::vector<std::string>& fragments,
                            const std::string& what)
    {
        for (const std::string& fragment : fragments)
            EXPECT_EQ(text.find(fragment), std::string::npos) << what << ": '" << fragment << "' in:\n" << text;
    }

    // Runs the rows one after the other: prepare {A}, fill in the paths, run the tool, check its
    // output and the absent paths, then run `then` on what was written. The checks here are
    // EXPECTs, so a failing row does not keep the later ones from running.
    void runSessions(const std::vector<Session>& sessions)
    {
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const Session& session = sessions[i];
            // Lasts until the end of this turn of the loop, so failures reported inside
            // makeArchive and the expect helpers name the row too.
            SCOPED_TRACE(session.name);
#ifdef _WIN32
            if (!session.windowsSkip.empty()) {
                // Printed rather than left to GTEST_SKIP, which would return from runSessions and
                // drop the rows that follow.
                std::printf("skipped on Windows: %s: %s\n", session.name.c_str(), session.windowsSkip.c_str());
                continue;
            }
#endif
            // A folder for the row, directly below the test's folder, so that {D}/../faulty.zip
            // reaches the shared archives. The number starts at 0 in each call, so rows run for
            // several makers find the folder of the maker before and must not count on an empty
            // {D}.
            const std::string scratch = path("session" + std::to_string(i));
            fs::create_directories(scratch);
            const std::string archive = scratch + "/input.zip";
            makeArchive(session.maker, archive);
            const std::map<std::string, std::string> values = {
                {"{A}", archive}, {"{T}", path("tree")}, {"{D}", scratch}};

            std::vector<std::string> args = expand(session.args, values);
            Redirects redirects;
            // Set only when the row names a file, so that otherwise the default of Redirects
            // holds.
            if (!session.input.empty())
                redirects.input = expand(session.input, values);
            redirects.output = expand(session.output, values);
            std::string program = velkarcPath();
            if (session.underFileSizeLimit) {
                // Gives prlimit --fsize=4096 velkarc create ...; the tool's path has to go into
                // the arguments before `program` is replaced below. prlimit sets the limit and
                // then becomes the tool, so the status is the tool's own. A write past the limit
                // raises SIGXFSZ, which ends a process that does not handle or ignore it; the rows
                // expect the tool to live on and report "File too large" with status 1.
                args.insert(args.begin(), {"--fsize=4096", program});
                program = "prlimit";
            }
            const RunResult result = runProgram(program, args, redirects);
            EXPECT_EQ(result.status, session.status) << "stdout:\n" << result.out << "\nstderr:\n" << result.err;
            expectInOrder(result.out, expand(session.out, values), "stdout");
            expectInOrder(messageText(result.err), expand(session.err, values), "stderr");
            expectLacks(result.out, expand(session.outLacks, values), "stdout");
            // For rows whose failure must leave nothing behind, such as an archive to which
            // nothing could be added or a part that did not read.
            for (const std::string& absent : expand(session.absent, values))
                EXPECT_FALSE(fs::exists(velk_test::diskPath(absent))) << absent << " exists";

            if (session.then.empty())
                continue;
            // Runs without the file-size limit. It must succeed even where the session itself was
            // expected to end with 1: that is how a row shows that the possible part of the work
            // was done.
            const RunResult after = runAfterwards(expand(session.then, values));
            EXPECT_EQ(after.status, 0) << session.then.front() << ":\n" << after.out << after.err;
            expectInOrder(after.out, expand(session.thenOut, values), "afterwards");
            expectLacks(after.out, expand(session.thenLacks, values), "afterwards");
        }
    }
};

// Takes the four makers whose archives hold the plain reading tree as another tool wrote it. The
// twin and method archives hold other entries, so these rows would not fit them.
TEST_F(VelkarcSessions, ReadingArchivesOfOtherTools)
{
    for (const Maker maker : {Maker::eInfoZip, Maker::e7Zip, Maker::eBsdtar, Maker::ePython})
        runSessions(readingSessions(maker));
}

TEST_F(VelkarcSessions, AddingFromDiskSkipsWhatCannotBeAPart)
{
    runSessions(writingSessions());
}

// The rows save archives with names that differ only in case, then list the file that was written
// to see which names are still there.
TEST_F(VelkarcSessions, WhatThePackageLeavesOutIsNamedAndNeverLostSilently)
{
    runSessions(leftOutSessions());
}

TEST_F(VelkarcSessions, ReadCommandsSeeEachEntryOfACasePair)
{
    runSessions(casePairSessions());
}

TEST_F(VelkarcSessions, AnEntryThatDoesNotReadConcernsItAlone)
{
    runSessions(faultySessions());
}

TEST_F(VelkarcSessions, ATruncatedArchiveIsNamedAndItsWholeEntriesRecovered)
{
    runSessions(recoverySessions());
}

TEST_F(VelkarcSessions, CommandLineConventions)
{
    runSessions(conventionSessions());
}

} // namespace
} // namespace velkarc_test
