// extract: parts and folders to disk, through SafeExtractor, read one entry
// at a time through the catalog.
#include "tools/velkarc/CatalogView.h"
#include "tools/velkarc/Commands.h"
#include "tools/velkarc/Interruption.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/PathSelection.h"
#include "tools/velkarc/Progress.h"
#include "tools/velkarc/SafeExtractor.h"
#include "tools/velkarc/ToolError.h"

namespace velkarc {

namespace {

ExtractOptions extractOptions(const Arguments& arguments)
{
    ExtractOptions options;
    options.symlinks = arguments.has("--symlinks");
    if (arguments.has("--keep-existing") && arguments.has("--newer"))
        throw UsageError("extract: --keep-existing and --newer exclude each other");
    if (arguments.has("--keep-existing"))
        options.existing = ExistingFiles::keep;
    else if (arguments.has("--newer"))
        options.existing = ExistingFiles::replaceOlder;
    return options;
}

} // namespace

int runExtract(const Arguments& arguments)
{
    // An interrupt stops the part under way, whose temporary file goes;
    // what is in place already stays.
    const InterruptScope interrupts;
    const CatalogView view = CatalogView::open(
        arguments.operands[0], arguments.has("--recover") ? Recovery::eWanted : Recovery::eOffered);
    const std::string& directory = arguments.operands[1];

    // Every PATH is looked up before anything is written; one that names
    // nothing is reported and the others are extracted.
    std::vector<ResolvedNode> selection;
    for (std::size_t i = 2; i < arguments.operands.size(); ++i) {
        const std::vector<ResolvedNode> nodes = selectNodes(view.root(), arguments.operands[i], CaseRule::eExact);
        if (nodes.empty())
            reportFailure(view.name() + ": " + nothingSelected(view.root(), arguments.operands[i]));
        selection.insert(selection.end(), nodes.begin(), nodes.end());
    }
    // An entry whose name has no place in a tree is not extracted: a
    // failure when everything was asked for.
    const bool everything = arguments.operands.size() == 2;
    view.reportUnplaced(everything);
    if (everything)
        selection.push_back(ResolvedNode{nullptr, &view.root(), nullptr});
    selection = outermost(selection);

    TreeTotals work;
    for (const ResolvedNode& node : selection) {
        const TreeTotals totals = node.part ? TreeTotals{0, 1, view.sizeOf(*node.part)} : view.totalsOf(*node.folder);
        work.parts += totals.parts;
        work.bytes += totals.bytes;
    }
    Progress progress(work.parts, work.bytes);
    SafeExtractor extractor(view, directory, extractOptions(arguments), progress);
    for (const ResolvedNode& node : selection) {
        if (node.part)
            extractor.extractPart(*node.part);
        else
            extractor.extractFolder(*node.folder);
    }
    extractor.makeLinks();

    progress.finish();
    std::string summary = directory + ": extracted " + countOf(extractor.partsWritten(), "part", "parts") + " and " +
                          countOf(extractor.foldersWritten(), "folder", "folders");
    if (extractor.partsKept() > 0)
        summary += "; kept " + countOf(extractor.partsKept(), "existing file", "existing files");
    if (extractor.refusals() > 0)
        summary += "; refused " + countOf(extractor.refusals(), "name", "names");
    if (extractor.failures() > 0)
        summary += "; " + countOf(extractor.failures(), "failure", "failures");
    writeSummary(summary);
    return extractor.refusals() + extractor.failures() == 0 ? eExitSuccess : eExitFailure;
}

} // namespace velkarc
