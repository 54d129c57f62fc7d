/*
 * Ties each subcommand's name to its help texts, accepted options, operand limits and run function
 * in one constant table. No command runs here: allCommands() hands out a view of the table, a row
 * is looked up by name, and parsing the command line with that row's options gives the Arguments
 * its function takes. Options and notes that several commands share are defined once above the
 * table, and the rows refer to them or to arrays holding them.
 */
#include "tools/velkarc/Commands.h"

namespace velkarc {

namespace {

// Pieces that several commands share.
constexpr OptionSpec kStoreLinks = {"--symlinks", "-y", "", "store symbolic links as links instead of following them"};
// The commands that read an archive whose end records are missing or broken
// take it.
constexpr OptionSpec kRecover = {"--recover", "", "",
                                 "read an archive whose end records are missing or broken from its local headers"};
// Goes with kRecover: the rows that show this note (ls, extract and test) are the ones whose
// option lists hold that option. Keep the two together, or the help would promise an option that
// the parser rejects as unknown. Like the other long texts here, it has no newline at its end.
constexpr std::string_view kRecoverNote =
    "An archive whose end records or central directory are missing or broken (a\n"
    "download cut short) fails, saying so; with --recover its entries are read\n"
    "from their local headers instead, in file order: each whose header and data\n"
    "are whole, and what could not be read is named (exit status 1).";
// The commands that write an archive they opened.
constexpr std::string_view kEditNote =
    "The archive is written through the library's editor: every entry stays\n"
    "under its exact name (names that differ only in case are different\n"
    "entries), and the entries the command leaves alone are copied as they are,\n"
    "never inflated. A new file is written beside the archive and renamed over\n"
    "it, so a failure leaves the old archive as it was.";

// All three are flags, since their value names are empty, so "-lr" sets both "--long" and
// "--recursive". kRecover has no short name and must be given in full.
constexpr OptionSpec kListOptions[] = {{"--long", "-l", "", "show kind, mode, date, sizes, method and CRC-32"},
                                       {"--recursive", "-r", "", "list everything below, as full paths"},
                                       kRecover};
// The first entry shares its names with kStoreLinks but is separate because the help differs:
// links are restored here, not stored. The parser accepts "-n" and "-u" together and passes both
// on, so how they combine is for runExtract to settle.
constexpr OptionSpec kExtractOptions[] = {
    {"--symlinks", "-y", "", "restore symbolic links as links when they stay inside DIR"},
    {"--keep-existing", "-n", "", "never replace an existing file"},
    {"--newer", "-u", "", "replace an existing file only when it is older than its entry"},
    kRecover};
// A row's span needs an array to refer to, so even a single option gets one.
constexpr OptionSpec kCreateOptions[] = {kStoreLinks};
// "--to" is the one option in these tables that takes a value: its non-empty value name makes the
// parser take one, and also appears in the error when it is missing. The folder is not an operand,
// so "add a.zip x.txt --to doc" has two operands, just meeting the minimum of 2.
constexpr OptionSpec kAddOptions[] = {{"--to", "", "FOLDER", "add into FOLDER (made when missing) instead of the root"},
                                      kStoreLinks};
constexpr OptionSpec kTestOptions[] = {kRecover};

// Rows are filled by position, and the first five fields are all string views, so two swapped
// texts still compile and only show up wrong in the help. Empty text or {} stands for no details,
// note or options; mkdir has a note but no details. The operand counts include the archive: cp
// takes exactly 3 (ARCHIVE, SRC, DEST), while cat needs at least 2. kAnyNumber is the largest
// std::size_t, so comparing a count with it as the maximum never rejects.
constexpr Command kCommands[] = {
    {"tree", "ARCHIVE", "Show the archive's tree with the size of every part.",
     "Folders end with '/'. Each folder shows its folders, then its parts, each\n"
     "by name without regard to case; names that differ only in case are\n"
     "separate entries, shown side by side. The last line gives the totals.",
     "", {}, 1, 1, runTree},
    {"ls", "ARCHIVE [PATH...]", "List the folders and parts in a folder (the root by default).",
     "Folders end with '/' and come first; names are sorted without regard to\n"
     "case. A PATH naming a part lists that part; a quoted pattern lists what it\n"
     "matches under full paths. With -l every line shows the kind (d for a\n"
     "folder, l for a symbolic link, - for a part) and permissions, the date,\n"
     "the size in bytes (for a folder, of everything below it), the compressed\n"
     "size, the method, the CRC-32 and the name (a link's with '-> target').\n"
     "With -r everything below the folder is listed, one full path a line.\n"
     "The archive's directory alone is read: nothing is inflated. An entry the\n"
     "directory shows to be damaged is named (exit status 1), the rest listed.\n"
     "Every entry is listed under its exact name. A PATH or pattern matches\n"
     "names exactly, case included; one that matches nothing so but matches\n"
     "ignoring case names those entries and fails.",
     kRecoverNote, kListOptions, 1, Command::kAnyNumber, runList},
    {"cat", "ARCHIVE PATH...", "Write the bytes of parts to standard output.",
     "The parts are written in the order named; a pattern's in listing order.\n"
     "A part that does not read is named and the others are written. Names\n"
     "match exactly, as ls matches them.",
     "", {}, 2, Command::kAnyNumber, runCat},
    {"extract", "ARCHIVE DIR [PATH...]", "Write parts and folders into the directory DIR.",
     "Without PATH everything is extracted; a PATH naming a folder extracts it with\n"
     "everything in it. DIR is made when missing. Nothing is ever written outside\n"
     "DIR: names holding '..' or '.', absolute names, drive letters (C:) and\n"
     "symbolic links met inside DIR are refused, each named on standard error,\n"
     "and the rest is extracted. Each file is written under a temporary name\n"
     "and takes its own name only once its size and CRC-32 check out, so an\n"
     "entry that fails leaves the file that was there as it was. Existing\n"
     "files are replaced, unless -n keeps them all or -u keeps those not older\n"
     "than their entries. Files and directories get their entries' modification\n"
     "times and permission bits (never set-user-ID or set-group-ID). A symbolic\n"
     "link entry becomes a file holding its target; with --symlinks a link,\n"
     "made after everything else, when its target followed on disk (through\n"
     "the links made before it) stays inside DIR; others are refused, and so\n"
     "are targets holding a NUL or control byte. Names match exactly, as ls\n"
     "matches them; on Windows, whose file names ignore case, the second of two\n"
     "entries whose names differ only in case is skipped and named.",
     kRecoverNote, kExtractOptions, 2, Command::kAnyNumber, runExtract},
    {"create", "ARCHIVE FILE-OR-DIR...", "Make a new archive from files and directories.",
     "Each file becomes a part and each directory a folder, under its own name\n"
     "('.' adds a directory's contents). An existing ARCHIVE is replaced. A file\n"
     "or directory whose name equals, without regard to case, one added before it\n"
     "into the same folder is skipped and named, and so is a file whose name\n"
     "cannot be a part name (one holding '\\', say); the rest is written.\n"
     "Each part and folder keeps its file's modification time and mode.\n"
     "Symbolic links are followed, as zip does; with --symlinks each is stored\n"
     "as a link: a part holding its target, with the link's mode.",
     "", kCreateOptions, 2, Command::kAnyNumber, runCreate},
    {"add", "ARCHIVE FILE-OR-DIR... [--to FOLDER]", "Add files and directories to an archive.",
     "A part of the very same name gets the file's bytes; a name that differs\n"
     "in case is another entry. The files create skips are skipped, and so is a\n"
     "file where the archive has a folder of its name or a directory where it\n"
     "has a part; times, modes and links are taken as create takes them.",
     kEditNote, kAddOptions, 2, Command::kAnyNumber, runAdd},
    {"rm", "ARCHIVE PATH...", "Remove parts and folders (with everything in them).",
     "A PATH ending with '/' names a folder; otherwise a part of exactly that\n"
     "name is removed when there is one, else the folder.",
     kEditNote, {}, 2, Command::kAnyNumber, runRemove},
    {"mkdir", "ARCHIVE PATH...", "Make folders, and any missing folders above them.",
     "", kEditNote, {}, 2, Command::kAnyNumber, runMakeFolders},
    {"cp", "ARCHIVE SRC DEST", "Copy a part or a folder inside the archive.",
     "When DEST is an existing folder or ends with '/', SRC is copied into it\n"
     "under its own name; otherwise the copy is named DEST. An existing part\n"
     "DEST is replaced; an existing folder is never merged into. The copies'\n"
     "data is copied as it is, never recompressed.",
     kEditNote, {}, 3, 3, runCopy},
    {"test", "ARCHIVE", "Read every entry, checking sizes and CRC-32, and report the totals.",
     "Each entry is read on its own; each that fails is named with the cause,\n"
     "and the exit status is then 1. Entries whose names differ only in case\n"
     "are sound: a note names those a package opened from the archive would\n"
     "leave out.",
     kRecoverNote, kTestOptions, 1, 1, runTest},
    {"repack", "IN OUT", "Read the archive IN and write it anew to OUT.",
     "Every entry is copied as it is, under its exact name, with a new central\n"
     "directory; what lies outside the entries (gaps, a stub in front) is left\n"
     "out. OUT is written beside itself and renamed into place.",
     "", {}, 2, 2, runRepack},
};

} // namespace

// Gives a view, not a copy: the table has static storage, so the span and pointers to its rows
// stay valid for the whole run. Rows come in the order written above, which is not sorted by name,
// so a binary search by name would not work.
std::span<const Command> allCommands()
{
    return kCommands;
}

} // namespace velkarc
