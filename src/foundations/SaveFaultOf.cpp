/*
 * Turns an exception from the engine into a fault record, choosing between a refused system step
 * and the library's own failure by the exception's dynamic type.
 */
#include "src/foundations/SaveFaultOf.h"

#include "engine/core/ZipSystemFailure.h"

#include <system_error>
#include <utility>

namespace Velk::Serialization {

ZipSaveFault saveFaultOf(const CZipException& error, const std::string& path)
{
    const auto* system = dynamic_cast<const ZipEngine::SystemFailure*>(&error);
    if (system == nullptr)
        return libraryFault(path, error.what());
    ZipSaveFault fault;
    fault.operation = system->operation();
    fault.path = system->path();
    fault.message = system->error().message();
    const std::error_condition meaning = system->error().default_error_condition();
    // Only a code that maps to a portable condition keeps a number: Windows' system error 5
    // (access denied) becomes EACCES, 13, while an unmapped one gives 0.
    fault.errorNumber = meaning.category() == std::generic_category() ? meaning.value() : 0;
    fault.targetReplaced = system->targetReplaced();
    return fault;
}

ZipSaveFault libraryFault(std::string path, std::string message)
{
    // The error number and targetReplaced are not set here and keep ZipSaveFault's own initial
    // values.
    ZipSaveFault fault;
    fault.operation = "write the archive";
    fault.path = std::move(path);
    fault.message = std::move(message);
    return fault;
}

} // namespace Velk::Serialization
