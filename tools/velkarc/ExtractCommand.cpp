// extract: parts and folders to disk, through SafeExtractor.
#include "Commands.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "PathSelection.h"
#include "SafeExtractor.h"
#include "ToolError.h"

namespace velkarc {

int runExtract(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    const std::string& directory = arguments.operands[1];

    // Every PATH is looked up before anything is written; one that names
    // nothing is reported and the others are extracted.
    std::vector<ResolvedNode> selection;
    for (std::size_t i = 2; i < arguments.operands.size(); ++i) {
        const std::vector<ResolvedNode> nodes = selectNodes(file.root(), arguments.operands[i]);
        if (nodes.empty())
            reportFailure(file.name() + ": " + nothingSelected(arguments.operands[i]));
        selection.insert(selection.end(), nodes.begin(), nodes.end());
    }
    if (arguments.operands.size() == 2)
        selection.push_back(ResolvedNode{nullptr, &file.root(), nullptr});
    selection = outermost(selection);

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
    writeSummary(summary);
    return extractor.refusals() + extractor.failures() == 0 ? eExitSuccess : eExitFailure;
}

} // namespace velkarc
