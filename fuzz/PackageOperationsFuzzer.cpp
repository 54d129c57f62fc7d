// Drives the public API with a sequence of operations decoded from the
// input (create, delete and rename folders and parts, write, read, seek,
// sub-streams, copies, save to memory and reopen) and keeps a plain model of
// the tree beside the package. After every step the package must hold
// exactly the model's tree, and after a save and reopen as well. Any
// disagreement traps, so libFuzzer keeps the input.
#include <Velk/Serialization/ZipPackage.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;
using Seek = Sarn::IBinaryStreamBase;

[[noreturn]] void disagree()
{
    __builtin_trap();
}

void check(bool agrees)
{
    if (!agrees)
        disagree();
}

struct ModelPart
{
    std::string bytes;
    std::uint64_t position = 0;
};

struct ModelFolder
{
    std::map<std::wstring, std::unique_ptr<ModelFolder>> folders;
    std::map<std::wstring, ModelPart> parts;
};

// The input, read a byte at a time; zeros once it runs out.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_next >= m_size; }
    std::uint8_t byte() { return m_next < m_size ? m_data[m_next++] : 0; }
    // Names from a small alphabet, so that operations meet the same nodes.
    std::wstring name() { return std::wstring(1, static_cast<wchar_t>(L'a' + byte() % 4)); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

struct PackageDeleter
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};
using PackageHandle = std::unique_ptr<ZipPackage, PackageDeleter>;

// The package folder and model folder at the same place.
struct Place
{
    ZipFolder* folder;
    ModelFolder* model;
};

// Every folder of both trees in the model's order; the package's folder is
// looked up by name, so a missing one is a disagreement.
void collect(ZipFolder* folder, ModelFolder* model, std::vector<Place>& places)
{
    places.push_back({folder, model});
    for (auto& [name, child] : model->folders) {
        ZipFolder* found = folder->getFolder(name.c_str());
        check(found != nullptr);
        collect(found, child.get(), places);
    }
}

std::string content(ZipPart& part)
{
    const std::uint64_t position = part.getCurPos();
    std::string bytes(static_cast<std::size_t>(part.size()), '\0');
    part.seek(0, Seek::eSeekBegin);
    unsigned int length = static_cast<unsigned int>(bytes.size());
    if (length != 0)
        part.readByteArray(bytes.data(), length);
    check(length == bytes.size());
    part.seek(static_cast<std::int64_t>(position), Seek::eSeekBegin);
    return bytes;
}

// The package's tree is the model's: same folders, same parts, same bytes
// and positions.
void compare(ZipFolder* folder, ModelFolder* model, bool positions)
{
    check(folder->folders() == model->folders.size());
    check(folder->parts() == model->parts.size());
    for (auto& [name, part] : model->parts) {
        ZipPart* found = folder->getPart(name.c_str());
        check(found != nullptr);
        check(content(*found) == part.bytes);
        if (positions)
            check(found->getCurPos() == part.position);
    }
    for (auto& [name, child] : model->folders) {
        ZipFolder* found = folder->getFolder(name.c_str());
        check(found != nullptr);
        compare(found, child.get(), positions);
    }
}

