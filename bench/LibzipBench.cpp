// The libzip peer: the same operations as velk_bench, done the way a libzip
// host does them. Every entry read is kept in memory, as a package keeps it.
//
//   libzip_bench read-file ARCHIVE       zip_open + zip_fread of every entry
//   libzip_bench read-buffer ARCHIVE     the same on a buffer source
//   libzip_bench write-file ARCHIVE OUT  zip_source_buffer + zip_close, default deflate
//   libzip_bench lookup-all ARCHIVE      zip_name_locate of every entry name
//   libzip_bench edit-file ARCHIVE NAME FILE  zip_open, the entry NAME replaced by the file FILE
//                                        (zip_file_add with ZIP_FL_OVERWRITE), zip_close
#include "bench/BenchSupport.h"

#include <zip.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// An entry held in memory so that it can be written to another archive. For a directory `bytes`
// stays empty.
struct Entry
{
    std::string name;
    std::vector<unsigned char> bytes;
    bool directory = false;
};

// The totals of a read and the buffers themselves, which the caller holds until after it stops the
// measurement so that they count towards the peak.
struct ReadResult
{
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::vector<std::unique_ptr<unsigned char[]>> contents;
};

[[noreturn]] void failWith(const std::string& what, zip_t* archive)
{
    bench::fail(what + ": " + (archive != nullptr ? zip_strerror(archive) : "no archive"));
}

[[noreturn]] void failWith(const std::string& what, const zip_error_t& error)
{
    // zip_error_strerror takes a non-const pointer because it may keep the text it builds inside
    // the error, so it is given a copy.
    zip_error_t copy = error;
    bench::fail(what + ": " + zip_error_strerror(&copy));
}

bool isDirectoryName(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == '/';
}

// Returns an open archive or ends the program. zip_open reports failure as a bare code, which has
// to be made into a zip_error_t before libzip can give its text.
zip_t* openFile(const std::string& path, int flags)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), flags, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        failWith("zip_open " + path, error);
    }
    return archive;
}

// On success the archive takes over the source, and discarding or closing the archive releases it;
// callers do not free it themselves.
zip_t* openSource(zip_source_t* source, int flags)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, flags, &error);
    if (archive == nullptr) {
        failWith("zip_open_from_source", error);
    }
    return archive;
}

// Reads every file entry whole into a buffer of its own.
ReadResult readEntries(zip_t* archive)
{
    ReadResult result;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            failWith("zip_stat_index", archive);
        }
        if (isDirectoryName(stat.name)) {
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file == nullptr) {
            failWith("zip_fopen_index", archive);
        }
        // Left uninitialised, which saves a zero-fill: an entry is kept only if zip_fread filled
        // all stat.size bytes.
        auto content = std::make_unique_for_overwrite<unsigned char[]>(stat.size + 1);
        const zip_int64_t read = zip_fread(file, content.get(), stat.size);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
            failWith("zip_fread", archive);
        }
        zip_fclose(file);
        result.entries += 1;
        result.bytes += stat.size;
        result.contents.push_back(std::move(content));
    }
    return result;
}

void reportRead(const ReadResult& result, const bench::Measurement& measurement)
{
    bench::JsonLine().add("entries", result.entries).add("bytes", result.bytes).add(measurement).print();
}

void readFile(const std::string& path)
{
    bench::Measurement measurement;
    zip_t* archive = openFile(path, ZIP_RDONLY);
    const ReadResult result = readEntries(archive);
    // The result has its own copies of the contents, so the archive can go first. Releasing it is
    // part of the measured time.
    zip_discard(archive);
    measurement.stop();
    reportRead(result, measurement);
}

void readBuffer(const std::string& path)
{
    // Read before the measurement starts, so loading the file is not timed and its memory is
    // already in the "before" figure. The source made below points into this vector (freep is 0),
    // so the vector must outlive the archive.
    std::vector<unsigned char> bytes = bench::readWholeFile(path);
    bench::Measurement measurement;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        failWith("zip_source_buffer_create", error);
    }
    zip_t* archive = openSource(source, ZIP_RDONLY);
    const ReadResult result = readEntries(archive);
    zip_discard(archive);
    measurement.stop();
    reportRead(result, measurement);
}

