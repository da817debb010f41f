#pragma once

namespace kepto {

// Hands memory freed after a large piece of work back to the system. The allocator keeps
// freed blocks for reuse, most of all those freed on worker threads, so without this an
// import would go on holding its peak long after it let its data go.
void releaseFreedMemory();

}  // namespace kepto
