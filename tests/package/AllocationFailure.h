// Makes the test executable's allocations fail on demand, to show that code
// leaves nothing behind when memory runs out half-way. Linking this file
// replaces the global operator new and delete of the executable.
#pragma once

namespace velk_test {

// From the next call on, `allowed` more allocations succeed and every one
// after them throws std::bad_alloc, until disarmAllocationFailure().
void armAllocationFailure(long allowed);
void disarmAllocationFailure();

} // namespace velk_test
