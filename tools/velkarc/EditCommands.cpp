// create, add, rm, mkdir, cp and repack: commands that write an archive. An
// edit changes the package in memory and saves it only when every step
// succeeded, so a failed command leaves the archive file as it was.
#include "Commands.h"
#include "DiskImporter.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "PartBytes.h"
#include "ToolError.h"
#include "TreeWalk.h"

namespace velkarc {

namespace {

// Saves and reports what the archive now holds.
int saveAndReport(PackageFile& file, const std::string& target)
{
    if (target == file.path())
        file.save();
    else
        file.saveAs(target);
    writeOut(target + ": saved: " + totalsText(totalsOf(file.root())) + "\n");
    return eExitSuccess;
}

PackageFile openForEditing(const std::string& path)
{
    PackageFile file = PackageFile::open(path);
    file.requireWritable();
    return file;
}

void addFromDisk(PackageFile& file, ZipFolder& target, const std::vector<std::string>& inputs)
{
    DiskImporter importer(file.path());
    for (const std::string& input : inputs)
        importer.add(target, input);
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
    PackageFile file = PackageFile::create(arguments.operands[0]);
    addFromDisk(file, file.root(), operandsFrom(arguments, 1));
    return saveAndReport(file, file.path());
}

int runAdd(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments.operands[0]);
    ZipFolder* target = &file.root();
    if (const std::string* folder = arguments.value("--to"))
        target = &makeFolders(file.root(), parsePackagePath(*folder).names);
    addFromDisk(file, *target, operandsFrom(arguments, 1));
    return saveAndReport(file, file.path());
}

int runRemove(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments.operands[0]);
    for (const std::string& argument : operandsFrom(arguments, 1)) {
        const PackagePath path = parsePackagePath(argument);
        if (path.names.empty())
            throw UsageError("the root folder cannot be removed");
        const ResolvedNode node = lookUp(file.root(), path);
        if (!node.found())
            throw OperationError(file.path() + ": '" + argument + "' is not in the archive");
        const std::wstring& name = path.names.back();
        if (node.part)
            node.parent->deletePart(name.c_str());
        else
            node.parent->deleteFolder(name.c_str());
    }
    return saveAndReport(file, file.path());
}

int runMakeFolders(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments.operands[0]);
    for (const std::string& argument : operandsFrom(arguments, 1))
        makeFolders(file.root(), parsePackagePath(argument).names);
    return saveAndReport(file, file.path());
}

int runCopy(const Arguments& arguments)
{
    PackageFile file = openForEditing(arguments.operands[0]);
    const std::string& sourceArgument = arguments.operands[1];
    const ResolvedNode source = lookUp(file.root(), parsePackagePath(sourceArgument));
    if (!source.found())
        throw OperationError(file.path() + ": '" + sourceArgument + "' is not in the archive");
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
    PackageFile file = PackageFile::open(arguments.operands[0]);
    return saveAndReport(file, arguments.operands[1]);
}

} // namespace velkarc
