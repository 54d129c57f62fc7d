// create, add, rm, mkdir, cp and repack: commands that write an archive. An
// edit changes the package in memory and then saves it. An item that cannot
// be done is reported and the others go on; when nothing could be done,
// nothing is saved and the archive file stays as it was.
#include "Commands.h"
#include "DiskImporter.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "PartBytes.h"
#include "PathSelection.h"
#include "ToolError.h"
#include "TreeWalk.h"

namespace velkarc {

namespace {

// Where a save to `target` goes, as messages name it.
std::string targetName(const std::string& target)
{
    return PackageFile::isStandardStream(target) ? "standard output" : target;
}

// Saves and reports what the archive now holds.
int saveAndReport(PackageFile& file, const std::string& target)
{
    file.saveTo(target);
    writeSummary(targetName(target) + ": saved: " + totalsText(totalsOf(file.root())));
    return eExitSuccess;
}

// Saves, unless every item failed and so there is nothing new to save.
int saveWhenChanged(PackageFile& file, bool changed)
{
    if (!changed && anyFailureReported()) {
        reportProblem(file.name() + ": nothing was changed, so nothing was written");
        return eExitFailure;
    }
    return saveAndReport(file, file.path());
}

// An archive written to standard output keeps it for the archive's bytes.
void reserveStandardOutputFor(const std::string& target)
{
    if (PackageFile::isStandardStream(target))
        keepStandardOutputForData();
}

PackageFile openForEditing(const Arguments& arguments)
{
    const std::string& path = arguments.operands[0];
    reserveStandardOutputFor(path);
    PackageFile file = PackageFile::open(path);
    file.requireWritable();
    file.requireNothingLeftOut(arguments.has("--drop-left-out"));
    return file;
}

int addFromDisk(PackageFile& file, ZipFolder& target, const Arguments& arguments)
{
    DiskImporter importer(file.path(), arguments.has("--symlinks"));
    for (std::size_t i = 1; i < arguments.operands.size(); ++i)
        importer.add(target, arguments.operands[i]);
    return saveWhenChanged(file, importer.addedAnything());
}

std::vector<std::string> operandsFrom(const Arguments& arguments, std::size_t first)
{
    return {arguments.operands.begin() + static_cast<std::ptrdiff_t>(first), arguments.operands.end()};
}

void copyPart(ZipPart& source, ZipFolder& destination, const std::wstring& name)
{
    if (destination.getPart(name.c_str()) == &source)
        throw OperationError(displayPath(source) + " would be copied onto itself");
    ZipPart& copy = partForWriting(destination, name);
    if (!copyPartBytes(source, copy))
        throw OperationError("could not write the bytes of " + displayPath(copy));
}

void copyFolder(ZipFolder& source, ZipFolder& destination, const std::wstring& name)
{
    for (const Velk::Serialization::ZipData* at = &destination; at; at = at->getParent()) {
        if (at == &source)
            throw OperationError(displayPath(source) + " cannot be copied into itself");
    }
    if (destination.getFolder(name.c_str()))
        throw OperationError(displayChildPath(destination, name, true) + " exists already");
    ZipFolder& copy = folderForWriting(destination, name);
    bool copied = true;
    for (std::uint32_t i = 0; i < source.parts(); ++i)
        copied = source.part(i)->copyTo(&copy) && copied;
    for (std::uint32_t i = 0; i < source.folders(); ++i)
        copied = source.folder(i)->copyTo(&copy) && copied;
    if (!copied)
        throw OperationError("could not copy everything in " + displayPath(source));
}

} // namespace

int runCreate(const Arguments& arguments)
{
    reserveStandardOutputFor(arguments.operands[0]);
    PackageFile file = PackageFile::create(arguments.operands[0]);
    return addFromDisk(file, file.root(), arguments);
}

int runAdd(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments);
    ZipFolder* target = &file.root();
    if (const std::string* folder = arguments.value("--to"))
        target = &makeFolders(file.root(), parsePackagePath(*folder).names);
    return addFromDisk(file, *target, arguments);
}

int runRemove(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments);
    const std::vector<std::string> operands = operandsFrom(arguments, 1);
    for (const std::string& argument : operands) {
        if (parsePackagePath(argument).names.empty())
            throw UsageError("the root folder cannot be removed");
    }
    bool removed = false;
    for (const std::string& argument : operands) {
        const std::vector<ResolvedNode> nodes = outermost(selectNodes(file.root(), argument));
        if (nodes.empty())
            reportFailure(file.name() + ": " + nothingSelected(argument));
        for (const ResolvedNode& node : nodes) {
            if (node.part) {
                writeItem("removed " + displayPath(*node.part));
                const std::wstring name = node.part->getName();
                node.parent->deletePart(name.c_str());
            } else {
                writeItem("removed " + displayPath(*node.folder));
                const std::wstring name = node.folder->getName();
                node.parent->deleteFolder(name.c_str());
            }
            removed = true;
        }
    }
    return saveWhenChanged(file, removed);
}

int runMakeFolders(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments);
    bool made = false;
    for (const std::string& argument : operandsFrom(arguments, 1)) {
        const PackagePath path = parsePackagePath(argument);
        try {
            makeFolders(file.root(), path.names);
            made = true;
        } catch (const OperationError& error) {
            reportFailure(file.name() + ": " + error.what());
        }
    }
    return saveWhenChanged(file, made);
}

int runCopy(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments);
    const std::string& sourceArgument = arguments.operands[1];
    const ResolvedNode source = lookUp(file.root(), parsePackagePath(sourceArgument));
    if (!source.found())
        throw OperationError(file.name() + ": '" + sourceArgument + "' is not in the archive");
    if (source.folder == &file.root())
        throw UsageError("the root folder cannot be copied; copy the folders and parts in it");

    // Into an existing folder under the source's own name, or as a new name.
    const PackagePath destination = parsePackagePath(arguments.operands[2]);
    const ResolvedNode existing = lookUp(file.root(), destination);
    ZipFolder* into = nullptr;
    std::wstring name;
    if (destination.folderOnly || (existing.folder && !existing.part)) {
        into = &makeFolders(file.root(), destination.names);
        name = source.part ? source.part->getName() : source.folder->getName();
    } else {
        into = &makeFolders(file.root(), {destination.names.begin(), destination.names.end() - 1});
        name = destination.names.back();
    }

    if (source.part)
        copyPart(*source.part, *into, name);
    else
        copyFolder(*source.folder, *into, name);
    return saveAndReport(file, file.path());
}

int runRepack(const Arguments& arguments)
{
    reserveStandardOutputFor(arguments.operands[1]);
    PackageFile file = PackageFile::open(arguments.operands[0]);
    file.requireNothingLeftOut(arguments.has("--drop-left-out"));
    return saveAndReport(file, arguments.operands[1]);
}

} // namespace velkarc
