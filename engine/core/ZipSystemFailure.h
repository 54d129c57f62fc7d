// A failure of the operating system behind the engine, told apart from the
// engine's own: what the engine was doing, on which path, and the system's
// error, so that whoever catches it can report the cause as the system gave
// it. It is a CZipException (eFileError) whose what() reads
// "<path>: <the system's message>", so code that knows only the base sees
// what it always saw.
#pragma once

#include <ZipEngine/ZipException.h>

#include <memory>
#include <string>
#include <system_error>

namespace Velk::OS {
class Env;
class Replacement;
} // namespace Velk::OS

namespace ZipEngine {

class SystemFailure final : public CZipException
{
public:
    // `operation` is a fixed text naming the step ("write", "rename over
    // the target"); it must outlive the exception. `targetReplaced` tells
    // a step that failed after a replacement took its target's place.
    SystemFailure(const char* operation, std::string path, std::error_code error, bool targetReplaced = false);

    const char* operation() const noexcept { return m_operation; }
    const std::string& path() const noexcept { return m_path; }
    const std::error_code& error() const noexcept { return m_error; }
    bool targetReplaced() const noexcept { return m_targetReplaced; }

private:
    const char* m_operation;
    std::string m_path;
    std::error_code m_error;
    bool m_targetReplaced;
};

// Raises SystemFailure for `operation` on `path` when `error` is set.
void requireSuccess(std::error_code error, const char* operation, const std::string& path);

// The new file for replacing `target` (see Velk::OS::Env::beginReplacement);
// raises SystemFailure naming the path that could not be created.
std::unique_ptr<Velk::OS::Replacement> beginReplacement(Velk::OS::Env& env, const std::string& target);
// Commits `replacement` (see Velk::OS::Replacement::commit); raises
// SystemFailure naming the step that failed and its path.
void commitReplacement(Velk::OS::Replacement& replacement);

} // namespace ZipEngine
