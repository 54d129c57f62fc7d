// Benchmark driver for VelkArchive, through its public API only. Each run
// does one operation once, measures it, and prints one JSON line:
//
//   velk_bench open-file ARCHIVE        open a package from a file (loads everything)
//   velk_bench open-buffer ARCHIVE      the same from a buffer read beforehand
//   velk_bench save-file ARCHIVE OUT    open ARCHIVE, touch every part, then measure saveAs(OUT)
//   velk_bench save-memory ARCHIVE      open ARCHIVE, touch every part, then measure saveToMemory
//   velk_bench save-unchanged-file ARCHIVE OUT  open ARCHIVE, then measure saveAs(OUT) of the
//                                       package as it was opened
//   velk_bench save-unchanged-memory ARCHIVE    the same with saveToMemory
//   velk_bench edit-file ARCHIVE PART FILE  measure open, the part PART (a path) given the
//                                       bytes of FILE, and save() back to ARCHIVE
//   velk_bench lookup-all ARCHIVE       getPart of every part in its folder
//   velk_bench lookup-single ARCHIVE FOLDER  one lookup in the folder FOLDER
//   velk_bench copy-tree ARCHIVE        copyTo of the whole tree into another package
//   velk_bench open-buffer-loop ARCHIVE open-buffer again and again, timed per call
//   velk_bench save-memory-loop ARCHIVE save-memory again and again, timed per call
//
// A part whose content is unchanged since the open is saved by copying its
// kept compressed bytes. Touching a part (writing its first byte over with
// itself) makes it changed without changing its bytes, so that the save
// deflates every part again, as the save of an edited or a built package does.
//
// The number of codec threads is the library's business: it reads
// VELKARCHIVE_THREADS, which the driver sets.
#include "bench/BenchSupport.h"

#include <Velk/Serialization/ZipPackage.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

namespace {

std::wstring widen(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (length == static_cast<std::size_t>(-1)) {
        bench::fail("path is not valid in the current locale: " + text);
    }
    wide.resize(length);
    return wide;
}

struct TreeCounts
{
    std::uint64_t folders = 0;
    std::uint64_t parts = 0;
    std::uint64_t bytes = 0;
};

// Visits every folder below `root` (not the root itself) and every part.
template <typename FolderVisitor, typename PartVisitor>
void walkTree(ZipFolder* root, FolderVisitor onFolder, PartVisitor onPart)
{
    std::vector<ZipFolder*> pending{root};
    while (!pending.empty()) {
        ZipFolder* folder = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < folder->parts(); ++i) {
            onPart(folder, folder->part(i));
        }
        for (std::uint32_t i = 0; i < folder->folders(); ++i) {
            onFolder(folder->folder(i));
            pending.push_back(folder->folder(i));
        }
    }
}

TreeCounts countTree(ZipFolder* root)
{
    TreeCounts counts;
    walkTree(
        root, [&](ZipFolder*) { ++counts.folders; },
        [&](ZipFolder*, ZipPart* part) {
            ++counts.parts;
            counts.bytes += part->size();
        });
    return counts;
}

bench::JsonLine& addCounts(bench::JsonLine& line, const TreeCounts& counts)
{
    return line.add("folders", counts.folders).add("entries", counts.parts).add("bytes", counts.bytes);
}

std::string threadSetting()
{
    const char* value = std::getenv("VELKARCHIVE_THREADS");
    return value != nullptr ? value : "default";
}

// Destroys a package when the run ends.
struct PackageHolder
{
    ZipPackage* package;
    ~PackageHolder() { ZipPackage::destroy(package); }
};

ZipPackage* openOrFail(const std::wstring& path)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::open(path.c_str(), status);
    if (package == nullptr) {
        bench::fail("open failed with status " + std::to_string(status));
    }
    return package;
}

ZipPackage* createOrFail()
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::create(status);
    if (package == nullptr) {
        bench::fail("create failed with status " + std::to_string(status));
    }
    return package;
}

// Writes every part's first byte over with itself: the content stays, but
// the part no longer counts as unchanged since the open.
void touchEveryPart(ZipFolder* root)
{
    walkTree(
        root, [](ZipFolder*) {},
        [](ZipFolder*, ZipPart* part) {
            unsigned char first = 0;
            part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
            if (part->size() > 0 && !(part->read(first) && part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin) == 0 &&
                                      part->write(first))) {
                bench::fail("touching a part failed");
            }
        });
}

// The part at `path` (folder names and the part's, separated by '/').
ZipPart* partAtPath(ZipFolder* root, const std::string& path)
{
    ZipFolder* folder = root;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        folder = folder->getFolder(widen(path.substr(start, slash - start)).c_str());
        if (folder == nullptr) {
            bench::fail("no folder on the path " + path);
        }
        start = slash + 1;
    }
    ZipPart* part = folder->getPart(widen(path.substr(start)).c_str());
    if (part == nullptr) {
        bench::fail("no part " + path);
    }
    return part;
}

