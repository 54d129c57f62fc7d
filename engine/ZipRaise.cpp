/*
 * Throws CZipException with the given cause, moving the message along.
 */
#include "ZipRaise.h"

#include <utility>

namespace ZipEngine {

void raise(CZipException::ECause cause, std::string message)
{
    throw CZipException(cause, std::move(message));
}

} // namespace ZipEngine
