// Exchange of a part's whole content with a disk file.
#include <Velk/Serialization/ZipPart.h>

#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "src/parts/ZipPartContent.h"

namespace Velk::Serialization {

bool ZipPart::readFromFile(const wchar_t* filePath)
{
    return readFromFile(Velk::OS::defaultEnv(), filePath);
}

bool ZipPart::writeToFile(const wchar_t* filePath) const
{
    return writeToFile(Velk::OS::defaultEnv(), filePath);
}

bool ZipPart::readFromFile(Velk::OS::Env& env, const wchar_t* filePath)
{
    // The file is opened and measured before the content is touched, so a
    // file that cannot be opened leaves the part as it was.
    CZipFile file(env, filePath, CZipFile::modeRead);
    const std::uint64_t length = file.GetLength();
    impl()->SetLength(length);
    // One read moves the whole file, 4 GiB and more included, straight into
    // the content's buffer.
    if (length != 0)
        file.Read(impl()->GetBuffer(), length);
    return true;
}

bool ZipPart::writeToFile(Velk::OS::Env& env, const wchar_t* filePath) const
{
    CZipFile file(env, filePath, CZipFile::modeCreate | CZipFile::modeWrite);
    const std::uint64_t length = impl()->GetLength();
    if (length != 0)
        file.Write(impl()->GetBuffer(), length);
    // Closed here rather than by the destructor, so that a failure to
    // finish the file is reported.
    file.Close();
    return true;
}

} // namespace Velk::Serialization
