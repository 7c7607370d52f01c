#pragma once
// Memory the image library's threads freed, given back to the system. OpenEXR decodes in threads of its
// own, each allocating from a heap of its own; what they free there stays with the process (the C
// library keeps up to twice its largest recent allocation free in each heap) unless it is given back,
// and the next image, allocated elsewhere, would come on top of it.

namespace kv::render {

// Gives back the memory every thread's heap holds free (where the C library can; else nothing).
void give_back_freed_memory();

} // namespace kv::render