void report(bench::JsonLine line, const bench::Measurement& measurement, std::uint64_t repetitions = 1)
{
    line.add(measurement, repetitions).add("threads", threadSetting()).print();
}

void openFile(const std::string& archive)
{
    const std::wstring path = widen(archive);
    bench::Measurement measurement;
    PackageHolder holder{openOrFail(path)};
    measurement.stop();
    bench::JsonLine line;
    report(addCounts(line, countTree(holder.package->getRoot())), measurement);
}

void openBuffer(const std::string& archive)
{
    std::vector<unsigned char> bytes = bench::readWholeFile(archive);
    bench::Measurement measurement;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHolder holder{ZipPackage::open(bytes.data(), static_cast<unsigned int>(bytes.size()), status)};
    measurement.stop();
    if (holder.package == nullptr) {
        bench::fail("open from a buffer failed with status " + std::to_string(status));
    }
    bench::JsonLine line;
    report(addCounts(line, countTree(holder.package->getRoot())), measurement);
}

void saveFile(const std::string& archive, const std::string& output, bool touched)
{
    PackageHolder holder{openOrFail(widen(archive))};
    if (touched) {
        touchEveryPart(holder.package->getRoot());
    }
    const std::wstring outputPath = widen(output);
    bench::Measurement measurement;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const bool saved = holder.package->saveAs(outputPath.c_str(), status);
    measurement.stop();
    if (!saved) {
        bench::fail("saveAs failed with status " + std::to_string(status));
    }
    struct stat written{};
    stat(output.c_str(), &written);
    bench::JsonLine line;
    line.add("out_bytes", static_cast<std::uint64_t>(written.st_size));
    report(addCounts(line, countTree(holder.package->getRoot())), measurement);
}

void saveMemory(const std::string& archive, bool touched)
{
    PackageHolder holder{openOrFail(widen(archive))};
    if (touched) {
        touchEveryPart(holder.package->getRoot());
    }
    unsigned char* buffer = nullptr;
    bench::Measurement measurement;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const std::uint32_t size = holder.package->saveToMemory(&buffer, status);
    measurement.stop();
    if (size == 0) {
        bench::fail("saveToMemory failed with status " + std::to_string(status));
    }
    holder.package->releaseBuffer(buffer);
    bench::JsonLine line;
    line.add("out_bytes", static_cast<std::uint64_t>(size));
    report(addCounts(line, countTree(holder.package->getRoot())), measurement);
}

// The edit cycle of a host: open the archive, give one part new content,
// save the package back to the same file. Every other part is unchanged.
void editFile(const std::string& archive, const std::string& partPath, const std::string& replacement)
{
    const std::wstring path = widen(archive);
    const std::wstring replacementPath = widen(replacement);
    bench::Measurement measurement;
    PackageHolder holder{openOrFail(path)};
    if (!partAtPath(holder.package->getRoot(), partPath)->readFromFile(replacementPath.c_str())) {
        bench::fail("readFromFile failed for " + replacement);
    }
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const bool saved = holder.package->save(status);
    measurement.stop();
    if (!saved) {
        bench::fail("save failed with status " + std::to_string(status));
    }
    struct stat written{};
    stat(archive.c_str(), &written);
    bench::JsonLine line;
    line.add("out_bytes", static_cast<std::uint64_t>(written.st_size));
    report(addCounts(line, countTree(holder.package->getRoot())), measurement);
}

void lookupAll(const std::string& archive)
{
    PackageHolder holder{openOrFail(widen(archive))};
    std::vector<std::pair<ZipFolder*, ZipPart*>> targets;
    walkTree(
        holder.package->getRoot(), [](ZipFolder*) {},
        [&](ZipFolder* folder, ZipPart* part) { targets.emplace_back(folder, part); });
    std::uint64_t misses = 0;
    bench::Measurement measurement;
    for (const auto& [folder, part] : targets) {
        misses += folder->getPart(part->getName()) != part ? 1 : 0;
    }
    measurement.stop();
    bench::JsonLine line;
    line.add("lookups", static_cast<std::uint64_t>(targets.size()))
        .add("per_lookup_ns", targets.empty() ? 0.0 : measurement.seconds() * 1e9 / static_cast<double>(targets.size()))
        .add("misses", misses);
    report(line, measurement);
}

// How long a loop over work too short to time once runs at least.
constexpr double kMinimumLoopSeconds = 0.3;

// Opens the archive from a buffer and destroys the package again, in a loop:
// the cost of a call on a small package.
void openBufferLoop(const std::string& archive)
{
    std::vector<unsigned char> bytes = bench::readWholeFile(archive);
    TreeCounts counts;
    bench::Measurement measurement;
    const std::uint64_t steps = bench::repeatFor(kMinimumLoopSeconds, 256, [&] {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        PackageHolder holder{ZipPackage::open(bytes.data(), static_cast<unsigned int>(bytes.size()), status)};
        if (holder.package == nullptr) {
            bench::fail("open from a buffer failed with status " + std::to_string(status));
        }
        counts.parts = holder.package->getRoot()->parts();
    });
    measurement.stop();
    bench::JsonLine line;
    report(line.add("entries", counts.parts), measurement, steps);
}

