// extract: parts and folders to disk, through SafeExtractor.
#include "Commands.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "SafeExtractor.h"
#include "ToolError.h"

namespace velkarc {

int runExtract(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    const std::string& directory = arguments.operands[1];

    // Every PATH is looked up before anything is written.
    std::vector<ResolvedNode> selection;
    for (std::size_t i = 2; i < arguments.operands.size(); ++i) {
        const ResolvedNode node = lookUp(file.root(), parsePackagePath(arguments.operands[i]));
        if (!node.found())
            throw OperationError(file.path() + ": '" + arguments.operands[i] + "' is not in the archive");
        selection.push_back(node);
    }
    if (selection.empty())
        selection.push_back(ResolvedNode{nullptr, &file.root(), nullptr});

    SafeExtractor extractor(directory);
    for (const ResolvedNode& node : selection) {
        if (node.part)
            extractor.extractPart(*node.part);
        else
            extractor.extractFolder(*node.folder);
    }

    std::string summary = directory + ": extracted " + countOf(extractor.partsWritten(), "part", "parts") + " and " +
                          countOf(extractor.foldersWritten(), "folder", "folders");
    if (extractor.refusals() > 0)
        summary += "; refused " + countOf(extractor.refusals(), "name", "names");
    if (extractor.failures() > 0)
        summary += "; " + countOf(extractor.failures(), "failure", "failures");
    writeOut(summary + "\n");
    return extractor.refusals() + extractor.failures() == 0 ? eExitSuccess : eExitFailure;
}

} // namespace velkarc