// Every entry of `path`, directories included, in archive order.
std::vector<Entry> loadEntries(const std::string& path)
{
    // Used ahead of a measurement, not within one. The archive is discarded at the end, so the
    // entries hold copies of names and contents and depend on nothing in libzip.
    zip_t* archive = openFile(path, ZIP_RDONLY);
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            failWith("zip_stat_index", archive);
        }
        Entry entry;
        entry.name = stat.name;
        entry.directory = isDirectoryName(stat.name);
        if (!entry.directory) {
            entry.bytes.resize(stat.size);
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            if (file == nullptr || zip_fread(file, entry.bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
                failWith("reading " + entry.name, archive);
            }
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

// Queues the entries in the order given. The sources point into entry.bytes without copying, and
// libzip reads them only in zip_close, so `entries` must stay alive and unchanged until then. A
// name that occurs twice ends the program, as ZIP_FL_OVERWRITE is not set.
void addEntries(zip_t* archive, const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries) {
        if (entry.directory) {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS) < 0) {
                failWith("zip_dir_add", archive);
            }
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (source == nullptr || zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS) < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to the caller.
            zip_source_free(source);
            failWith("zip_file_add", archive);
        }
    }
}

// The compression and the writing happen in zip_close, so this call has to lie inside the
// measurement. When it fails the archive stays valid, which is why its error text can still be
// read.
void closeOrFail(zip_t* archive)
{
    if (zip_close(archive) != 0) {
        failWith("zip_close", archive);
    }
}

void writeFile(const std::string& path, const std::string& output)
{
    const std::vector<Entry> entries = loadEntries(path);
    bench::Measurement measurement;
    // ZIP_TRUNCATE drops what an existing output file holds; without it, entries from an earlier
    // run would still be there and adding the same names would fail.
    zip_t* archive = openFile(output, ZIP_CREATE | ZIP_TRUNCATE);
    addEntries(archive, entries);
    closeOrFail(archive);
    measurement.stop();
    // The size is taken after the close, when the output has been written, and after stop(), so it
    // is not timed.
    struct stat written{};
    stat(output.c_str(), &written);
    bench::JsonLine()
        .add("entries", static_cast<std::uint64_t>(entries.size()))
        .add("out_bytes", static_cast<std::uint64_t>(written.st_size))
        .add(measurement)
        .print();
}

// The edit cycle of a host: open the archive, replace one entry's content,
// write the archive back. zip_close copies the other entries as they are.
void editFile(const std::string& path, const std::string& name, const std::string& replacement)
{
    bench::Measurement measurement;
    zip_t* archive = openFile(path, 0);
    // Start 0 and length -1 mean the whole file. Its content is read when the archive is closed,
    // so that is timed as well.
    zip_source_t* source = zip_source_file(archive, replacement.c_str(), 0, -1);
    // With ZIP_FL_OVERWRITE an entry of that name is replaced in its place; if there is none, a
    // new one is added.
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) < 0) {
        zip_source_free(source);
        failWith("zip_file_add " + name, archive);
    }
    closeOrFail(archive);
    measurement.stop();
    struct stat written{};
    stat(path.c_str(), &written);
    bench::JsonLine().add("out_bytes", static_cast<std::uint64_t>(written.st_size)).add(measurement).print();
}

// Times only the lookups: opening the archive and collecting the names come before the
// measurement, and the discard comes after it.
void lookupAll(const std::string& path)
{
    zip_t* archive = openFile(path, ZIP_RDONLY);
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr && !isDirectoryName(name)) {
            names.emplace_back(name);
        }
    }
    std::uint64_t misses = 0;
    bench::Measurement measurement;
    for (const std::string& name : names) {
        // zip_name_locate returns the entry's index, or -1 when it finds none. The names come from
        // this same archive, so a miss points to a failed lookup and not to a missing entry.
        misses += zip_name_locate(archive, name.c_str(), 0) < 0 ? 1 : 0;
    }
    measurement.stop();
    zip_discard(archive);
    bench::JsonLine()
        .add("lookups", static_cast<std::uint64_t>(names.size()))
        .add("per_lookup_ns", names.empty() ? 0.0 : measurement.seconds() * 1e9 / static_cast<double>(names.size()))
        .add("misses", misses)
        .add(measurement)
        .print();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        bench::fail("usage: libzip_bench read-file|read-buffer|lookup-all ARCHIVE | write-file ARCHIVE OUT"
                    " | edit-file ARCHIVE NAME FILE");
    }
    const std::string operation = argv[1];
    const std::string path = argv[2];
    // An operation that needs more arguments than were given matches no branch and ends in the
    // "unknown operation" failure.
    if (operation == "read-file") {
        readFile(path);
    } else if (operation == "read-buffer") {
        readBuffer(path);
    } else if (operation == "write-file" && argc > 3) {
        writeFile(path, argv[3]);
    } else if (operation == "lookup-all") {
        lookupAll(path);
    } else if (operation == "edit-file" && argc > 4) {
        editFile(path, argv[3], argv[4]);
    } else {
        bench::fail("unknown operation " + operation);
    }
    return 0;
}