void resetPositions(ModelFolder& model)
{
    for (auto& [name, part] : model.parts)
        part.position = 0;
    for (auto& [name, child] : model.folders)
        resetPositions(*child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package(ZipPackage::create(status));
    ModelFolder model;

    for (int step = 0; step < 200 && !input.done(); ++step) {
        std::vector<Place> places;
        collect(package->getRoot(), &model, places);
        Place& place = places[input.byte() % places.size()];
        const std::wstring name = input.name();
        ZipFolder* folder = place.folder;
        ModelFolder* here = place.model;
        auto part = here->parts.find(name);
        ZipPart* packagePart = part == here->parts.end() ? nullptr : folder->getPart(name.c_str());

        switch (input.byte() % 11) {
        case 0: // create a folder (limited depth keeps the model small)
            if (here->folders.count(name) == 0 && places.size() < 24) {
                check(folder->createFolder(name.c_str()) != nullptr);
                here->folders.emplace(name, std::make_unique<ModelFolder>());
            }
            break;
        case 1: // delete a folder
            check(folder->deleteFolder(name.c_str()) == (here->folders.erase(name) == 1));
            break;
        case 2: // create a part, or empty the one of that name
            check(folder->createPart(name.c_str()) != nullptr);
            here->parts[name] = ModelPart();
            break;
        case 3: // delete a part
            check(folder->deletePart(name.c_str()) == (here->parts.erase(name) == 1));
            break;
        case 4: { // rename a part to a name no sibling part has
            const std::wstring newName = input.name();
            if (packagePart != nullptr && here->parts.count(newName) == 0) {
                packagePart->setName(newName.c_str(), false);
                ModelPart moved = part->second;
                here->parts.erase(part);
                here->parts.emplace(newName, moved);
            }
            break;
        }
        case 5: // write at the position
            if (packagePart != nullptr) {
                std::string bytes(input.byte() % 64, '\0');
                for (char& c : bytes)
                    c = static_cast<char>(input.byte());
                check(packagePart->writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
                      bytes.size());
                ModelPart& m = part->second;
                if (!bytes.empty()) {
                    if (m.bytes.size() < m.position + bytes.size())
                        m.bytes.resize(static_cast<std::size_t>(m.position) + bytes.size(), '\0');
                    std::copy(bytes.begin(), bytes.end(), m.bytes.begin() + static_cast<std::ptrdiff_t>(m.position));
                    m.position += bytes.size();
                }
            }
            break;
        case 6: // read from the position
            if (packagePart != nullptr) {
                ModelPart& m = part->second;
                unsigned int length = input.byte() % 64;
                std::string bytes(length, '\0');
                packagePart->readByteArray(bytes.data(), length);
                const std::size_t available =
                    m.position < m.bytes.size() ? m.bytes.size() - static_cast<std::size_t>(m.position) : 0;
                const std::size_t expected = std::min<std::size_t>(bytes.size(), available);
                check(length == expected);
                check(expected == 0 || bytes.compare(0, expected, m.bytes, static_cast<std::size_t>(m.position), expected) == 0);
                m.position += expected;
            }
            break;
        case 7: // seek to a place that is not before the first byte
            if (packagePart != nullptr) {
                ModelPart& m = part->second;
                const int mode = input.byte() % 3;
                const std::int64_t offset = input.byte() % 80;
                const std::uint64_t base = mode == 0 ? 0 : mode == 1 ? m.position : m.bytes.size();
                const auto wanted = static_cast<std::int64_t>(std::min<std::uint64_t>(base, offset));
                const std::int64_t move = (input.byte() & 1) ? -wanted : offset;
                m.position = base + move;
                check(packagePart->seek(move, static_cast<Seek::ESeekMode>(mode)) == m.position);
            }
            break;
        case 8: // read a window onto the part through a sub-stream
            if (packagePart != nullptr) {
                const ModelPart& m = part->second;
                const std::uint64_t offset = input.byte() % 80;
                const std::uint32_t length = input.byte() % 80;
                Sarn::IBinaryReadStream* window = packagePart->makeSubStream(offset, length);
                const std::size_t from = std::min<std::size_t>(offset, m.bytes.size());
                const std::string expected = m.bytes.substr(from, length);
                std::string bytes(expected.size() + 1, '\0');
                unsigned int read = static_cast<unsigned int>(bytes.size());
                window->readByteArray(bytes.data(), read);
                check(bytes.substr(0, read) == expected);
                window->deleteSubStream();
            }
            break;
        case 9: { // copy a part into another folder
            Place& target = places[input.byte() % places.size()];
            if (packagePart != nullptr) {
                const bool refused = target.model == here || target.model->parts.count(name) != 0;
                check(packagePart->copyTo(target.folder) == !refused);
                if (!refused) {
                    target.model->parts.emplace(name, ModelPart{part->second.bytes, 0});
                    target.folder->getPart(name.c_str())->seek(0, Seek::eSeekBegin);
                }
            }
            break;
        }
        default: { // save into memory and carry on with the reopened package
            unsigned char* buffer = nullptr;
            const std::uint32_t length = package->saveToMemory(&buffer, status);
            check(buffer != nullptr && length != 0);
            ZipPackage::EZipStatus reopened = ZipPackage::eZipOk;
            PackageHandle next(ZipPackage::open(buffer, length, reopened));
            package->releaseBuffer(buffer);
            check(next != nullptr);
            package = std::move(next);
            resetPositions(model);
            break;
        }
        }
        compare(package->getRoot(), &model, true);
    }
    return 0;
}
