// A part of a package tree: a named node whose content is a block of bytes
// held in memory, read and written as a binary stream with one position.
#pragma once

#include <Sarn/IBinaryReadStream.h>
#include <Sarn/IBinaryWriteStream.h>
#include <Velk/Serialization/ZipData.h>

#include <cstddef>
#include <cstdint>

class CZipMemFile;

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

class ZipFolder;

/// A part of a package tree: a named block of bytes held in memory, read
/// and written as a binary stream (Sarn::IBinaryReadStream and
/// Sarn::IBinaryWriteStream) with one position that reads and writes share.
/// A part has no lock: keep the stream operations of one part on one thread
/// at a time.
class VELK_ARCHIVE_API ZipPart : public ZipData,
                                 public virtual Sarn::IBinaryReadStream,
                                 public virtual Sarn::IBinaryWriteStream
{
public:
    /// Leaves the parent folder and frees the content.
    ~ZipPart() override;

    /// Copies this part, under its name, into the folder `target`: the same
    /// bytes, with what the part was loaded as; this part's position stays.
    /// False when `target` is this part's folder or already holds a part of
    /// this name.
    bool copyTo(ZipData* target) const override;

    // Sarn::IBinaryStreamBase
    std::uint64_t getCurPos() const override;
    std::uint64_t seek(std::int64_t offset, Sarn::IBinaryStreamBase::ESeekMode mode) override;
    std::uint64_t size() const override;

    // Sarn::IReadStreamBase
    bool eof() const override;
    bool read(double* values, std::uint32_t count) const override;
    bool read(double& value) const override;
    bool read(float* values, std::uint32_t count) const override;
    bool read(float& value) const override;
    bool read(std::uint64_t* values, std::uint32_t count) const override;
    bool read(std::uint64_t& value) const override;
    bool read(unsigned int* values, std::uint32_t count) const override;
    bool read(unsigned int& value) const override;
    bool read(unsigned short* values, std::uint32_t count) const override;
    bool read(unsigned short& value) const override;
    bool read(unsigned char* values, std::uint32_t count) const override;
    bool read(unsigned char& value) const override;
    bool read(std::int64_t* values, std::uint32_t count) const override;
    bool read(std::int64_t& value) const override;
    bool read(int* values, std::uint32_t count) const override;
    bool read(int& value) const override;
    bool read(short* values, std::uint32_t count) const override;
    bool read(short& value) const override;
    bool read(char* values, std::uint32_t count) const override;
    bool read(char& value) const override;
    bool read(bool* values, std::uint32_t count) const override;
    bool read(bool& value) const override;
    Sarn::IBinaryReadStream* makeSubStream(std::uint64_t offset, std::uint32_t length) const override;
    void deleteSubStream() override;
    std::uint32_t readByteArray(char* buffer, unsigned int& length) override;

    // Sarn::IWriteStreamBase
    bool write(const double* values, std::uint32_t count) override;
    bool write(const double& value) override;
    bool write(const float* values, std::uint32_t count) override;
    bool write(const float& value) override;
    bool write(const std::uint64_t* values, std::uint32_t count) override;
    bool write(const std::uint64_t& value) override;
    bool write(const unsigned int* values, std::uint32_t count) override;
    bool write(const unsigned int& value) override;
    bool write(const unsigned short* values, std::uint32_t count) override;
    bool write(const unsigned short& value) override;
    bool write(const unsigned char* values, std::uint32_t count) override;
    bool write(const unsigned char& value) override;
    bool write(const std::int64_t* values, std::uint32_t count) override;
    bool write(const std::int64_t& value) override;
    bool write(const int* values, std::uint32_t count) override;
    bool write(const int& value) override;
    bool write(const short* values, std::uint32_t count) override;
    bool write(const short& value) override;
    bool write(const char* values, std::uint32_t count) override;
    bool write(const char& value) override;
    bool write(const bool* values, std::uint32_t count) override;
    bool write(const bool& value) override;
    void flush() override;
    std::uint32_t writeByteArray(const char* buffer, std::uint32_t length) override;

    // Exchange of the whole content with a disk file.
    /// Replaces the content with the bytes of the disk file at `filePath`
    /// (at most 4 GiB less one byte). Throws CZipException when the file
    /// does not open.
    bool readFromFile(const wchar_t* filePath);
    /// Writes the whole content, whatever the position, to the disk file at
    /// `filePath`, made or emptied first; the position stays. Throws
    /// CZipException when the file cannot be made.
    bool writeToFile(const wchar_t* filePath) const;

protected:
    /// The index of the archive entry this part was loaded from, or 0xFFFF.
    std::uint16_t getReplaceIndex() const { return m_replaceIndex; }
    /// Sets the index of the archive entry this part was loaded from
    /// (0xFFFF: none).
    void setReplaceIndex(std::uint16_t index) { m_replaceIndex = index; }

private:
    ZipPart(ZipData* parent, const wchar_t* name, std::uint16_t replaceIndex);
    // A read-only window of `length` bytes at `offset` into `source`'s bytes.
    ZipPart(const ZipPart* source, std::uint64_t offset, std::uint32_t length);

    static ZipPart* create(ZipData* parent, const wchar_t* name, std::uint16_t replaceIndex);

    // readFromFile() and writeToFile() through `env`; the public ones hand
    // in the platform's own environment.
    bool readFromFile(Velk::OS::Env& env, const wchar_t* filePath);
    bool writeToFile(Velk::OS::Env& env, const wchar_t* filePath) const;

    // The memory file held in m_file; defined beside the memory file's type
    // (it must be complete for std::launder).
    CZipMemFile* impl() const;
    // Replaces the content, which must be empty, with an empty one whose
    // memory comes from `env` and grows by `growBy` bytes.
    void emptyContentFrom(Velk::OS::Env& env, std::uint64_t growBy);

    // Takes the kept entry the open gave the part as the one its present
    // content was loaded from.
    void keepLoadedEntry();
    // True when the part has a kept entry and its content is still that
    // entry's data: no byte changed since (the memory file's content
    // version is the one taken then).
    bool isUnchanged() const;
    bool keepsEntryTime() const override { return isUnchanged(); }

    void dumpOutStreamBuffer() const override;
    bool writeRaw(const void* bytes, std::uint64_t count);

    // The typed reads and writes: `count` values of T moved as one block of
    // little-endian images. A read with `wholeValue` succeeds only when every
    // byte arrived, otherwise when at least one did.
    template <typename T>
    bool writeValues(const T* values, std::uint32_t count);
    template <typename T>
    bool readValues(T* values, std::uint32_t count, bool wholeValue) const;

    // First, so that it fills the room the node base leaves after its last
    // member.
    std::uint16_t m_replaceIndex;
    // The content: a CZipMemFile made in place, so that it takes no
    // allocation of its own.
    static constexpr std::size_t kFileSize = 80;
    alignas(8) mutable unsigned char m_file[kFileSize];
    // The content version of the memory file when the kept entry was taken; 0, which
    // no memory file gives, when there is none.
    std::uint64_t m_keptVersion = 0;

    friend class ZipFolder;
    friend class ZipPackage;
};

} // namespace Velk::Serialization
