/*
 * Turns error codes from the operating system layer into exceptions that carry the failed step and
 * its path.
 */
#include "engine/core/ZipSystemFailure.h"

#include "platform/os/Env.h"

#include <utility>

namespace ZipEngine {

// The base is built first, so the message copies the path before the member takes it over.
SystemFailure::SystemFailure(const char* operation, std::string path, std::error_code error, bool targetReplaced)
    : CZipException(eFileError, path + ": " + error.message()), m_operation(operation), m_path(std::move(path)),
      m_error(error), m_targetReplaced(targetReplaced)
{
}

void requireSuccess(std::error_code error, const char* operation, const std::string& path)
{
    if (error)
        throw SystemFailure(operation, path, error);
}

std::unique_ptr<Velk::OS::Replacement> beginReplacement(Velk::OS::Env& env, const std::string& target)
{
    std::unique_ptr<Velk::OS::Replacement> replacement;
    std::string failedPath;
    // The path is bound by reference, so the check sees what the call wrote into it.
    requireSuccess(env.beginReplacement(target, replacement, failedPath), "create the temporary file", failedPath);
    return replacement;
}

void commitReplacement(Velk::OS::Replacement& replacement)
{
    std::string failedPath;
    Velk::OS::CommitStep failedStep{};
    // A failed folder sync is the one step reported with the target already replaced.
    if (const std::error_code error = replacement.commit(failedPath, failedStep))
        throw SystemFailure(Velk::OS::commitStepName(failedStep), std::move(failedPath), error,
                            failedStep == Velk::OS::CommitStep::folderSync);
}

} // namespace ZipEngine
