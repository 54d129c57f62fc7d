// create, add, rm, mkdir, cp and repack: commands that write an archive,
// through the library's editor. An edit changes the archive's list of
// entries in memory and then writes it back, the entries it leaves alone
// copied as they are: every entry of the archive stays, under its exact
// name, case pairs included. An item that cannot be done is reported and
// the others go on; when nothing could be done, nothing is written and the
// archive file stays as it was.
#include "tools/velkarc/Commands.h"
#include "tools/velkarc/DiskImporter.h"
#include "tools/velkarc/EditedArchive.h"
#include "tools/velkarc/EntrySelection.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/PathSelection.h"
#include "tools/velkarc/ToolError.h"

namespace velkarc {

namespace {

// Where a save to `target` goes, as messages name it.
std::string targetName(const std::string& target)
{
    return EditedArchive::isStandardStream(target) ? "standard output" : target;
}

// Saves and reports what the archive now holds.
int saveAndReport(EditedArchive& archive, const std::string& target)
{
    archive.saveTo(target);
    writeSummary(targetName(target) + ": saved: " + totalsText(archive.totals()));
    return eExitSuccess;
}

// Saves, unless every item failed and so there is nothing new to save.
int saveWhenChanged(EditedArchive& archive, bool changed)
{
    if (!changed && anyFailureReported()) {
        reportProblem(archive.name() + ": nothing was changed, so nothing was written");
        return eExitFailure;
    }
    return saveAndReport(archive, archive.path());
}

// An archive written to standard output keeps it for the archive's bytes.
void reserveStandardOutputFor(const std::string& target)
{
    if (EditedArchive::isStandardStream(target))
        keepStandardOutputForData();
}

EditedArchive openForEditing(const Arguments& arguments)
{
    const std::string& path = arguments.operands[0];
    reserveStandardOutputFor(path);
    return EditedArchive::open(path);
}

// The directory entries along `names` that are missing, added (like
// mkdir -p); a file entry in the way is refused.
void makeFolders(EditedArchive& archive, const std::vector<std::wstring>& names)
{
    for (std::size_t depth = 1; depth <= names.size(); ++depth) {
        const std::vector<std::wstring> prefix(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(depth));
        if (archive.fileEntry(prefix) != ZipEditor::kNotFound)
            throw OperationError(displayPath(prefix, false) + " is a part, not a folder");
        if (archive.holdsFolder(prefix))
            continue;
        archive.addFolder(entryNameOf(prefix, true), ZipEditor::kTimeOfCommit, ZipEditor::kDefaultMode);
    }
}

int addFromDisk(EditedArchive& archive, const std::vector<std::wstring>& into, const Arguments& arguments)
{
    DiskImporter importer(archive, arguments.has("--symlinks"));
    for (std::size_t i = 1; i < arguments.operands.size(); ++i)
        importer.add(into, arguments.operands[i]);
    return saveWhenChanged(archive, importer.addedAnything());
}

std::vector<std::string> operandsFrom(const Arguments& arguments, std::size_t first)
{
    return {arguments.operands.begin() + static_cast<std::ptrdiff_t>(first), arguments.operands.end()};
}

std::vector<std::wstring> joined(std::vector<std::wstring> names, const std::vector<std::wstring>& more)
{
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

void copyFile(EditedArchive& archive, std::uint64_t source, const std::vector<std::wstring>& destination)
{
    const std::vector<std::wstring> from = namesOfEntry(*archive.editor().entry(source));
    if (from == destination)
        throw OperationError(displayPath(from, false) + " would be copied onto itself");
    if (archive.holdsFolder(destination))
        throw OperationError(displayPath(destination, true) + " is a folder");
    // An existing part of that name is replaced.
    if (const std::uint64_t existing = archive.fileEntry(destination); existing != ZipEditor::kNotFound)
        archive.remove(existing);
    archive.copy(source, entryNameOf(destination, false));
}

void copyFolder(EditedArchive& archive, const std::vector<std::wstring>& source,
                const std::vector<std::wstring>& destination)
{
    if (destination.size() >= source.size() && std::equal(source.begin(), source.end(), destination.begin()))
        throw OperationError(displayPath(source, true) + " cannot be copied into itself");
    if (archive.holdsFolder(destination))
        throw OperationError(displayPath(destination, true) + " exists already");
    if (archive.fileEntry(destination) != ZipEditor::kNotFound)
        throw OperationError(displayPath(destination, false) + " is a part");
    for (const std::uint64_t index : archive.entriesBelow(source)) {
        const ZipCatalogEntry& entry = *archive.editor().entry(index);
        const std::vector<std::wstring> names = namesOfEntry(entry);
        const std::vector<std::wstring> below(names.begin() + static_cast<std::ptrdiff_t>(source.size()), names.end());
        archive.copy(index, entryNameOf(joined(destination, below), entry.isDirectory));
    }
}

} // namespace

int runCreate(const Arguments& arguments)
{
    reserveStandardOutputFor(arguments.operands[0]);
    EditedArchive archive = EditedArchive::create(arguments.operands[0]);
    return addFromDisk(archive, {}, arguments);
}

int runAdd(const Arguments& arguments)
{
    EditedArchive archive = openForEditing(arguments);
    std::vector<std::wstring> into;
    if (const std::string* folder = arguments.value("--to")) {
        into = parsePackagePath(*folder).names;
        makeFolders(archive, into);
    }
    return addFromDisk(archive, into, arguments);
}

int runRemove(const Arguments& arguments)
{
    EditedArchive archive = openForEditing(arguments);
    const std::vector<std::string> operands = operandsFrom(arguments, 1);
    for (const std::string& argument : operands) {
        if (parsePackagePath(argument).names.empty())
            throw UsageError("the root folder cannot be removed");
    }
    bool removed = false;
    for (const std::string& argument : operands) {
        const EntrySelection selection = selectEntries(archive, argument);
        if (selection.empty())
            reportFailure(archive.name() + ": " + nothingSelected(argument));
        for (const std::uint64_t index : selection.files) {
            writeItem("removed " + displayPath(namesOfEntry(*archive.editor().entry(index)), false));
            archive.remove(index);
            removed = true;
        }
        for (const std::vector<std::wstring>& folder : selection.folders) {
            writeItem("removed " + displayPath(folder, true));
            for (const std::uint64_t index : archive.entriesBelow(folder))
                archive.remove(index);
            removed = true;
        }
    }
    return saveWhenChanged(archive, removed);
}

int runMakeFolders(const Arguments& arguments)
{
    EditedArchive archive = openForEditing(arguments);
    bool made = false;
    for (const std::string& argument : operandsFrom(arguments, 1)) {
        try {
            makeFolders(archive, parsePackagePath(argument).names);
            made = true;
        } catch (const OperationError& error) {
            reportFailure(archive.name() + ": " + error.what());
        }
    }
    return saveWhenChanged(archive, made);
}

int runCopy(const Arguments& arguments)
{
    EditedArchive archive = openForEditing(arguments);
    const std::string& sourceArgument = arguments.operands[1];
    const PackagePath source = parsePackagePath(sourceArgument);
    if (source.names.empty())
        throw UsageError("the root folder cannot be copied; copy the folders and parts in it");
    const std::uint64_t sourceFile = source.folderOnly ? ZipEditor::kNotFound : archive.fileEntry(source.names);
    if (sourceFile == ZipEditor::kNotFound && !archive.holdsFolder(source.names))
        throw OperationError(archive.name() + ": '" + sourceArgument + "' is not in the archive");

    // Into an existing folder under the source's own name, or as a new name.
    const PackagePath destination = parsePackagePath(arguments.operands[2]);
    std::vector<std::wstring> target = destination.names;
    if (destination.folderOnly || archive.holdsFolder(destination.names)) {
        makeFolders(archive, destination.names);
        target.push_back(source.names.back());
    } else {
        makeFolders(archive, {destination.names.begin(), destination.names.end() - 1});
    }

    try {
        if (sourceFile != ZipEditor::kNotFound)
            copyFile(archive, sourceFile, target);
        else
            copyFolder(archive, source.names, target);
    } catch (const OperationError& error) {
        throw OperationError(archive.name() + ": " + error.what());
    }
    return saveAndReport(archive, archive.path());
}

int runRepack(const Arguments& arguments)
{
    reserveStandardOutputFor(arguments.operands[1]);
    EditedArchive archive = EditedArchive::open(arguments.operands[0]);
    return saveAndReport(archive, arguments.operands[1]);
}

} // namespace velkarc
