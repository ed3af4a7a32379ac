// A module that keeps state in a writable global, as firmware that runs in
// place from flash must not: the image check refuses its image.
int gBootCount = 1;

extern "C" int __cdecl _ModuleEntryPoint(void*, void*) { return ++gBootCount; }