// Saves the package opened from the archive to memory and releases the
// buffer, in a loop.
void saveMemoryLoop(const std::string& archive)
{
    PackageHolder holder{openOrFail(widen(archive))};
    touchEveryPart(holder.package->getRoot());
    std::uint32_t size = 0;
    bench::Measurement measurement;
    const std::uint64_t steps = bench::repeatFor(kMinimumLoopSeconds, 256, [&] {
        unsigned char* buffer = nullptr;
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        size = holder.package->saveToMemory(&buffer, status);
        if (size == 0) {
            bench::fail("saveToMemory failed with status " + std::to_string(status));
        }
        holder.package->releaseBuffer(buffer);
    });
    measurement.stop();
    bench::JsonLine line;
    report(line.add("out_bytes", static_cast<std::uint64_t>(size)), measurement, steps);
}

// Lookups of the names of one folder's parts, in a shuffled order, repeated
// until the loop has run long enough to time.
void lookupSingle(const std::string& archive, const std::string& folderName)
{
    PackageHolder holder{openOrFail(widen(archive))};
    ZipFolder* folder = holder.package->getRoot()->getFolder(widen(folderName).c_str());
    if (folder == nullptr || folder->parts() == 0) {
        bench::fail("no parts in the folder " + folderName);
    }
    std::vector<std::wstring> names;
    names.reserve(folder->parts());
    for (std::uint32_t i = 0; i < folder->parts(); ++i) {
        names.emplace_back(folder->part(i)->getName());
    }
    std::shuffle(names.begin(), names.end(), std::mt19937_64(20240601));

    constexpr std::uint64_t batch = 64;
    std::uint64_t lookups = 0;
    std::uint64_t misses = 0;
    bench::Measurement measurement;
    bench::repeatFor(kMinimumLoopSeconds, 256 / batch, [&] {
        for (std::uint64_t i = 0; i < batch; ++i, ++lookups) {
            misses += folder->getPart(names[lookups % names.size()].c_str()) == nullptr ? 1 : 0;
        }
    });
    measurement.stop();
    bench::JsonLine line;
    line.add("folder_parts", static_cast<std::uint64_t>(names.size()))
        .add("lookups", lookups)
        .add("per_lookup_ns", measurement.seconds() * 1e9 / static_cast<double>(lookups))
        .add("misses", misses);
    report(line, measurement);
}

void copyTree(const std::string& archive)
{
    PackageHolder source{openOrFail(widen(archive))};
    PackageHolder target{createOrFail()};
    ZipFolder* from = source.package->getRoot();
    ZipFolder* to = target.package->getRoot();
    bench::Measurement measurement;
    for (std::uint32_t i = 0; i < from->parts(); ++i) {
        from->part(i)->copyTo(to);
    }
    for (std::uint32_t i = 0; i < from->folders(); ++i) {
        from->folder(i)->copyTo(to);
    }
    measurement.stop();
    const TreeCounts copied = countTree(to);
    const TreeCounts original = countTree(from);
    if (copied.parts != original.parts || copied.bytes != original.bytes || copied.folders != original.folders) {
        bench::fail("the copy differs from the source tree");
    }
    bench::JsonLine line;
    report(addCounts(line, copied), measurement);
}

[[noreturn]] void usage()
{
    bench::fail("usage: velk_bench open-file|open-buffer|save-memory|save-unchanged-memory|lookup-all|copy-tree|open-buffer-loop|"
                "save-memory-loop ARCHIVE"
                " | save-file|save-unchanged-file ARCHIVE OUT | lookup-single ARCHIVE FOLDER"
                " | edit-file ARCHIVE PART FILE");
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (argc < 3) {
        usage();
    }
    const std::string operation = argv[1];
    const std::string argument = argv[2];
    try {
        if (operation == "open-file") {
            openFile(argument);
        } else if (operation == "open-buffer") {
            openBuffer(argument);
        } else if (operation == "save-file" && argc > 3) {
            saveFile(argument, argv[3], true);
        } else if (operation == "save-unchanged-file" && argc > 3) {
            saveFile(argument, argv[3], false);
        } else if (operation == "edit-file" && argc > 4) {
            editFile(argument, argv[3], argv[4]);
        } else if (operation == "save-memory") {
            saveMemory(argument, true);
        } else if (operation == "save-unchanged-memory") {
            saveMemory(argument, false);
        } else if (operation == "lookup-all") {
            lookupAll(argument);
        } else if (operation == "lookup-single" && argc > 3) {
            lookupSingle(argument, argv[3]);
        } else if (operation == "copy-tree") {
            copyTree(argument);
        } else if (operation == "open-buffer-loop") {
            openBufferLoop(argument);
        } else if (operation == "save-memory-loop") {
            saveMemoryLoop(argument);
        } else {
            usage();
        }
    } catch (const std::exception& error) {
        bench::fail(std::string("exception: ") + error.what());
    }
    return 0;
}
